/*
 * Checks the drawing helpers one at a time by the exact geometry they add to ImGui's draw list.
 * Colour conversion is tested on values alone. Shape tests go through added_by, which runs one
 * helper in a Gui frame and returns just its own vertices and indices; the text tests do the same
 * by hand, because they compare two runs within a single frame. The widget tests play a press and
 * release over three frames, since ImGui needs several frames to recognise a click.
 */
#include "window/paint.hpp"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "window/tests/gui.hpp"

namespace tovik_window::ui {
namespace {

using testing::Gui;
using testing::rgba;

// What one helper added to the window's draw list.
struct Added {
  // Copied out, because ImGui empties and refills its draw lists with each new frame.
  std::vector<ImDrawVert> vertices;
  std::vector<int> indices;  // relative to the first added vertex
};

// Notes the buffer sizes, runs the helper and takes what lies beyond them. Anything drawn earlier
// into the same window is left out that way.
template <class Paint>
Added added_by(Gui& gui, Paint paint) {
  Added out;
  gui.frame([&] {
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const int first_vertex = painter->VtxBuffer.Size;
    const int first_index = painter->IdxBuffer.Size;
    // The index that the next vertex will get. Taking it off makes the first added vertex number
    // 0, so expected indices can be written without knowing what was drawn before.
    const unsigned base = painter->_VtxCurrentIdx;
    paint(painter);
    for (int i = first_vertex; i < painter->VtxBuffer.Size; ++i)
      out.vertices.push_back(painter->VtxBuffer[i]);
    for (int i = first_index; i < painter->IdxBuffer.Size; ++i) {
      out.indices.push_back(static_cast<int>(painter->IdxBuffer[i]) - static_cast<int>(base));
    }
  });
  return out;
}

TEST(Colours, PremultipliedBecomesStraight) {
  struct Case {
    const char* name;
    Colour colour;
    ImU32 expected;
  };
  // Straight channels are c * 255 / a, rounded: 95, 75 and 37 at alpha 153 give 158, 125 and 62. A
  // channel of 200 at alpha 100 would be 510 and is held at 255. Alpha 0 gives zero channels, a
  // case in which the division has no result.
  const Case cases[] = {
      {"opaque stays", rgb(0x9e7d3d), rgba(0x9e7d3d)},
      {"half alpha doubles the channels", premultiplied(128, 64, 0, 128), IM_COL32(255, 128, 0, 128)},
      {"selection colour", premultiplied(95, 75, 37, 153), IM_COL32(158, 125, 62, 153)},
      {"a channel above its alpha is clamped", premultiplied(200, 0, 0, 100), IM_COL32(255, 0, 0, 100)},
      {"transparent", transparent, IM_COL32(0, 0, 0, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(straight(c.colour), c.expected) << c.name;
}

TEST(Colours, FadedColourKeepsItsHue) {
  const Colour shimmer = premultiplied(82, 74, 54, 82);
  for (const float factor : {0.05f, 0.3f, 0.9f}) {
    // The blend must keep fractions until straight() rounds. At 0.05 the channels are 4.1, 3.7 and
    // 2.7 with alpha 4.1; rounded first to 4, 4 and 3 they would come out as 255, 255, 191 instead
    // of 255, 230, 168.
    const ImU32 faded = straight(blend(transparent, shimmer, factor));
    EXPECT_EQ(testing::hue_of(faded), testing::hue_of(straight(shimmer))) << factor;
    EXPECT_NEAR(testing::alpha_of(faded), 82.0f * factor, 0.5f) << factor;
  }
}

TEST(Shapes, GradientsWriteFourCornersInOrder) {
  struct Case {
    const char* name;
    void (*paint)(ImDrawList*);
    ImU32 corners[4];  // top left, top right, bottom right, bottom left
  };
  // Lambdas without captures convert to the plain function pointer in Case. The expected colours
  // are straight ones: 104 * 255 / 115 is 231 and 76 * 255 / 115 is 169. In the last row the
  // transparent left end takes the hue of the right end, since it has none of its own.
  const Case cases[] = {
      {"gradient",
       [](ImDrawList* p) {
         gradient(p, {10, 20}, {110, 70}, rgb(0x1d2c27), rgb(0x0e1210));
       },
       {rgba(0x1d2c27), rgba(0x1d2c27), rgba(0x0e1210), rgba(0x0e1210)}},
      // The transparent end keeps the hue: the renderer interpolates straight
      // colours, so a black transparent end would darken the middle.
      {"gradient_down",
       [](ImDrawList* p) {
         gradient_down(p, {10, 20}, {110, 70}, premultiplied(115, 104, 76, 115));
       },
       {IM_COL32(255, 231, 169, 115), IM_COL32(255, 231, 169, 115), IM_COL32(255, 231, 169, 0),
        IM_COL32(255, 231, 169, 0)}},
      {"gradient_across",
       [](ImDrawList* p) {
         gradient_across(p, {10, 20}, {110, 70}, rgb(0xe8893a), rgb(0xf2b85c));
       },
       {rgba(0xe8893a), rgba(0xf2b85c), rgba(0xf2b85c), rgba(0xe8893a)}},
      {"gradient_across from transparent",
       [](ImDrawList* p) {
         gradient_across(p, {10, 20}, {110, 70}, transparent, premultiplied(41, 37, 27, 41));
       },
       {IM_COL32(255, 230, 168, 0), IM_COL32(255, 230, 168, 41), IM_COL32(255, 230, 168, 41),
        IM_COL32(255, 230, 168, 0)}},
  };
  // Clockwise from the top left, the same order as Case::corners.
  const ImVec2 positions[4] = {{10, 20}, {110, 20}, {110, 70}, {10, 70}};
  for (const Case& c : cases) {
    Gui gui;
    const Added added = added_by(gui, c.paint);
    // Stops the test on a wrong count, because the loop below indexes four vertices.
    ASSERT_EQ(added.vertices.size(), 4u) << c.name;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(added.vertices[i].pos.x, positions[i].x) << c.name << " vertex " << i;
      EXPECT_EQ(added.vertices[i].pos.y, positions[i].y) << c.name << " vertex " << i;
      EXPECT_EQ(added.vertices[i].col, c.corners[i]) << c.name << " vertex " << i;
    }
    // Two triangles that share the diagonal from the top left to the bottom right.
    EXPECT_EQ(added.indices, (std::vector<int>{0, 1, 2, 0, 2, 3})) << c.name;
  }
}

TEST(Shapes, GlowIsAFanFadingToItsOwnHue) {
  Gui gui;
  const Colour colour = premultiplied(73, 56, 28, 77);
  const Added added = added_by(gui, [&](ImDrawList* p) { glow(p, 368.0f, 75.0f, 37.125f, colour); });
  // One centre and 32 rim vertices.
  ASSERT_EQ(added.vertices.size(), 33u);
  EXPECT_EQ(added.vertices[0].pos.x, 368.0f);
  EXPECT_EQ(added.vertices[0].pos.y, 75.0f);
  EXPECT_EQ(added.vertices[0].col, straight(colour));
  for (int i = 0; i < 32; ++i) {
    const ImDrawVert& v = added.vertices[i + 1];
    // Steps of 11.25 degrees, starting to the right of the centre. Screen y points down, so the
    // rim runs clockwise as seen.
    const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / 32.0f;
    EXPECT_NEAR(v.pos.x, 368.0f + 37.125f * std::cos(angle), 1e-3) << i;
    EXPECT_NEAR(v.pos.y, 75.0f + 37.125f * std::sin(angle), 1e-3) << i;
    EXPECT_EQ(testing::hue_of(v.col), testing::hue_of(straight(colour))) << i;
    EXPECT_EQ(testing::alpha_of(v.col), 0u) << i;
  }
  // One triangle for each pair of neighbouring rim vertices. The last goes from vertex 32 back to
  // 1; without it the glow would have a gap of one step.
  std::vector<int> fan;
  for (int i = 1; i <= 31; ++i) fan.insert(fan.end(), {0, i, i + 1});
  fan.insert(fan.end(), {0, 32, 1});
  EXPECT_EQ(added.indices, fan);
}

TEST(Text, HeadingIsUpperCasedInItsColourWithSpaceAfter) {
  Gui gui;
  std::vector<ImDrawVert> heading_glyphs;
  std::vector<ImDrawVert> capitals;
  float after = 0.0f;
  float expected_after = 0.0f;
  gui.frame([&] {
    ImDrawList* painter = ImGui::GetWindowDrawList();
    ImGui::SetCursorScreenPos(ImVec2(100, 100));
    int first = painter->VtxBuffer.Size;
    heading("Account straße");
    for (int i = first; i < painter->VtxBuffer.Size; ++i) heading_glyphs.push_back(painter->VtxBuffer[i]);
    after = ImGui::GetCursorScreenPos().y;
    // ImGui itself moves on by a line and the item spacing; the further 2 points are the heading's
    // own.
    expected_after = 100.0f + ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y + 2.0f;
    first = painter->VtxBuffer.Size;
    // The reference: the capitals drawn directly at the same place. Upper-casing turns the ß into
    // SS, so the heading must give one glyph more than its source has letters. Positions are
    // compared between the two, and the colour against a fixed value.
    painter->AddText(ImVec2(100, 100), IM_COL32_WHITE, "ACCOUNT STRASSE");
    for (int i = first; i < painter->VtxBuffer.Size; ++i) capitals.push_back(painter->VtxBuffer[i]);
  });
  ASSERT_FALSE(heading_glyphs.empty());
  ASSERT_EQ(heading_glyphs.size(), capitals.size());
  for (std::size_t i = 0; i < capitals.size(); ++i) {
    EXPECT_EQ(heading_glyphs[i].pos.x, capitals[i].pos.x) << i;
    EXPECT_EQ(heading_glyphs[i].pos.y, capitals[i].pos.y) << i;
    EXPECT_EQ(heading_glyphs[i].col, rgba(0xf0dda9)) << i;
  }
  EXPECT_FLOAT_EQ(after, expected_after);
}

TEST(Text, ShearSlantsEachLineAboutItsBottom) {
  Gui gui;
  std::vector<ImDrawVert> upright;
  std::vector<ImDrawVert> slanted;
  float line = 0.0f;
  gui.frame([&] {
    ImDrawList* painter = ImGui::GetWindowDrawList();
    line = ImGui::GetFontSize();
    const ImU32 white = IM_COL32(255, 255, 255, 255);
    int first = painter->VtxBuffer.Size;
    painter->AddText(ImVec2(100, 50), white, "Ab\ncD");
    for (int i = first; i < painter->VtxBuffer.Size; ++i) upright.push_back(painter->VtxBuffer[i]);
    first = painter->VtxBuffer.Size;
    painter->AddText(ImVec2(100, 50), white, "Ab\ncD");
    // Works on the vertices from first to the end of the list, so it has to follow directly after
    // the text it slants. The text's top and line height tell it which line a vertex belongs to.
    shear(painter, first, 50.0f, line);
    for (int i = first; i < painter->VtxBuffer.Size; ++i) slanted.push_back(painter->VtxBuffer[i]);
  });
  // The line break adds no vertices, which is what lets the loop below split the lines at vertex
  // 8.
  ASSERT_EQ(upright.size(), 16u);  // four glyphs of four vertices
  ASSERT_EQ(slanted.size(), upright.size());
  for (std::size_t i = 0; i < upright.size(); ++i) {
    // The first two glyphs stand on the first line's bottom, the other two on the second's. A
    // vertex at the bottom stays put, and one higher up moves right by its distance from the
    // bottom times italic_slant.
    const float bottom = i < 8 ? 50.0f + line : 50.0f + 2.0f * line;
    EXPECT_FLOAT_EQ(slanted[i].pos.y, upright[i].pos.y) << i;
    EXPECT_NEAR(slanted[i].pos.x, upright[i].pos.x + (bottom - upright[i].pos.y) * italic_slant, 1e-4) << i;
  }
}

TEST(Widgets, DisabledItemsKeepTheirColoursAndIgnoreClicks) {
  for (const bool disabled : {false, true}) {
    Gui gui;
    bool pressed = false;
    ImU32 fill = 0;
    // Pointer over the button, press, release: the button reports the click in the last of these
    // frames.
    for (const bool down : {false, true, false}) {
      gui.mouse(ImVec2(140, 115), down);
      gui.frame([&] {
        ImGui::SetCursorScreenPos(ImVec2(100, 100));
        // The same colour for all three states, so that hovering and pressing cannot change the
        // fill. Only a fade for being disabled could, and that is what the test looks for.
        ImGui::PushStyleColor(ImGuiCol_Button, straight(rgb(0x1f3a34)));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, straight(rgb(0x1f3a34)));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, straight(rgb(0x1f3a34)));
        ImDrawList* painter = ImGui::GetWindowDrawList();
        const int first = painter->VtxBuffer.Size;
        {
          const DisabledAsDrawn guard(disabled);
          // Button comes first in the condition: with pressed in front, a click already seen would
          // skip the call and the button would not be drawn.
          pressed = ImGui::Button("play", ImVec2(80, 30)) || pressed;
        }
        // The button's background is drawn before its label, so the first added vertex has the
        // fill colour.
        fill = painter->VtxBuffer[first].col;
        ImGui::PopStyleColor(3);
      });
    }
    EXPECT_EQ(pressed, !disabled);
    EXPECT_EQ(fill, rgba(0x1f3a34)) << "disabled " << disabled;
  }
}

// Three frames of a link at (100, 100) with the mouse at `at`, pressed in
// the second: whether it was clicked, and how many vertices it drew last.
std::pair<bool, int> link_frames(ImVec2 at) {
  Gui gui;
  bool clicked = false;
  int drawn = 0;
  for (const bool down : {false, true, false}) {
    gui.mouse(at, down);
    gui.frame([&] {
      ImGui::SetCursorScreenPos(ImVec2(100, 100));
      ImDrawList* painter = ImGui::GetWindowDrawList();
      const int first = painter->VtxBuffer.Size;
      // link() stands on the left so that it still runs, and draws, in frames after a click.
      clicked = link("Download the new launcher", rgb(0xf2d980)) || clicked;
      // Overwritten in each frame, so the count returned is from the last one, with the mouse
      // button up and the pointer still in place.
      drawn = painter->VtxBuffer.Size - first;
    });
  }
  return {clicked, drawn};
}

TEST(Widgets, LinkIsClickedAndUnderlinedWhenHovered) {
  // The first point lies within the link's text, which starts at (100, 100); the second is well
  // away from it. Both runs draw the same label, so the difference in vertices comes from
  // hovering.
  const auto [clicked, drawn_hovered] = link_frames(ImVec2(105, 105));
  const auto [clicked_away, drawn_away] = link_frames(ImVec2(10, 10));
  EXPECT_TRUE(clicked);
  EXPECT_FALSE(clicked_away);
  EXPECT_GT(drawn_hovered, drawn_away);  // the underline
}

}  // namespace
}  // namespace tovik_window::ui
