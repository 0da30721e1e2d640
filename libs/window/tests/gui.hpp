#pragma once

// Dear ImGui without a renderer: a context with a built font atlas, frames
// run by hand with the page's full-window window begun, and the vertices of
// the resulting draw data for the tests to look at.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace tovik_window::testing {

inline constexpr float frame_seconds = 1.0f / 60.0f;

struct Vertex {
  ImVec2 pos;
  ImU32 col;
  ImTextureID texture;
  ImVec4 clip;  // the command's clip rectangle: left, top, right, bottom
};

class Gui {
 public:
  explicit Gui(ImVec2 display = ImVec2(960.0f, 640.0f)) : context_(ImGui::CreateContext()) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // The log goes to the "clipboard", which is this: a top-level window
    // that ends (a hover text) ends the log too, and hands over what it had.
    io.SetClipboardTextFn = [](void* text, const char* logged) {
      static_cast<std::string*>(text)->append(logged);
    };
    io.ClipboardUserData = &text_;
  }
  ~Gui() { ImGui::DestroyContext(context_); }
  Gui(const Gui&) = delete;
  Gui& operator=(const Gui&) = delete;

  // A key by its index in io.KeysDown; keyboard navigation maps the
  // toolkit's keys to these indexes.
  void key(int index, bool down) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().KeysDown[index] = down;
  }

  void mouse(ImVec2 pos, bool down) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pos;
    io.MouseDown[0] = down;
  }

  // One frame: `paint` runs inside the full-window page window; the
  // frame's vertices are kept.
  void frame(const std::function<void()>& paint, float seconds = frame_seconds) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = seconds;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("page", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar |
                     ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar(3);
    // Every text the toolkit lays out (labels, hover texts) is logged, so
    // that tests can read what the frame says. A hover text ends the log:
    // what follows it in the frame is not read.
    text_.clear();
    ImGui::LogToClipboard();
    paint();
    ImGui::LogFinish();
    cursor_ = ImGui::GetMouseCursor();
    ImGui::End();
    ImGui::Render();
    vertices_.clear();
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
      const ImDrawList* list = data->CmdLists[l];
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        for (unsigned i = 0; i < cmd.ElemCount; ++i) {
          const ImDrawVert& v =
              list->VtxBuffer[static_cast<int>(cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i])];
          vertices_.push_back(Vertex{v.pos, v.col, cmd.TextureId, cmd.ClipRect});
        }
      }
    }
  }

  // Every vertex reached by an index of the frame (a vertex shared by
  // several triangles comes once per use).
  const std::vector<Vertex>& vertices() const { return vertices_; }
  // The texts laid out by the last frame, in order, up to its hover text.
  const std::string& text() const { return text_; }
  ImGuiMouseCursor cursor() const { return cursor_; }

 private:
  ImGuiContext* context_;
  std::vector<Vertex> vertices_;
  std::string text_;
  ImGuiMouseCursor cursor_ = ImGuiMouseCursor_Arrow;
};

inline ImU32 rgba(std::uint32_t hex, std::uint32_t alpha = 255) {
  return IM_COL32((hex >> 16) & 0xff, (hex >> 8) & 0xff, hex & 0xff, alpha);
}
inline ImU32 hue_of(ImU32 col) { return col & ~IM_COL32_A_MASK; }
inline std::uint32_t alpha_of(ImU32 col) { return (col >> IM_COL32_A_SHIFT) & 0xff; }

struct Box {
  float left = std::numeric_limits<float>::infinity();
  float top = std::numeric_limits<float>::infinity();
  float right = -std::numeric_limits<float>::infinity();
  float bottom = -std::numeric_limits<float>::infinity();
  int count = 0;

  void add(ImVec2 p) {
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x);
    bottom = std::max(bottom, p.y);
    ++count;
  }
};

// The bounding box of the vertices that `keep` accepts.
template <class Keep>
Box box_of(const std::vector<Vertex>& vertices, Keep keep) {
  Box b;
  for (const Vertex& v : vertices) {
    if (keep(v)) b.add(v.pos);
  }
  return b;
}

inline bool inside(ImVec2 p, ImVec2 min, ImVec2 max) {
  return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
}

// A vertex that its clip rectangle lets show.
inline bool shown(const Vertex& v) {
  return v.pos.x >= v.clip.x && v.pos.x <= v.clip.z && v.pos.y >= v.clip.y && v.pos.y <= v.clip.w;
}

}  // namespace tovik_window::testing
