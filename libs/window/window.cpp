#include "window/window.hpp"

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui_internal.h>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <system_error>
#include <thread>

#include "base/channel.hpp"
#include "platform/thread_slot.hpp"
#include "window/assets.hpp"
#include "window/fonts.hpp"
#include "window/page.hpp"
#include "window/page_layout.hpp"
#include "window/paint.hpp"
#include "window/palette.hpp"
#include "window/present.hpp"
#include "window/qa.hpp"
#include "window/render.hpp"

namespace tovik_window::ui {
namespace {

namespace fs = std::filesystem;

constexpr Colour text_colour = palette::ink;
constexpr Colour frame_colour = palette::dark_bronze;
constexpr Colour idle_fill = palette::teal;
constexpr Colour bronze = palette::bronze;
constexpr Colour idle_mark = palette::cream;
constexpr Colour lit_fill = palette::lit_teal;
constexpr Colour gold = palette::gold;
constexpr Colour popup_fill = palette::panel;
constexpr Colour panel_fill = palette::page;
constexpr Colour selection_fill = premultiplied(95, 75, 37, 153);

// The style table wants straight alpha, as the renderer blends it.
ImVec4 style_colour(Colour colour) { return ImGui::ColorConvertU32ToFloat4(straight(colour)); }

// Set by the window system when the window's content was lost (uncovered,
// resized), so the next frame is drawn even when it did not change.
void content_lost(GLFWwindow* window) { *static_cast<bool*>(glfwGetWindowUserPointer(window)) = true; }

// What the window system said last on this thread, for the error of a
// failed start.
struct GlfwError {
  std::string text;
};

std::string& last_glfw_error() { return tovik::platform::per_thread<GlfwError>().text; }

void note_glfw_error(int, const char* text) { last_glfw_error() = text != nullptr ? text : ""; }

bool held(const ImGuiIO& io) {
  return std::ranges::any_of(io.MouseDown, std::identity{}) ||
         std::ranges::any_of(io.KeysDown, std::identity{});
}

// Whether the player pressed, scrolled or typed anything this frame.
bool pressed(const ImGuiIO& io) {
  return held(io) || io.MouseWheel != 0.0f || io.MouseWheelH != 0.0f || !io.InputQueueCharacters.empty();
}

// Set while the loop may sleep past the idle rhythm: a worker's message
// then wakes it, once a frame at most, so a stream of progress messages
// does not drive the frame rate.
std::atomic<bool> wake_on_arrival{false};

void arrived() {
  if (wake_on_arrival.exchange(false)) glfwPostEmptyEvent();
}

// What fonts the atlas holds: clears it and adds them.
void use_fonts(Glyphs glyphs) {
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Clear();
  add_fonts(*io.Fonts, glyphs);
  io.FontDefault = io.Fonts->Fonts.empty() ? nullptr : io.Fonts->Fonts[0];
}

}  // namespace

// The toolkit shows the caret while its clock is at most 0.8 s into each
// 1.2 s, from the moment the field was last typed in.
std::optional<Clock::duration> caret_change() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (!g.IO.ConfigInputTextCursorBlink || g.ActiveId == 0 || g.InputTextState.ID != g.ActiveId)
    return std::nullopt;
  constexpr float shown = 0.8f;
  constexpr float period = 1.2f;
  const float t = g.InputTextState.CursorAnim;
  const float phase = t <= 0.0f ? t : std::fmod(t, period);
  const float until = phase <= shown ? shown - phase : period - phase;
  // A moment past the change, so that the frame meets the new state.
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<float>(until)) +
         std::chrono::milliseconds(1);
}

WindowDescription with_icon(WindowDescription description) {
  description.icon = assets::emblem();
  return description;
}

