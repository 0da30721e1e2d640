#pragma once

// A Dear ImGui context without any renderer: the window's style and fonts on
// it, the atlas built in memory, frames run with NewFrame/Render and looked
// at through the draw data.

#include <imgui.h>

#include <cstdint>
#include <vector>

#include "window/window.hpp"

namespace tovik_window::ui::testing {

class Headless {
 public:
  Headless() {
    context_ = ImGui::CreateContext();
    style();
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &atlas_width, &atlas_height);
    io.DisplaySize = ImVec2(960, 640);
    io.DeltaTime = 1.0f / 60.0f;
  }
  ~Headless() { ImGui::DestroyContext(context_); }
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;

  // Runs `paint` inside one frame and returns the frame's draw data.
  template <class F>
  ImDrawData* frame(F&& paint) {
    ImGui::NewFrame();
    paint();
    ImGui::Render();
    return ImGui::GetDrawData();
  }

  int atlas_width = 0;
  int atlas_height = 0;

 private:
  ImGuiContext* context_;
};

// Every vertex colour of the frame, packed as ImGui packs them.
inline std::vector<ImU32> vertex_colours(const ImDrawData* data) {
  std::vector<ImU32> out;
  for (int i = 0; i < data->CmdListsCount; ++i) {
    const ImDrawList* list = data->CmdLists[i];
    for (const ImDrawVert& v : list->VtxBuffer) out.push_back(v.col);
  }
  return out;
}

}  // namespace tovik_window::ui::testing
