#include "window/render.hpp"

#include <backends/imgui_impl_opengl3.h>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace tovik_window::ui {
namespace {

// Rasterisation rounds at the edges and the renderer truncates clip
// rectangles to whole pixels: one pixel more on every side keeps a redrawn
// rectangle from missing a pixel that an edge touched.
constexpr int edge_margin_pixels = 1;

// The framebuffer calls are OpenGL 3.0: Windows' OpenGL library exports only
// 1.1, so they are looked up in the current context, on every system alike.
// Looked up on first use, when the window's context is current.
struct FramebufferCalls {
  PFNGLGENFRAMEBUFFERSPROC gen;
  PFNGLDELETEFRAMEBUFFERSPROC remove;
  PFNGLBINDFRAMEBUFFERPROC bind;
  PFNGLFRAMEBUFFERTEXTURE2DPROC attach;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC status;
  PFNGLBLITFRAMEBUFFERPROC blit;
};

const FramebufferCalls& gl() {
  static const FramebufferCalls calls{
      reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(glfwGetProcAddress("glGenFramebuffers")),
      reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(glfwGetProcAddress("glDeleteFramebuffers")),
      reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(glfwGetProcAddress("glBindFramebuffer")),
      reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(glfwGetProcAddress("glFramebufferTexture2D")),
      reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(glfwGetProcAddress("glCheckFramebufferStatus")),
      reinterpret_cast<PFNGLBLITFRAMEBUFFERPROC>(glfwGetProcAddress("glBlitFramebuffer")),
  };
  return calls;
}

// Binding the window's own framebuffer (0) needs no framebuffer objects: it
// is skipped where there are none.
void bind_framebuffer(GLenum target, GLuint framebuffer) {
  if (gl().bind != nullptr) gl().bind(target, framebuffer);
}

struct Extent {
  float left = std::numeric_limits<float>::infinity();
  float top = std::numeric_limits<float>::infinity();
  float right = -std::numeric_limits<float>::infinity();
  float bottom = -std::numeric_limits<float>::infinity();
  void add(ImVec2 p) {
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x);
    bottom = std::max(bottom, p.y);
  }
};

PixelRect bounding(const PixelRect& a, const PixelRect& b) {
  return PixelRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                   std::max(a.bottom, b.bottom)};
}

bool touching(const PixelRect& a, const PixelRect& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// The rectangles to redraw, kept few and apart: a new one swallows every
// one it touches, and past max_damage_rects the pair whose merging adds the
// least area is merged.
class Damage {
 public:
  explicit Damage(const ImDrawData& frame)
      : origin_(frame.DisplayPos),
        scale_(frame.FramebufferScale),
        width_(static_cast<int>(frame.DisplaySize.x * frame.FramebufferScale.x)),
        height_(static_cast<int>(frame.DisplaySize.y * frame.FramebufferScale.y)) {}

  void everything() { rects_.assign(1, PixelRect{0, 0, width_, height_}); }

  // Adds `extent` (in points) clipped to `clip`.
  void add(const Extent& extent, const ImVec4& clip) {
    const float left = std::max(extent.left, clip.x);
    const float top = std::max(extent.top, clip.y);
    const float right = std::min(extent.right, clip.z);
    const float bottom = std::min(extent.bottom, clip.w);
    if (!(left < right && top < bottom)) return;
    const auto pixel = [](float v, float origin, float scale) {
      const double p = (static_cast<double>(v) - origin) * scale;
      return std::clamp(p, -1.0e9, 1.0e9);
    };
    PixelRect r{static_cast<int>(std::floor(pixel(left, origin_.x, scale_.x))) - edge_margin_pixels,
                static_cast<int>(std::floor(pixel(top, origin_.y, scale_.y))) - edge_margin_pixels,
                static_cast<int>(std::ceil(pixel(right, origin_.x, scale_.x))) + edge_margin_pixels,
                static_cast<int>(std::ceil(pixel(bottom, origin_.y, scale_.y))) + edge_margin_pixels};
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, width_);
    r.bottom = std::min(r.bottom, height_);
    if (r.empty()) return;
    add_pixels(r);
    while (static_cast<int>(rects_.size()) > max_damage_rects) merge_cheapest();
  }

  std::vector<PixelRect> take() { return std::move(rects_); }

 private:
  void merge_cheapest() {
    std::size_t best_i = 0, best_j = 1;
    long long best_growth = std::numeric_limits<long long>::max();
    for (std::size_t i = 0; i < rects_.size(); ++i) {
      for (std::size_t j = i + 1; j < rects_.size(); ++j) {
        const long long growth = bounding(rects_[i], rects_[j]).area() - rects_[i].area() - rects_[j].area();
        if (growth < best_growth) {
          best_growth = growth;
          best_i = i;
          best_j = j;
        }
      }
    }
    const PixelRect merged = bounding(rects_[best_i], rects_[best_j]);
    rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(best_j));
    rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(best_i));
    // The merged rectangle may now touch another one.
    add_pixels(merged);
  }

  // Adds `r`, swallowing every rectangle it touches.
  void add_pixels(PixelRect r) {
    for (bool merged = true; merged;) {
      merged = false;
      for (auto it = rects_.begin(); it != rects_.end(); ++it) {
        if (touching(*it, r)) {
          r = bounding(*it, r);
          rects_.erase(it);
          merged = true;
          break;
        }
      }
    }
    rects_.push_back(r);
  }

  ImVec2 origin_;
  ImVec2 scale_;
  int width_;
  int height_;
  std::vector<PixelRect> rects_;
};

