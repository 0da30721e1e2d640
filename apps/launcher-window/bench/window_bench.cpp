// The window's costs, printed, not asserted: the time of one frame of the
// page with the progress bar moving (shown in parts and swapped), the
// processor use of the idle rhythm when every frame changes (an animated
// header), and the idle program's own, while its glow pulses after the
// start and once it rests, with its resident memory then.
// Needs a display (run it under xvfb-run). Usage:
//   tovik_window_bench [path to tovik-launcher-window.exe]
//   tovik_window_bench <tovik-launcher-window.exe> --wine <Windows tovik_window_bench.exe>
//                      <Windows tovik-launcher-window.exe> [rounds]
// Without a path only the frame time is measured. With --wine (Linux only;
// WINEPREFIX names a prefix made ready beforehand) the same figures come from
// the Windows build under Wine too, round by round beside the Linux ones:
// the frame times from the Windows build of this program, the idle window's
// processor use as that of its own process plus the Wine server's, which
// does the work of the system calls a Windows program makes (the prefix's
// other processes are printed apart). The Windows build measures only the
// frame times.

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#else
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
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
#include "offline_folder.hpp"
#include "platform/process.hpp"
#include "window/present.hpp"
#include "window/render.hpp"
#include "window/window.hpp"

#ifndef _WIN32
extern char** environ;
#endif

namespace {

namespace fs = std::filesystem;
namespace ui = tovik_window::ui;
using namespace std::chrono_literals;

constexpr int measured_frames = 600;
constexpr auto idle_span = 10s;
constexpr auto settle_span = 3s;
// Past the glow's linger and the half pulse it may take to come to rest.
constexpr auto rest_after = ui::pulse_linger + 1s;
constexpr int default_rounds = 3;

// This process's processor seconds (user and system) so far.
double own_cpu_seconds() {
#ifdef _WIN32
  FILETIME created{}, ended{}, kernel{}, user{};
  ::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user);
  const auto seconds = [](FILETIME t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) /
           1e7;
  };
  return seconds(kernel) + seconds(user);
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
#endif
}

// What one run of the frame measurements found.
struct Frames {
  double parts_median = 0;    // ms, shown in parts
  double swapped_median = 0;  // ms, swapped whole
  double idle_rhythm = 0;     // percent of one core
};

