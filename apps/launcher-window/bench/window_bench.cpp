// The window's costs, printed, not asserted: the time of one frame of the
// page with the progress bar moving (shown in parts and swapped), the
// processor use of the idle rhythm when every frame changes (an animated
// header), and the idle program's own, while its glow pulses after the
// start and once it rests, with its resident memory then.
// Needs a display (run it under xvfb-run). Usage:
//   tovik_window_bench [path to tovik-launcher-window.exe]
// Without a path only the frame time is measured.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "base/test_support/temp_dir.hpp"
#include "launcher/launcher.hpp"
#include "platform/process.hpp"
#include "window/present.hpp"
#include "window/render.hpp"
#include "window/window.hpp"

namespace {

namespace fs = std::filesystem;
namespace ui = tovik_window::ui;
using namespace std::chrono_literals;

constexpr int measured_frames = 600;
constexpr auto idle_span = 10s;
constexpr auto settle_span = 3s;
// Past the glow's linger and the half pulse it may take to come to rest.
constexpr auto rest_after = ui::pulse_linger + 1s;

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A launcher folder whose portal answers nothing and whose own build has
// the game: the window settles on Offline and then idles.
void make_folder(const fs::path& root) {
  write(root / "launcher.json",
        R"({"portal":"http://127.0.0.1:9","server":"127.0.0.1:9","platform":"pc","app":"pc-shell-1"})");
  write(root / "update.pub", std::string(32, '\x07'));
  write(root / "server.der", "not a certificate");
  write(root / "bundled" / "pack.json",
        R"({"build":"b1","version":1,"app":"pc-shell-1","files":[{"path":"tovik-viewer.exe","sha256":")" +
            std::string(64, 'a') + R"(","size":4}]})");
  write(root / "bundled" / "tovik-viewer.exe", "game");
}

