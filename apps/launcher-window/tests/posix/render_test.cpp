// The window's renderer on a real GL context: a frame drawn in parts over
// the last one gives the same picture as the frame drawn whole, whether the
// picture is shown in parts or swapped.

#include "window/render.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_opengl3.h>

#include "../display.hpp"
#include "window/image.hpp"
#include "window/paint.hpp"
#include "window/present.hpp"

namespace tovik_window::ui {
namespace {

constexpr int width_pixels = 320;
constexpr int height_pixels = 200;
// Two pictures from the same renderer on the same machine; one step of a
// channel leaves room for rounding at a scissor's edge.
constexpr int tolerance_steps = 1;

// One GL window on a virtual display of its own, with ImGui's renderer.
class GlWindow {
 public:
  GlWindow() {
    if (!display_.name()) return;
    ::setenv("DISPLAY", display_.name()->c_str(), 1);
    if (glfwInit() != GLFW_TRUE) return;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    native_ = glfwCreateWindow(width_pixels, height_pixels, "render test", nullptr, nullptr);
    if (native_ == nullptr) return;
    glfwMakeContextCurrent(native_);
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width_pixels, height_pixels);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui_ImplOpenGL3_Init("#version 330 core");
  }
  ~GlWindow() {
    if (context_ != nullptr) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui::DestroyContext(context_);
    }
    if (native_ != nullptr) glfwDestroyWindow(native_);
    glfwTerminate();
    ::unsetenv("DISPLAY");
  }
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;

  bool ready() const { return context_ != nullptr; }
  GLFWwindow* native() const { return native_; }

  // Builds one frame's draw data; `paint` draws on the background list and
  // the foreground list.
  ImDrawData& frame(const std::function<void(ImDrawList*, ImDrawList*)>& paint) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    paint(ImGui::GetBackgroundDrawList(), ImGui::GetForegroundDrawList());
    ImGui::Render();
    return *ImGui::GetDrawData();
  }

 private:
  tovik_launcher_window::testing::VirtualDisplay display_;
  GLFWwindow* native_ = nullptr;
  ImGuiContext* context_ = nullptr;
};

// A scene like the page's: a gradient under everything, a translucent glow
// (drawn twice over the same pixels it would darken or brighten), a shape
// that moves and, on a list of its own, text that changes.
std::function<void(ImDrawList*, ImDrawList*)> scene(Colour glow_colour, float shape_x,
                                                    const std::string& text) {
  return [=](ImDrawList* painter, ImDrawList* top) {
    gradient(painter, ImVec2(0, 0), ImVec2(width_pixels, height_pixels), rgb(0x1d2c27), rgb(0x090c0a));
    glow(painter, 60.0f, 50.0f, 30.0f, glow_colour);
    painter->AddRectFilled(ImVec2(shape_x, 120), ImVec2(shape_x + 30, 140), IM_COL32(242, 217, 128, 200));
    top->AddText(ImVec2(150, 40), IM_COL32(235, 230, 217, 255), text.c_str());
  };
}

int largest_difference(const Image& a, const Image& b) {
  if (a.rgba.size() != b.rgba.size()) return 256;
  int most = 0;
  // Only colour: alpha of the back buffer depends on the visual.
  for (std::size_t i = 0; i < a.rgba.size(); ++i) {
    if (i % 4 == 3) continue;
    most = std::max(most, std::abs(static_cast<int>(a.rgba[i]) - static_cast<int>(b.rgba[i])));
  }
  return most;
}

void frames_drawn_in_parts() {
  GlWindow window;
  ASSERT_TRUE(window.ready()) << "no GL window on a virtual display";
  const ImVec4 clear = ImGui::ColorConvertU32ToFloat4(IM_COL32(14, 18, 16, 255));
  const auto before = scene(premultiplied(73, 56, 28, 77), 20.0f, "Checking");
  const auto after = scene(premultiplied(80, 62, 31, 85), 200.0f, "Downloading 45%");

  struct Mode {
    const char* name;
    bool in_parts;
  };
  for (const Mode mode : {Mode{"swapped", false}, Mode{"shown in parts", true}}) {
    SCOPED_TRACE(mode.name);
    GLFWwindow* native = window.native();
    const auto swap = [native] { glfwSwapBuffers(native); };
    ShowPart show_part = mode.in_parts ? part_shower(native) : nullptr;
    // Xvfb's Mesa can; a window system that cannot makes the renderer swap.
    ASSERT_TRUE(!mode.in_parts || show_part) << "cannot show part of the window";

    Image whole;
    {
      Renderer renderer(swap, nullptr);
      ASSERT_TRUE(renderer.draw(window.frame(after), clear, false));
      whole = read_back_buffer(width_pixels, height_pixels);
      renderer.present();
    }

    Renderer renderer(swap, show_part);
    ASSERT_TRUE(renderer.draw(window.frame(before), clear, false));
    renderer.present();
    // Nothing changed: nothing to draw or show.
    EXPECT_FALSE(renderer.draw(window.frame(before), clear, false));
    ASSERT_TRUE(renderer.draw(window.frame(after), clear, false));
    long long redrawn = 0;
    for (const PixelRect& r : renderer.last_redrawn()) redrawn += r.area();
    EXPECT_GT(redrawn, 0);
    EXPECT_LT(redrawn, width_pixels * height_pixels / 2);
    const Image in_parts = read_back_buffer(width_pixels, height_pixels);
    renderer.present();
    EXPECT_LE(largest_difference(in_parts, whole), tolerance_steps);

    // Asked to show an unchanged frame (the window was uncovered), it shows
    // the same picture again: from its off-screen copy, or drawn whole
    // where the window system may have lost the back buffer.
    ASSERT_TRUE(renderer.draw(window.frame(after), clear, true));
    const std::vector<PixelRect> drawn_whole{PixelRect{0, 0, width_pixels, height_pixels}};
    EXPECT_EQ(renderer.last_redrawn(), mode.in_parts ? drawn_whole : std::vector<PixelRect>{});
    EXPECT_LE(largest_difference(read_back_buffer(width_pixels, height_pixels), whole), tolerance_steps);
    renderer.present();
  }
}

TEST(Renderer, AFrameDrawnInPartsLooksLikeTheFrameDrawnWhole) {
  // In a child process: the GL driver keeps allocations past its unloading,
  // which the leak checker would report as the test's. The child's failures
  // show in its output.
  EXPECT_EXIT(
      {
        frames_drawn_in_parts();
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tovik_window::ui