void style() {
  ImGuiIO& io = ImGui::GetIO();
  // Nothing of the window is kept between runs, and the working folder is
  // not ours to write in.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // An atlas baked ahead for the first frame is kept.
  if (!holds_window_fonts(*io.Fonts)) use_fonts(Glyphs::every);
  io.FontDefault = io.Fonts->Fonts.empty() ? nullptr : io.Fonts->Fonts[0];

  ImGuiStyle& s = ImGui::GetStyle();
  s = ImGuiStyle();
  ImGui::StyleColorsDark(&s);
  ImVec4* c = s.Colors;
  c[ImGuiCol_Text] = style_colour(text_colour);
  // One border colour serves every widget here: the interactive widgets'
  // bronze, the only ones drawn with a border (windows and panels have
  // none). Separators keep the quieter frame colour.
  c[ImGuiCol_Border] = style_colour(bronze);
  c[ImGuiCol_Separator] = style_colour(frame_colour);
  c[ImGuiCol_SeparatorHovered] = style_colour(gold);
  c[ImGuiCol_SeparatorActive] = style_colour(gold);
  c[ImGuiCol_Button] = style_colour(idle_fill);
  c[ImGuiCol_ButtonHovered] = style_colour(lit_fill);
  c[ImGuiCol_ButtonActive] = style_colour(lit_fill);
  c[ImGuiCol_FrameBg] = style_colour(idle_fill);
  c[ImGuiCol_FrameBgHovered] = style_colour(lit_fill);
  c[ImGuiCol_FrameBgActive] = style_colour(lit_fill);
  c[ImGuiCol_CheckMark] = style_colour(idle_mark);
  c[ImGuiCol_TextSelectedBg] = style_colour(selection_fill);
  c[ImGuiCol_NavHighlight] = style_colour(gold);
  c[ImGuiCol_PopupBg] = style_colour(popup_fill);
  c[ImGuiCol_WindowBg] = style_colour(panel_fill);
  s.WindowRounding = 0;
  s.ChildRounding = 0;
  s.FrameRounding = 0;
  s.PopupRounding = 0;
  s.GrabRounding = 0;
  s.TabRounding = 0;
  s.ScrollbarRounding = 0;
  s.FrameBorderSize = 1;
  s.WindowBorderSize = 0;
  s.ItemSpacing = ImVec2(8, 6);
  s.FramePadding = ImVec2(12, 6);
}

Window::Window(tovik_launcher::Launcher launcher_, std::optional<fs::path> qa_directory_,
               std::vector<std::string> arguments_, ImTextureID lockup_, float lockup_aspect_)
    : launcher(std::move(launcher_)),
      qa_directory(std::move(qa_directory_)),
      arguments(std::move(arguments_)),
      lockup(lockup_),
      lockup_aspect(lockup_aspect_) {}

Window::~Window() { release_texture(lockup); }

void Window::ui(Clock::time_point now, std::chrono::system_clock::time_point wall,
                std::vector<Picture> pictures) {
  if (!closing) {
    switch (launcher.step(now, wall)) {
      case tovik_launcher::Launcher::restart:
        closing = launcher.restart_into_shell(arguments);
        break;
      case tovik_launcher::Launcher::game_up:
        closing = true;
        break;
      case tovik_launcher::Launcher::carry_on:
        break;
    }
  }
  opener_.reap();
  if (std::optional<std::string> url = std::exchange(launcher.open_url, std::nullopt)) opener_.open_url(*url);
  if (qa_directory) qa_step(now, std::move(pictures));
  draw(now);
}

void Window::qa_step(Clock::time_point now, std::vector<Picture> pictures) {
  for (const Picture& picture : pictures) {
    const std::string name = picture.name.value_or(std::string(default_picture_name));
    (void)save_picture(*qa_directory, name, picture.image);
    capture_pending = false;
  }
  if (last_dump && now - *last_dump < dump_interval) return;
  last_dump = now;
  std::error_code ec;
  fs::create_directories(*qa_directory, ec);
  write_state(*qa_directory, launcher);
  if (capture_pending) return;
  if (std::optional<std::string> name = take_capture_request(*qa_directory)) {
    capture_pending = true;
    picture_request_ = std::move(name);
  }
}