Frames frame_time(const fs::path& root) {
  Frames found;
  if (glfwInit() != GLFW_TRUE) {
    std::fprintf(stderr, "no display\n");
    std::exit(1);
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
    (in_parts ? found.parts_median : found.swapped_median) = times[times.size() / 2];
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
  const double before = own_cpu_seconds();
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
  found.idle_rhythm = 100.0 * (own_cpu_seconds() - before) / std::chrono::duration<double>(idle_span).count();
  std::printf("idle rhythm with a picture changing every frame: %.1f%% of one core\n", found.idle_rhythm);
  std::printf("  %.0f pixels redrawn a frame\n",
              static_cast<double>(redrawn_pixels) / std::max(idle_frames, 1));
  std::fflush(stdout);
  renderer.reset();
  window.reset();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(context);
  glfwDestroyWindow(native);
  glfwTerminate();
  return found;
}

#ifndef _WIN32

// Processor seconds (user and system) of a process so far, from /proc; 0
// when it has gone.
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

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The processes of the Wine prefix `prefix` (Wine's programs whose
// environment names it), by id, with their command lines.
std::map<pid_t, std::string> wine_processes(const std::string& prefix) {
  std::map<pid_t, std::string> found;
  const std::string entry = "WINEPREFIX=" + prefix;
  std::error_code ec;
  for (const fs::directory_entry& d : fs::directory_iterator("/proc", ec)) {
    const std::string name = d.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string environment = file_text(d.path() / "environ");
    bool ours = false;
    for (std::size_t at = 0; at < environment.size();) {
      const std::size_t end = environment.find('\0', at);
      if (environment.compare(at, (end == std::string::npos ? environment.size() : end) - at, entry) == 0)
        ours = true;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    // Only Wine's own programs: the programs that started this run (a shell,
    // this benchmark) have the prefix in their environment and the
    // program's name among their arguments too.
    const fs::path program = fs::read_symlink(d.path() / "exe", ec);
    if (!ours || ec || program.filename().string().find("wine") == std::string::npos) continue;
    std::string command = file_text(d.path() / "cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    found.emplace(std::stoi(name), command);
  }
  return found;
}

// Starts `argv` (ended by a null) in a session of its own, its input from
// nowhere and its standard output into `output` when given: when a console
// program of Wine's ends, the Wine server ends every process it counts as
// attached to that console, which takes this one and its parents along
// unless they are apart from it.
pid_t spawn_apart(std::vector<char*>& argv, const char* output = nullptr) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output != nullptr)
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    std::fprintf(stderr, "%s: %s\n", argv[0], std::strerror(failed));
    std::exit(1);
  }
  return pid;
}

struct Idle {
  double pulsing = 0;     // percent of one core, the program's own while its glow pulses after the start
  double program = 0;     // percent of one core once the glow rests
  long resident_kib = 0;  // the program's resident memory then
  double server = 0;      // the Wine server's share, under Wine
  double others = 0;      // the prefix's other processes, under Wine
};

// The resident memory of a process, from /proc; 0 when it cannot be read.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// The idle window's processor use: `command` started in `root` and left to
// settle, measured while its glow pulses after the start, then once it
// rests over idle_span. Under Wine (`prefix` given), the
// program's own process is the one whose command line names `program_name`.
Idle idle_cpu(std::vector<std::string> command, const std::string& prefix = {},
              const std::string& program_name = {}) {
  std::vector<char*> argv;
  for (std::string& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = spawn_apart(argv);
  std::this_thread::sleep_for(settle_span);
  std::map<pid_t, std::string> processes;
  if (prefix.empty()) {
    processes.emplace(pid, program_name);
  } else {
    // Wine may take longer than the settling time to open the window.
    for (int i = 0; i < 100; ++i) {
      processes = wine_processes(prefix);
      bool up = false;
      for (const auto& [id, line] : processes) up = up || line.find(program_name) != std::string::npos;
      if (up) break;
      std::this_thread::sleep_for(100ms);
    }
  }
  const auto is_program = [&](const std::string& line) {
    return prefix.empty() || line.find(program_name) != std::string::npos;
  };
  const auto program_seconds = [&] {
    double sum = 0;
    for (const auto& [id, line] : processes)
      if (is_program(line)) sum += cpu_seconds(id);
    return sum;
  };
  Idle idle;
  const auto pulsing_span = ui::pulse_linger - settle_span;
  const double pulsing_from = program_seconds();
  std::this_thread::sleep_for(pulsing_span);
  idle.pulsing =
      100.0 * (program_seconds() - pulsing_from) / std::chrono::duration<double>(pulsing_span).count();
  std::this_thread::sleep_for(rest_after - ui::pulse_linger);
  std::map<pid_t, double> before;
  for (const auto& [id, line] : processes) before[id] = cpu_seconds(id);
  std::this_thread::sleep_for(idle_span);
  const double span = std::chrono::duration<double>(idle_span).count();
  for (const auto& [id, line] : processes) {
    const double share = 100.0 * (cpu_seconds(id) - before[id]) / span;
    if (is_program(line)) {
      idle.program += share;
      idle.resident_kib += resident_kib(id);
    } else if (line.find("wineserver") != std::string::npos) {
      idle.server += share;
    } else {
      idle.others += share;
    }
  }
  if (prefix.empty()) {
    ::kill(pid, SIGKILL);
  } else {
    for (const auto& [id, line] : processes)
      if (line.find(program_name) != std::string::npos) ::kill(id, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return idle;
}

// The Windows build of this program under Wine: its frame figures, read
// from the lines it prints.
Frames wine_frames(const std::string& bench) {
  tovik::test_support::TempDir temp{"window-bench-wine"};
  const std::string output = (temp.path() / "out").string();
  std::vector<std::string> command{"/usr/bin/wine", bench};
  std::vector<char*> argv;
  for (std::string& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = spawn_apart(argv, output.c_str());
  int status = 0;
  waitpid(pid, &status, 0);
  Frames found;
  std::ifstream lines(output);
  for (std::string buffer; std::getline(lines, buffer);) {
    std::printf("  under Wine: %s\n", buffer.c_str());
    const std::size_t median = buffer.find("median ");
    if (buffer.find("(shown in parts)") != std::string::npos && median != std::string::npos) {
      found.parts_median = std::atof(buffer.c_str() + median + 7);
    } else if (buffer.find("(swapped)") != std::string::npos && median != std::string::npos) {
      found.swapped_median = std::atof(buffer.c_str() + median + 7);
    } else if (const std::size_t rhythm = buffer.find("every frame: "); rhythm != std::string::npos) {
      found.idle_rhythm = std::atof(buffer.c_str() + rhythm + 13);
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || found.parts_median == 0) {
    std::fprintf(stderr, "the Windows bench failed under Wine (status %d)\n", status);
    std::exit(1);
  }
  return found;
}

void print_spread(const char* what, std::vector<double> ratios) {
  std::sort(ratios.begin(), ratios.end());
  std::printf("%-48s min %.2f, median %.2f, max %.2f\n", what, ratios.front(), ratios[ratios.size() / 2],
              ratios.back());
}

// Linux and Wine in turn, every figure once a round, with the Wine one's
// ratio to the Linux one's within the round.
int beside_wine(const fs::path& linux_window, const std::string& wine_bench, const std::string& wine_window,
                int rounds, const fs::path& root) {
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix == nullptr || !fs::exists(fs::path(prefix) / "system.reg")) {
    std::fprintf(stderr, "set WINEPREFIX to a prefix made ready (wineboot -i)\n");
    return 1;
  }
  ::setenv("WINEDEBUG", "-all", 1);
  const std::string window_name = fs::path(wine_window).filename().string();
  std::vector<double> parts, swapped, rhythm, pulsing, idle, idle_without_server;
  for (int round = 0; round < rounds; ++round) {
    std::printf("round %d\n", round + 1);
    const Frames on_linux = frame_time(root);
    const Frames on_wine = wine_frames(wine_bench);
    parts.push_back(on_wine.parts_median / on_linux.parts_median);
    swapped.push_back(on_wine.swapped_median / on_linux.swapped_median);
    rhythm.push_back(on_wine.idle_rhythm / on_linux.idle_rhythm);
    const Idle linux_idle = idle_cpu({linux_window.string(), "--root", root.string()});
    const Idle wine_idle =
        idle_cpu({"/usr/bin/wine", wine_window, "--root", "Z:" + root.string()}, prefix, window_name);
    std::printf("idle window, its glow pulsing (process): Linux %.2f%% of one core; Wine %.2f%%\n",
                linux_idle.pulsing, wine_idle.pulsing);
    std::printf(
        "idle window at rest: Linux %.2f%% of one core; Wine %.2f%% (its process %.2f%%, the Wine server "
        "%.2f%%, "
        "the prefix's other processes %.2f%%); resident: Linux %ld KiB, Wine's process %ld KiB\n",
        linux_idle.program, wine_idle.program + wine_idle.server, wine_idle.program, wine_idle.server,
        wine_idle.others, linux_idle.resident_kib, wine_idle.resident_kib);
    pulsing.push_back(wine_idle.pulsing / linux_idle.pulsing);
    idle.push_back((wine_idle.program + wine_idle.server) / linux_idle.program);
    idle_without_server.push_back(wine_idle.program / linux_idle.program);
  }
  std::printf("%d rounds, Wine / Linux within a round:\n", rounds);
  print_spread("frame with the bar moving, shown in parts:", parts);
  print_spread("frame with the bar moving, swapped:", swapped);
  print_spread("idle rhythm, every frame changing (process):", rhythm);
  print_spread("idle window, glow pulsing (process):", pulsing);
  print_spread("idle window at rest (process and Wine server):", idle);
  print_spread("idle window at rest (process alone):", idle_without_server);
  return 0;
}

#endif

}  // namespace

int main(int argc, char** argv) {
  tovik::test_support::TempDir temp{"window-bench"};
  tovik::bench::make_offline_folder(temp.path());
#ifndef _WIN32
  if (argc >= 5 && std::strcmp(argv[2], "--wine") == 0) {
    const int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : default_rounds;
    return beside_wine(argv[1], argv[3], argv[4], rounds, temp.path());
  }
#endif
  frame_time(temp.path());
#ifndef _WIN32
  if (argc > 1) {
    const Idle idle = idle_cpu({argv[1], "--root", temp.path().string()});
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    std::printf(
        "idle window, its glow pulsing: %.2f%% of one core over %lld s\n", idle.pulsing,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::seconds>(ui::pulse_linger - settle_span).count()));
    std::printf(
        "idle window at rest: %.2f%% of one core over %lld s, %ld KiB resident (whole run incl. start-up: "
        "%.2f s "
        "of processor time)\n",
        idle.program, static_cast<long long>(idle_span.count()), idle.resident_kib,
        static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
  }
#else
  (void)argc;
  (void)argv;
#endif
  return 0;
}