DrawnFrame::Command command_of(const ImDrawCmd& cmd) {
  return DrawnFrame::Command{.clip = cmd.ClipRect,
                             .texture = cmd.TextureId,
                             .vertex_offset = cmd.VtxOffset,
                             .index_offset = cmd.IdxOffset,
                             .count = cmd.ElemCount,
                             .callback = cmd.UserCallback != nullptr};
}

// memcmp wants valid pointers even for no bytes, and an empty list has none.
bool same_bytes(const void* a, const void* b, std::size_t size) {
  return size == 0 || std::memcmp(a, b, size) == 0;
}

bool same(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

bool same(const DrawnFrame::Command& a, const DrawnFrame::Command& b) {
  return same(a.clip, b.clip) && a.texture == b.texture && a.vertex_offset == b.vertex_offset &&
         a.index_offset == b.index_offset && a.count == b.count && a.callback == b.callback;
}

// The lists as plain spans, so both frames are read alike.
struct ListView {
  const ImDrawVert* vertices;
  std::size_t vertex_count;
  const ImDrawIdx* indices;
  std::size_t index_count;
};

ListView view(const DrawnFrame::List& list) {
  return ListView{list.vertices.data(), list.vertices.size(), list.indices.data(), list.indices.size()};
}

ListView view(const ImDrawList& list) {
  return ListView{list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size), list.IdxBuffer.Data,
                  static_cast<std::size_t>(list.IdxBuffer.Size)};
}

// The index of the k-th element of `cmd`'s vertex, or none when the data
// points outside its buffers.
std::optional<std::size_t> vertex_at(const ListView& list, const DrawnFrame::Command& cmd, std::size_t k) {
  const std::size_t at = static_cast<std::size_t>(cmd.index_offset) + k;
  if (at >= list.index_count) return std::nullopt;
  const std::size_t v = static_cast<std::size_t>(cmd.vertex_offset) + list.indices[at];
  if (v >= list.vertex_count) return std::nullopt;
  return v;
}

// Everything a list draws. False when its data points outside its buffers.
bool add_whole(Damage& out, const ListView& list, const std::vector<DrawnFrame::Command>& commands) {
  for (const DrawnFrame::Command& cmd : commands) {
    Extent extent;
    for (std::size_t k = 0; k < cmd.count; ++k) {
      const auto v = vertex_at(list, cmd, k);
      if (!v) return false;
      extent.add(list.vertices[*v].pos);
    }
    out.add(extent, cmd.clip);
  }
  return true;
}

// The triangles that differ between two lists with the same commands.
bool add_changed(Damage& out, const ListView& before, const ListView& after,
                 const std::vector<DrawnFrame::Command>& commands) {
  for (const DrawnFrame::Command& cmd : commands) {
    for (std::size_t k = 0; k + 3 <= cmd.count; k += 3) {
      bool changed = false;
      Extent was;
      Extent is;
      for (std::size_t corner = k; corner < k + 3; ++corner) {
        const auto old_v = vertex_at(before, cmd, corner);
        const auto new_v = vertex_at(after, cmd, corner);
        if (!old_v || !new_v) return false;
        const ImDrawVert& o = before.vertices[*old_v];
        const ImDrawVert& n = after.vertices[*new_v];
        changed = changed || *old_v != *new_v || std::memcmp(&o, &n, sizeof o) != 0;
        was.add(o.pos);
        is.add(n.pos);
      }
      if (changed) {
        out.add(was, cmd.clip);
        out.add(is, cmd.clip);
      }
    }
  }
  return true;
}

}  // namespace

