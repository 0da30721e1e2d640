#pragma once

// The launcher window: the application object that owns the Launcher, steps
// it once a frame, acts on the step, opens the addresses it asks for, runs
// the test hooks, paints the page and chooses when the next frame comes; and
// the native loop (GLFW, OpenGL 3, Dear ImGui) that drives it.
//
//   auto description = ui::with_icon({.title = "Corravel launcher", ...});
//   auto status = ui::run(description, ui::creator(std::move(launcher), qa_directory, arguments));
//
// Tests without a display build a Window on a bare ImGui context (ui::style,
// no renderer) and call ui() between NewFrame and Render.

#include <imgui.h>

#include <cfloat>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "launcher/launcher.hpp"
#include "window/image.hpp"
#include "window/opener.hpp"
#include "window/progress.hpp"

namespace tovik_window::ui {

using Clock = std::chrono::steady_clock;

// The rhythm of what moves on the page without input: the bar's sweep and
// shimmer, the header's glow while it pulses, and the watch over a started
// game or editor.
inline constexpr std::chrono::milliseconds idle_repaint{50};
// With nothing moving, the loop sleeps until input, a worker's message or a
// timer the page shows (the text caret's blink, the test hooks' dump); it
// still looks at the launcher this often, for what changes without a
// message. Such a look repaints nothing unless the picture changed.
inline constexpr std::chrono::milliseconds quiet_look{1000};
// The header's glow pulses this long after the start and after the last
// input, then comes to rest at its mean colour at the next crossing of it:
// its swing is a few levels of one channel, and keeping it alive at an
// unattended window cost three times the idle window's budget (20 frames a
// second at about 2.4 ms of processor time each).
inline constexpr std::chrono::seconds pulse_linger{10};
// "Repaint at once" still waits this long between frames: without vblank (a
// virtual display) nothing else would keep the loop from spinning.
inline constexpr std::chrono::milliseconds shortest_frame{16};

// The time until the text caret of the active text field shows or hides,
// a moment past it; none when no text field is active.
std::optional<Clock::duration> caret_change();

// The native window as it is asked for, before it opens.
struct WindowDescription {
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  // PNG bytes that outlive run: decoded while the window opens and given to
  // the window once its first frame is shown (neither on the way to that
  // frame); no icon when empty or not a picture.
  std::span<const unsigned char> icon = {};
};

// The description with the emblem as its icon.
WindowDescription with_icon(WindowDescription description);

// A rendered frame, delivered to a later frame as the renderer's answer to
// a picture request; the name is the request's.
struct Picture {
  std::optional<std::string> name;
  Image image;
};

// Fonts and families (every glyph, unless the context's atlas already holds
// the window's fonts), colours, text sizes and spacing, on the current ImGui context;
// imgui.ini and the log file off.
void style();

class Window {
 public:
  // Window::new: style() done by the caller's creator, the wordmark already
  // uploaded (`lockup_aspect` NaN when it is empty). `arguments` are this
  // program's own, after its name, for a restart into the shell.
  Window(tovik_launcher::Launcher launcher, std::optional<std::filesystem::path> qa_directory,
         std::vector<std::string> arguments, ImTextureID lockup, float lockup_aspect);
  // Releases the wordmark texture: the renderer's context must still be current.
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // One frame at `now`, `wall` being the same moment by the system clock;
  // `pictures` are the renderer's answers that arrived since the last frame.
  void ui(Clock::time_point now, std::chrono::system_clock::time_point wall,
          std::vector<Picture> pictures = {});
  // The test hooks, once a frame when there is a QA folder.
  void qa_step(Clock::time_point now, std::vector<Picture> pictures);
  // Paints the page and sets repaint_after().
  void draw(Clock::time_point now);

  // What the last frame asks of the loop.
  bool wants_close() const { return closing; }
  std::optional<std::string> take_picture_request() { return std::exchange(picture_request_, std::nullopt); }
  std::chrono::milliseconds repaint_after() const { return repaint_after_; }

  tovik_launcher::Launcher launcher;
  std::optional<std::filesystem::path> qa_directory;
  std::vector<std::string> arguments;
  ImTextureID lockup = nullptr;
  float lockup_aspect = 0.0f;
  Progress progress;
  std::optional<Clock::time_point> last_dump;
  bool capture_pending = false;
  bool closing = false;
  // The last frame with the player's input (the first frame counts as one),
  // and the start of the glow's current pulsing, none while it rests.
  std::optional<Clock::time_point> last_input;
  std::optional<Clock::time_point> pulse_start;
  // The pointer's place in the last frame; off the window at first.
  ImVec2 last_mouse{-FLT_MAX, -FLT_MAX};

 private:
  Opener opener_;
  std::optional<std::string> picture_request_;
  std::chrono::milliseconds repaint_after_ = idle_repaint;
};

// The one-shot creation hook: given the new window's ImGui context (with its
// renderer ready for textures), styles it, uploads the wordmark and builds
// the Window.
using Creator = std::move_only_function<std::unique_ptr<Window>(ImGuiContext*)>;
Creator creator(tovik_launcher::Launcher launcher, std::optional<std::filesystem::path> qa_directory,
                std::vector<std::string> arguments);

// Starts the window system ahead of run, while the program has a single
// thread: the C library then reads the input method's tables without
// locking for each character, which a second thread would make it do. A
// failure is left for run, which tries again and reports it.
void start_window_system();

// Opens the native window, runs frames until the Window asks to close or the
// player closes it, and tears everything down. Fails when the window system
// or the window cannot be set up, with the window system's own words.
tovik::Status run(const WindowDescription& description, Creator create);

}  // namespace tovik_window::ui