void Window::draw(Clock::time_point now) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // The panel's fill is the renderer's clear colour (see run): a fill
  // drawn here would shade every pixel of the window once more each frame,
  // which a software renderer pays for at idle.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings |
                                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar |
                                     ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::Begin("page", nullptr, flags);
  // The page window took its margins as it began; the hover texts that the
  // page opens are windows of their own and keep the toolkit's.
  ImGui::PopStyleVar(3);
  const ImGuiIO& io = ImGui::GetIO();
  // A pointer that came, went or moved counts as input.
  const bool moved = io.MousePos.x != last_mouse.x || io.MousePos.y != last_mouse.y;
  last_mouse = io.MousePos;
  if (!last_input || moved || pressed(io)) last_input = now;
  // The glow pulses from its mean colour while the player is about and
  // stops at its mean colour once the linger is over.
  const bool lingering = now - *last_input < pulse_linger;
  if (lingering && !pulse_start) pulse_start = now;
  float glow_seconds = 0.0f;
  std::optional<Clock::duration> pulse_ends;
  if (pulse_start) {
    const auto since = [&](Clock::time_point t) {
      return std::chrono::duration<float>(t - *pulse_start).count();
    };
    const float seconds = since(now);
    const float rest = glow_mean_from(since(*last_input + pulse_linger));
    if (lingering || seconds < rest) {
      glow_seconds = seconds;
      pulse_ends = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<float>(rest - seconds));
    } else {
      pulse_start.reset();
    }
  }
  // The layout draws no wordmark for an aspect that gives it no finite size.
  page(PageInputs{.launcher = launcher,
                  .progress = progress,
                  .lockup = lockup,
                  .lockup_aspect = lockup_aspect,
                  .now = now,
                  .glow_seconds = glow_seconds});
  ImGui::End();
  ImGui::PopStyleColor();

  // A bar still easing towards its target wants every frame; what moves by
  // itself, the idle rhythm; otherwise the nearest timer, or a quiet look.
  const bool easing = progress.last_step.has_value() && progress.eased.shown < 1.0f;
  const bool bar_moves = bar_drawn(launcher);
  const bool watching = launcher.game.has_value() || launcher.editor_process.has_value() || !launcher.settled;
  Clock::duration next = quiet_look;
  if (pulse_ends) next = std::min(next, std::max<Clock::duration>(*pulse_ends, Clock::duration::zero()));
  if (pulse_start || bar_moves || watching || held(io)) next = std::min<Clock::duration>(next, idle_repaint);
  if (const std::optional<Clock::duration> caret = caret_change()) next = std::min(next, *caret);
  if (qa_directory && last_dump) next = std::min<Clock::duration>(next, *last_dump + dump_interval - now);
  if (easing) next = Clock::duration::zero();
  repaint_after_ = std::chrono::ceil<std::chrono::milliseconds>(std::max(next, Clock::duration::zero()));
}

Creator creator(tovik_launcher::Launcher launcher, std::optional<fs::path> qa_directory,
                std::vector<std::string> arguments) {
  // The wordmark is decoded while the window system and the driver load.
  // One that cannot be decoded is an empty texture: the page then draws no
  // wordmark and no glow.
  std::future<Image> decoding =
      std::async(std::launch::async, [] { return decode_png(assets::wordmark()).value_or(Image{}); });
  return [launcher = std::move(launcher), qa_directory = std::move(qa_directory),
          arguments = std::move(arguments), decoding = std::move(decoding)](ImGuiContext* context) mutable {
    ImGui::SetCurrentContext(context);
    style();
    const Image wordmark = decoding.get();
    const float aspect = wordmark.height > 0
                             ? static_cast<float>(wordmark.width) / static_cast<float>(wordmark.height)
                             : std::nanf("");
    return std::make_unique<Window>(std::move(launcher), std::move(qa_directory), std::move(arguments),
                                    upload_texture(wordmark), aspect);
  };
}

void start_window_system() {
  glfwSetErrorCallback(note_glfw_error);
  (void)glfwInit();
}