double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Processor seconds (user and system) of a child so far, from /proc.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  std::string field;
  for (char c : text.substr(close + 2)) {
    if (c == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  // utime and stime are the 14th and 15th fields of the line, the 12th and
  // 13th after the command's closing parenthesis.
  if (fields.size() < 13) return 0;
  return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The resident memory of a child, from /proc; 0 when it cannot be read.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

int frame_time(const fs::path& root) {
  if (glfwInit() != GLFW_TRUE) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  GLFWwindow* native = glfwCreateWindow(960, 640, "bench", nullptr, nullptr);
  glfwMakeContextCurrent(native);
  glfwSwapInterval(0);
  ImGuiContext* context = ImGui::CreateContext();
  ImGui_ImplGlfw_InitForOpenGL(native, true);
  ImGui_ImplOpenGL3_Init("#version 330 core");

  auto folder = tovik_launcher::folder::Folder::open(root);
  auto running = tovik_launcher::folder::Running::find(*folder, std::nullopt);
  tovik_launcher::Context quiet;
  quiet.diagnostics = [](std::string_view) {};
  auto launcher = tovik_launcher::Launcher::from_parts(std::move(*folder), std::move(*running), quiet,
                                                       tovik_launcher::Clock::now());
  std::unique_ptr<ui::Window> window = ui::creator(std::move(launcher), std::nullopt, {})(context);
  // The window's own renderer, so that what is measured is what it does:
  // first as the window uses it here (shown in parts where the window
  // system can), then as on a window system that can only swap.
  const ImVec4 clear = ImGui::ColorConvertU32ToFloat4(IM_COL32(14, 18, 16, 255));
  const auto swap = [native] { glfwSwapBuffers(native); };
  std::unique_ptr<ui::Renderer> renderer;
  long long redrawn_pixels = 0;
  const auto redrawn = [&] {
    for (const ui::PixelRect& r : renderer->last_redrawn()) redrawn_pixels += r.area();
  };

  for (const bool in_parts : {true, false}) {
    renderer = std::make_unique<ui::Renderer>(swap, in_parts ? ui::part_shower(native) : nullptr);
    redrawn_pixels = 0;
    // Each pass eases the bar from empty.
    window->progress = ui::Progress{};
    std::vector<double> times;
    for (int i = 0; i < measured_frames + 30; ++i) {
      const auto start = std::chrono::steady_clock::now();
      // A download that moves every frame, so the bar eases all the time.
      window->launcher.update = tovik_launcher::update::Downloading{
          .build = "b2", .done = static_cast<std::uint64_t>(i + 1), .total = measured_frames + 31};
      glfwPollEvents();
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplGlfw_NewFrame();
      ImGui::NewFrame();
      window->draw(start);
      ImGui::Render();
      if (renderer->draw(*ImGui::GetDrawData(), clear, false)) renderer->present();
      glFinish();
      if (i < 30) continue;
      redrawn();
      times.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times) sum += t;
    std::printf(
        "frame with the bar moving (%s): mean %.2f ms, median %.2f ms, 95th percentile %.2f ms over %zu "
        "frames, %.0f of %d pixels redrawn a frame\n",
        in_parts ? "shown in parts" : "swapped", sum / static_cast<double>(times.size()),
        times[times.size() / 2], times[times.size() * 95 / 100], times.size(),
        static_cast<double>(redrawn_pixels) / measured_frames, 960 * 640);
  }
  renderer = std::make_unique<ui::Renderer>(swap, ui::part_shower(native));
  redrawn_pixels = 0;
  int idle_frames = 0;

  // The idle rhythm with a picture that changes every frame, as the header's
  // pulsing glow makes it: nothing can be skipped then.
  window->launcher.update = tovik_launcher::update::Offline{};
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto end = std::chrono::steady_clock::now() + idle_span;
  for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
    const auto start = std::chrono::steady_clock::now();
    glfwPollEvents();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    window->draw(start);
    const float pulse = 0.5f + 0.5f * std::sin(static_cast<float>(i) * 0.3f);
    ImGui::GetForegroundDrawList()->AddCircleFilled({368, 75}, 37,
                                                    IM_COL32(242, 217, 128, static_cast<int>(60 * pulse)));
    ImGui::Render();
    if (renderer->draw(*ImGui::GetDrawData(), clear, false)) renderer->present();
    redrawn();
    ++idle_frames;
    std::this_thread::sleep_until(start + ui::idle_repaint);
  }
  getrusage(RUSAGE_SELF, &after);
  std::printf("idle rhythm with a picture changing every frame: %.1f%% of one core\n",
              100.0 *
                  (seconds_of(after.ru_utime) + seconds_of(after.ru_stime) - seconds_of(before.ru_utime) -
                   seconds_of(before.ru_stime)) /
                  std::chrono::duration<double>(idle_span).count());
  std::printf("  %.0f pixels redrawn a frame\n",
              static_cast<double>(redrawn_pixels) / std::max(idle_frames, 1));
  renderer.reset();
  window.reset();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(context);
  glfwDestroyWindow(native);
  glfwTerminate();
  return 0;
}

int idle_cpu(const fs::path& program, const fs::path& root) {
  tovik::platform::Command command{.program = program,
                                   .arguments = {"--root", root.string()},
                                   .environment = tovik::platform::current_environment(),
                                   .working_folder = std::nullopt,
                                   .input_pipe = false,
                                   .error_file = root / "stderr.txt"};
  auto child = tovik::platform::start_process(command);
  if (!child) {
    std::fprintf(stderr, "%s\n", child.error().to_string().c_str());
    return 1;
  }
  // While the glow pulses after the start, then once it rests.
  std::this_thread::sleep_for(settle_span);
  const double pulsing_from = cpu_seconds(child->id());
  const auto pulsing_span = ui::pulse_linger - settle_span;
  std::this_thread::sleep_for(pulsing_span);
  const double pulsing_to = cpu_seconds(child->id());
  std::this_thread::sleep_for(rest_after - ui::pulse_linger);
  const double before = cpu_seconds(child->id());
  std::this_thread::sleep_for(idle_span);
  const double after = cpu_seconds(child->id());
  const long resident = resident_kib(child->id());
  ::kill(child->id(), SIGKILL);
  (void)child->wait_until(tovik::Clock::now() + 5s);
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  std::printf("idle window, its glow pulsing: %.2f%% of one core over %lld s\n",
              100.0 * (pulsing_to - pulsing_from) / std::chrono::duration<double>(pulsing_span).count(),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(pulsing_span).count()));
  std::printf(
      "idle window at rest: %.2f%% of one core over %lld s, %ld KiB resident (whole run incl. start-up: %.2f "
      "s "
      "of processor time)\n",
      100.0 * (after - before) / std::chrono::duration<double>(idle_span).count(),
      static_cast<long long>(idle_span.count()), resident,
      seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tovik::test_support::TempDir temp{"window-bench"};
  make_folder(temp.path());
  if (const int status = frame_time(temp.path()); status != 0) return status;
  if (argc > 1) return idle_cpu(argv[1], temp.path());
  return 0;
}