void keep(DrawnFrame& into, const ImDrawData& data) {
  into.origin = data.DisplayPos;
  into.size = data.DisplaySize;
  into.scale = data.FramebufferScale;
  // Assigned in place, so that a frame kept every repaint reuses the last
  // one's buffers instead of allocating them anew.
  into.lists.resize(static_cast<std::size_t>(data.CmdListsCount));
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    DrawnFrame::List& kept = into.lists[static_cast<std::size_t>(i)];
    kept.vertices.assign(list.VtxBuffer.begin(), list.VtxBuffer.end());
    kept.indices.assign(list.IdxBuffer.begin(), list.IdxBuffer.end());
    kept.commands.clear();
    for (const ImDrawCmd& cmd : list.CmdBuffer) kept.commands.push_back(command_of(cmd));
  }
}

DrawnFrame keep(const ImDrawData& data) {
  DrawnFrame frame;
  keep(frame, data);
  return frame;
}

std::vector<PixelRect> damage(const DrawnFrame& before, const ImDrawData& after) {
  std::vector<DrawnFrame::Command> scratch;
  return damage(before, after, scratch);
}

std::vector<PixelRect> damage(const DrawnFrame& before, const ImDrawData& after,
                              std::vector<DrawnFrame::Command>& scratch) {
  Damage out(after);
  const auto same_point = [](ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; };
  if (!same_point(before.origin, after.DisplayPos) || !same_point(before.size, after.DisplaySize) ||
      !same_point(before.scale, after.FramebufferScale)) {
    out.everything();
    return out.take();
  }
  // Lists are compared in drawing order; a list with no counterpart (a
  // tooltip that came or went) is compared with an empty one. Where lists
  // were inserted the ones after them differ and count whole, so every
  // pixel outside the damage still meets the same triangles in the same
  // order.
  const DrawnFrame::List none;
  const std::size_t count = std::max(before.lists.size(), static_cast<std::size_t>(after.CmdListsCount));
  for (std::size_t i = 0; i < count; ++i) {
    const DrawnFrame::List& old_list = i < before.lists.size() ? before.lists[i] : none;
    std::vector<DrawnFrame::Command>& commands = scratch;
    commands.clear();
    ListView n{nullptr, 0, nullptr, 0};
    if (i < static_cast<std::size_t>(after.CmdListsCount)) {
      const ImDrawList& new_list = *after.CmdLists[static_cast<int>(i)];
      for (const ImDrawCmd& cmd : new_list.CmdBuffer) commands.push_back(command_of(cmd));
      n = view(new_list);
    }
    const ListView o = view(old_list);
    const bool callbacks = std::ranges::any_of(commands, &DrawnFrame::Command::callback) ||
                           std::ranges::any_of(old_list.commands, &DrawnFrame::Command::callback);
    if (callbacks) {
      // What a callback draws is not in the data.
      out.everything();
      return out.take();
    }
    const bool same_commands = commands.size() == old_list.commands.size() &&
                               std::equal(commands.begin(), commands.end(), old_list.commands.begin(),
                                          [](const auto& a, const auto& b) { return same(a, b); });
    if (same_commands && o.vertex_count == n.vertex_count && o.index_count == n.index_count &&
        same_bytes(o.vertices, n.vertices, o.vertex_count * sizeof(ImDrawVert)) &&
        same_bytes(o.indices, n.indices, o.index_count * sizeof(ImDrawIdx))) {
      continue;
    }
    const bool read = same_commands ? add_changed(out, o, n, commands)
                                    : add_whole(out, o, old_list.commands) && add_whole(out, n, commands);
    if (!read) {
      out.everything();
      return out.take();
    }
  }
  return out.take();
}

Renderer::Renderer(std::function<void()> swap, ShowPart show_part)
    : swap_(std::move(swap)), show_part_(std::move(show_part)) {}

Renderer::~Renderer() {
  if (framebuffer_ != 0) gl().remove(1, &framebuffer_);
  if (texture_ != 0) glDeleteTextures(1, &texture_);
}

bool Renderer::keep_off_screen(int width, int height) {
  // A context without framebuffer objects draws straight to the window.
  const FramebufferCalls& calls = gl();
  if (!calls.gen || !calls.remove || !calls.bind || !calls.attach || !calls.status || !calls.blit)
    return false;
  if (framebuffer_ == 0) gl().gen(1, &framebuffer_);
  if (texture_ == 0) glGenTextures(1, &texture_);
  GLint last_texture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last_texture));
  bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
  gl().attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  const bool complete = gl().status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  bind_framebuffer(GL_FRAMEBUFFER, 0);
  return complete;
}