tovik::Status run(const WindowDescription& description, Creator create) {
  // Started already by start_window_system, this returns at once.
  glfwSetErrorCallback(note_glfw_error);
  if (glfwInit() != GLFW_TRUE) return tovik::fail(tovik::Error(last_glfw_error()));
  // The glyphs of the first frame are baked, and the icon decoded, while
  // the window opens and the OpenGL driver starts, which takes longer.
  // Nothing else touches the toolkit until the baking is done: the atlas
  // joins the context after.
  ImFontAtlas atlas;
  std::optional<Image> icon;
  std::jthread baking([&atlas, &icon, png = description.icon] {
    add_fonts(atlas, Glyphs::texts);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    if (!png.empty()) icon = decode_png(png);
  });
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  GLFWwindow* native =
      glfwCreateWindow(description.width, description.height, description.title.c_str(), nullptr, nullptr);
  if (native == nullptr) {
    tovik::Error error(last_glfw_error());
    glfwTerminate();
    return tovik::fail(std::move(error));
  }
  glfwSetWindowSizeLimits(native, description.min_width, description.min_height, GLFW_DONT_CARE,
                          GLFW_DONT_CARE);
  glfwMakeContextCurrent(native);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  baking.join();
  ImGuiContext* context = ImGui::CreateContext(&atlas);
  ImGui_ImplGlfw_InitForOpenGL(native, true);
  // PLAY takes the keyboard: it holds the focus and Space presses it. The
  // backend has just mapped the keys that keyboard navigation needs.
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui_ImplOpenGL3_Init("#version 330 core");

  std::unique_ptr<Window> app = create(context);
  // The first frame has only the glyphs of the window's own texts; every
  // glyph is baked between frames once one is missed.
  bool every_glyph = false;
  tovik::set_arrival_signal(arrived);
  bool armed = false;
  std::vector<Picture> pictures;
  bool redraw = true;
  glfwSetWindowUserPointer(native, &redraw);
  glfwSetWindowRefreshCallback(native, content_lost);
  std::optional<Renderer> renderer(
      std::in_place, [native] { glfwSwapBuffers(native); }, part_shower(native));
  while (glfwWindowShouldClose(native) == GLFW_FALSE) {
    const Clock::time_point started = Clock::now();
    const std::chrono::system_clock::time_point wall = std::chrono::system_clock::now();
    wake_on_arrival.store(armed);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    app->ui(started, wall, std::exchange(pictures, {}));
    ImGui::Render();
    if (!every_glyph && draws_replacement(*ImGui::GetIO().Fonts, *ImGui::GetDrawData())) {
      // A text wants a glyph the atlas lacks: this frame is not shown, and
      // the next one is drawn at once with every glyph.
      every_glyph = true;
      use_fonts(Glyphs::every);
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
      redraw = true;
      continue;
    }
    std::optional<std::string> picture = app->take_picture_request();
    // Only what changed since the last frame is drawn and shown again: the
    // idle page then costs the glow's few pixels, or nothing.
    const bool drew =
        renderer->draw(*ImGui::GetDrawData(), style_colour(panel_fill), redraw || picture.has_value());
    if (drew) {
      if (picture) {
        // The size this frame was drawn at: the window system may already
        // know a newer one, whose pixels nothing has drawn yet.
        const ImDrawData& drawn = *ImGui::GetDrawData();
        const int width = static_cast<int>(drawn.DisplaySize.x * drawn.FramebufferScale.x);
        const int height = static_cast<int>(drawn.DisplaySize.y * drawn.FramebufferScale.y);
        pictures.push_back(Picture{.name = std::move(picture), .image = read_back_buffer(width, height)});
      }
      renderer->present();
      redraw = false;
      // Handing the window system the icon's pixels costs the first frame
      // time it need not wait for.
      if (icon) {
        GLFWimage pixels{icon->width, icon->height, icon->rgba.data()};
        glfwSetWindowIcon(native, 1, &pixels);
        icon.reset();
      }
    }
    if (app->wants_close()) glfwSetWindowShouldClose(native, GLFW_TRUE);

    // The toolkit settles some things a frame late (a new hover text is
    // sized after its first frame, the status block's height is known once
    // it was drawn): a frame that changed the picture is followed by one
    // more at the idle rhythm.
    const std::chrono::milliseconds wanted =
        drew ? std::min(app->repaint_after(), idle_repaint) : app->repaint_after();
    // A frame that began with messages unannounced sleeps no longer than
    // the idle rhythm: a message that came after its look would wait.
    const std::chrono::milliseconds planned = armed ? wanted : std::min(wanted, idle_repaint);
    armed = wanted > idle_repaint;
    const std::chrono::milliseconds delay = std::max(planned, shortest_frame);
    const Clock::duration left = started + delay - Clock::now();
    if (planned > shortest_frame && left > Clock::duration::zero()) {
      glfwWaitEventsTimeout(std::chrono::duration<double>(left).count());
    } else {
      glfwPollEvents();
    }
    // Input wakes the wait early; the floor still holds between frames.
    const Clock::duration floor_left = started + shortest_frame - Clock::now();
    if (floor_left > Clock::duration::zero()) std::this_thread::sleep_for(floor_left);
  }

  tovik::set_arrival_signal(nullptr);
  wake_on_arrival.store(false);
  app.reset();
  renderer.reset();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(context);
  glfwDestroyWindow(native);
  glfwTerminate();
  return {};
}

}  // namespace tovik_window::ui
