/*
 * Runs the account card in a headless ImGui context, so that tests can click, type and then
 * examine what was drawn. Input set on the context takes effect in the next frame, and the text
 * and vertex queries describe the last frame run. The card's own state stays in the context
 * between frames, where tests read and replace it as a whole.
 */
#pragma once

// The account card alone, as the window draws it, for the card's tests.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/test_support/variable.hpp"
#include "launcher/tests/fixture.hpp"
#include "launcher/words.hpp"
#include "window/fonts.hpp"
#include "window/panel.hpp"
#include "window/signup.hpp"
#include "window/tests/gui.hpp"
#include "window/window.hpp"

namespace tovik_window::signup {

// Quads are matched on the exact vertex colour, alpha included, so a faded colour (153 of 255, or
// 60%) never counts as its full one.
inline const ImU32 gold = testing::rgba(0xf2d980);
inline const ImU32 faded_gold = testing::rgba(0xf2d980, 153);
inline const ImU32 green = testing::rgba(0x8fbf8a);
inline const ImU32 coral = testing::rgba(0xe58a6a);
inline const ImU32 grey = testing::rgba(0xa39e8f);
inline const ImU32 field = testing::rgba(0x070908);
inline const ImU32 faded_field = testing::rgba(0x070908, 153);
inline const ImU32 button_fill = testing::rgba(0x1f3a34);
inline const ImU32 faded_button_fill = testing::rgba(0x1f3a34, 153);
inline constexpr int indices_per_quad = 6;

inline std::string says(std::string_view key) { return tovik_launcher::text(key); }

// The forms variable for one test, put back at its end.
class FormsVariable : public tovik::test_support::Variable {
 public:
  explicit FormsVariable(const std::filesystem::path& folder)
      : Variable(std::string(ui::forms_variable), folder.string()) {}
};

// The card alone in the panel's account region of a 960 x 640 window, with
// the window's own style and fonts.
class Card {
 public:
  static inline const ImVec2 min{590, 206};
  static inline const ImVec2 max{900, 562};

  // The context already exists here because members are built before this body runs. The atlas is
  // built again after the style call, which can replace the fonts, and a frame needs a built
  // atlas.
  Card() : launcher(folder.launcher()) {
    ui::style();
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    launcher.update = tovik_launcher::update::Ready{};
    launcher.sign_in.username = "ann";
    gui.mouse(ImVec2(5, 5), false);
  }

  void frame() {
    gui.frame([&] {
      ImGui::SetCursorScreenPos(min);
      ImGui::BeginChild("account", ImVec2(max.x - min.x, max.y - min.y), false,
                        ImGuiWindowFlags_NavFlattened);
      ImGui::PushFont(ui::font(ui::Family::proportional, ui::body_text_points));
      card(launcher, tovik_launcher::busy(launcher.account), ui::sign_in_card);
      ImGui::PopFont();
      ImGui::EndChild();
    });
  }
  void frames(int count) {
    for (int i = 0; i < count; ++i) frame();
  }
  // The button goes up, down and up over three frames, so the item is hovered before the press and
  // sees the release. A fourth frame with the pointer in the corner clears the hover.
  void click(ImVec2 at) {
    for (const bool down : {false, true, false}) {
      gui.mouse(at, down);
      frame();
    }
    gui.mouse(ImVec2(5, 5), false);
    frame();
  }
  // The characters go to whichever field has the keyboard focus, so click one first.
  void type(std::string_view words) {
    ImGui::GetIO().AddInputCharactersUTF8(std::string(words).c_str());
    frames(2);
  }

  Forms forms() const { return stored_forms(); }
  // Works on a copy and stores it back; changing what forms() returns would not reach the card.
  void set(const std::function<void(Forms&)>& change) {
    Forms f = stored_forms();
    change(f);
    put_forms(std::move(f));
  }

  bool shows(std::string_view words) const { return gui.text().find(words) != std::string::npos; }

  // Closes a box after every six matching vertices, the two triangles of a quad, so twelve give
  // two boxes. Filled rectangles count as well as glyphs if they share the colour, and an
  // incomplete last group is dropped.
  std::vector<testing::Box> quads(ImU32 colour) const {
    std::vector<testing::Box> out;
    testing::Box current;
    for (const testing::Vertex& v : gui.vertices()) {
      if (v.col != colour || !testing::shown(v)) continue;
      current.add(v.pos);
      if (current.count == indices_per_quad) {
        out.push_back(current);
        current = testing::Box{};
      }
    }
    return out;
  }
  int glyphs(ImU32 colour) const { return static_cast<int>(quads(colour).size()); }

  // Runs of glyphs in `colour`, one per link: glyphs on one line closer than
  // the item spacing (less the glyphs' side bearings) belong together; a
  // space between words leaves a smaller gap.
  std::vector<testing::Box> spans(ImU32 colour) const {
    std::vector<testing::Box> glyph_boxes = quads(colour);
    std::sort(glyph_boxes.begin(), glyph_boxes.end(), [](const testing::Box& a, const testing::Box& b) {
      if (std::abs(a.bottom - b.bottom) > 4) return a.bottom < b.bottom;
      return a.left < b.left;
    });
    std::vector<testing::Box> out;
    for (const testing::Box& g : glyph_boxes) {
      // With a run ending at 50, a glyph starting at 54 joins it and one starting at 56 begins a
      // new run.
      if (!out.empty() && std::abs(out.back().bottom - g.bottom) <= 4 && g.left - out.back().right < 5.25f) {
        out.back().add(ImVec2(g.left, g.top));
        out.back().add(ImVec2(g.right, g.bottom));
      } else {
        testing::Box b;
        b.add(ImVec2(g.left, g.top));
        b.add(ImVec2(g.right, g.bottom));
        out.push_back(b);
      }
    }
    return out;
  }

  // The order matters: the launcher is made from the folder, and is destroyed before it.
  tovik_launcher::testing::LauncherFolder folder;
  tovik_launcher::Launcher launcher;
  testing::Gui gui;
};

// Gives a point to click. A box without points has opposite infinite edges, so its centre is not a
// number.
inline ImVec2 centre_of(const testing::Box& b) {
  return ImVec2((b.left + b.right) / 2.0f, (b.top + b.bottom) / 2.0f);
}

}  // namespace tovik_window::signup