bool Renderer::draw(ImDrawData& data, ImVec4 clear, bool present) {
  const int width = static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x);
  const int height = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
  last_redrawn_.clear();
  to_show_.clear();
  if (width <= 0 || height <= 0) {
    // A minimised window may lose its buffers: it comes back drawn whole.
    shown_.reset();
    return false;
  }
  if (width != width_ || height != height_) {
    // Mesa's software renderer gives the back buffer the window's new size
    // only at a swap: until then it keeps the old one, and showing part of a
    // window that grew from it is refused by the X server, which ends the
    // program. The swap shows the last picture once more; the new one is
    // drawn and shown whole below.
    if (show_part_ && width_ > 0 && height_ > 0) swap_();
    width_ = width;
    height_ = height;
    shown_.reset();
    // Shown in parts, the back buffer itself keeps the picture.
    if (!show_part_) off_screen_ = keep_off_screen(width, height);
  }
  const PixelRect whole{0, 0, width, height};
  std::vector<PixelRect> rects = shown_ ? damage(*shown_, data, commands_) : std::vector<PixelRect>{whole};
  if (rects.empty() && !present) return false;
  // Swapped without an off-screen copy, the back buffer holds nothing of
  // the last picture. Shown in parts, it does, unless the window system
  // lost it, which is when it asks to show everything again.
  const bool swapped_alone = !show_part_ && !off_screen_;
  if ((show_part_ && present) || swapped_alone) rects.assign(1, whole);
  const unsigned target = show_part_ || !off_screen_ ? 0 : framebuffer_;
  if (!rects.empty()) {
    if (!shown_) shown_.emplace();
    keep(*shown_, data);
    redraw(data, clear, rects, target);
    last_redrawn_ = rects;
  }
  if (show_part_) {
    to_show_ = rects;
  } else if (target != 0) {
    // The back buffer's content is undefined after a swap: it always gets
    // the whole picture.
    bind_framebuffer(GL_READ_FRAMEBUFFER, target);
    bind_framebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl().blit(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    bind_framebuffer(GL_FRAMEBUFFER, 0);
  }
  return true;
}

void Renderer::redraw(ImDrawData& data, ImVec4 clear, const std::vector<PixelRect>& rects, unsigned target) {
  std::vector<ImVec4> clips;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const ImDrawCmd& cmd : data.CmdLists[i]->CmdBuffer) clips.push_back(cmd.ClipRect);
  }
  const auto set_clips = [&](const ImVec4* limit) {
    std::size_t c = 0;
    for (int i = 0; i < data.CmdListsCount; ++i) {
      for (ImDrawCmd& cmd : data.CmdLists[i]->CmdBuffer) {
        const ImVec4& clip = clips[c++];
        cmd.ClipRect = limit == nullptr ? clip
                                        : ImVec4(std::max(clip.x, limit->x), std::max(clip.y, limit->y),
                                                 std::min(clip.z, limit->z), std::min(clip.w, limit->w));
      }
    }
  };
  bind_framebuffer(GL_FRAMEBUFFER, target);
  glViewport(0, 0, width_, height_);
  glClearColor(clear.x, clear.y, clear.z, clear.w);
  glEnable(GL_SCISSOR_TEST);
  for (const PixelRect& r : rects) {
    glScissor(r.left, height_ - r.bottom, r.right - r.left, r.bottom - r.top);
    glClear(GL_COLOR_BUFFER_BIT);
    // The renderer scissors each command to its clip rectangle: narrowing
    // those to the rectangle keeps every pixel outside it as it was.
    const ImVec4 limit(data.DisplayPos.x + static_cast<float>(r.left) / data.FramebufferScale.x,
                       data.DisplayPos.y + static_cast<float>(r.top) / data.FramebufferScale.y,
                       data.DisplayPos.x + static_cast<float>(r.right) / data.FramebufferScale.x,
                       data.DisplayPos.y + static_cast<float>(r.bottom) / data.FramebufferScale.y);
    set_clips(&limit);
    ImGui_ImplOpenGL3_RenderDrawData(&data);
  }
  glDisable(GL_SCISSOR_TEST);
  set_clips(nullptr);
  bind_framebuffer(GL_FRAMEBUFFER, 0);
}

void Renderer::present() {
  if (show_part_) {
    for (const PixelRect& r : to_show_)
      show_part_(r.left, height_ - r.bottom, r.right - r.left, r.bottom - r.top);
  } else {
    swap_();
  }
  to_show_.clear();
}

}  // namespace tovik_window::ui
