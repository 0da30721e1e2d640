#pragma once

// The window's renderer: it keeps the last picture and, each frame, redraws
// only the rectangles where the new frame's drawing differs from the last
// one, and shows only those where the window system allows it.
//
// The page repaints every idle_repaint while the header's glow pulses, and a
// software renderer pays for every pixel of every frame; the glow covers a
// few thousand pixels of the half million in the window.
//
//   ui::Renderer renderer([w] { glfwSwapBuffers(w); }, ui::part_shower(w));
//   ImGui::Render();
//   if (renderer.draw(*ImGui::GetDrawData(), clear, lost)) renderer.present();
//
// Comparing frames needs no GL: `damage` works on draw data alone, so tests
// check it on frames built without a renderer.

#include <imgui.h>

#include <functional>
#include <optional>
#include <vector>

namespace tovik_window::ui {

// A rectangle of framebuffer pixels, top-left origin, right and bottom
// exclusive.
struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  long long area() const { return empty() ? 0 : static_cast<long long>(right - left) * (bottom - top); }
  bool operator==(const PixelRect&) const = default;
};

// A frame's drawing as the renderer received it, to compare the next frame
// with.
struct DrawnFrame {
  struct Command {
    ImVec4 clip;
    ImTextureID texture = nullptr;
    unsigned vertex_offset = 0;
    unsigned index_offset = 0;
    unsigned count = 0;
    bool callback = false;
  };
  struct List {
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
    std::vector<Command> commands;
  };
  ImVec2 origin;
  ImVec2 size;
  ImVec2 scale;
  std::vector<List> lists;
};
// Keeps `data` in `into`, reusing the buffers `into` already holds.
void keep(DrawnFrame& into, const ImDrawData& data);
DrawnFrame keep(const ImDrawData& data);

// At most this many separate rectangles are redrawn in one frame; more are
// merged, so a frame never costs more than this many passes over the lists.
inline constexpr int max_damage_rects = 4;

// The rectangles, in framebuffer pixels, outside which `after` paints
// exactly what `before` painted; empty when the frames paint the same
// picture. A triangle that changed in any way counts with both its old and
// its new extent, clipped as it is drawn; a list whose commands changed
// counts with everything it drew and draws, and so does a list that came or
// went. A change of size or scale damages the whole frame. The contents of
// textures are not compared: the window's textures never change once
// uploaded.
std::vector<PixelRect> damage(const DrawnFrame& before, const ImDrawData& after);
// The same, with `scratch` (its content unused) to hold each list's
// commands, so that a caller comparing every frame allocates them once.
std::vector<PixelRect> damage(const DrawnFrame& before, const ImDrawData& after,
                              std::vector<DrawnFrame::Command>& scratch);

// Shows a rectangle of the back buffer in the window without swapping, in
// the window system's coordinates (origin bottom left): x, y, width, height.
using ShowPart = std::function<void(int, int, int, int)>;

class Renderer {
 public:
  // `swap` shows the whole back buffer. With `show_part`, the renderer
  // swaps only when the window's size changes, which is when the window
  // system gives the back buffer its new size: otherwise the back buffer
  // keeps the picture between frames and only the redrawn rectangles are
  // shown. Without it, the picture is kept in an
  // off-screen buffer (made on the first draw, in the current GL context)
  // and copied whole to the back buffer, whose content a swap loses.
  explicit Renderer(std::function<void()> swap, ShowPart show_part = nullptr);
  // The same GL context must still be current.
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Brings the back buffer to the picture `data` paints on a `clear`
  // background, redrawing only what changed since the last draw. When
  // nothing changed and `present` is false, does nothing and returns false;
  // otherwise the back buffer holds the whole picture (ready to read) and
  // it returns true, and present() shows it. `data` is left as it was.
  bool draw(ImDrawData& data, ImVec4 clear, bool present);
  // Shows what the last draw that returned true prepared.
  void present();

  // The rectangles the last draw redrew, for the benchmark.
  const std::vector<PixelRect>& last_redrawn() const { return last_redrawn_; }

 private:
  // Sizes the off-screen buffer; false when the driver refuses it.
  bool keep_off_screen(int width, int height);
  void redraw(ImDrawData& data, ImVec4 clear, const std::vector<PixelRect>& rects, unsigned target);

  std::function<void()> swap_;
  ShowPart show_part_;
  bool off_screen_ = false;
  unsigned framebuffer_ = 0;
  unsigned texture_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::optional<DrawnFrame> shown_;
  std::vector<DrawnFrame::Command> commands_;  // damage's scratch
  std::vector<PixelRect> last_redrawn_;
  std::vector<PixelRect> to_show_;
};

}  // namespace tovik_window::ui
