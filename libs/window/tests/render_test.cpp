/*
 * Draws small scenes through an ImGui test harness, keeps a copy of one frame's draw data and
 * checks which pixel rectangles damage() reports when a later frame is compared with it. The order
 * is to draw, keep, draw again and compare; damage_between wraps it for the simple cases. Results
 * are judged from two sides: covers and covered demand that changed pixels are reported, while
 * limits on area and edges demand that the unchanged page around them mostly is not.
 */
#include "window/render.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "gui.hpp"
#include "window/paint.hpp"

namespace tovik_window::ui {
namespace {

using testing::Gui;

const ImVec2 glow_centre{368.0f, 75.0f};
constexpr float glow_radius = 37.125f;

// Paints `first`, keeps it, paints `second` and returns what changed.
std::vector<PixelRect> damage_between(Gui& gui, const std::function<void()>& first,
                                      const std::function<void()>& second) {
  gui.frame(first);
  // The copy has to be taken before the second frame, since GetDrawData() is valid only until the
  // next frame begins.
  const DrawnFrame kept = keep(*ImGui::GetDrawData());
  gui.frame(second);
  return damage(kept, *ImGui::GetDrawData());
}

// One rectangle must hold the whole area; an area split between two neighbours fails here but
// passes in covered. Edges may coincide.
bool covers(const std::vector<PixelRect>& rects, int left, int top, int right, int bottom) {
  for (const PixelRect& r : rects) {
    if (r.left <= left && r.top <= top && r.right >= right && r.bottom >= bottom) return true;
  }
  return false;
}

// Every pixel of the area lies in one of the rectangles.
bool covered(const std::vector<PixelRect>& rects, int left, int top, int right, int bottom) {
  // Tests each pixel as a 1 by 1 area, so different rectangles may share the work. An empty area
  // passes without a look, which is why the tests first assert that their box holds vertices.
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      if (!covers(rects, x, y, x + 1, y + 1)) return false;
    }
  }
  return true;
}

long long area_of(const std::vector<PixelRect>& rects) {
  long long sum = 0;
  for (const PixelRect& r : rects) sum += r.area();
  return sum;
}

// A backdrop like the page's: two full-width gradients, a panel and a line
// of text in a child region, with the glow in the header.
void backdrop(Colour glow_colour, const std::string& text = "Downloading build b2...") {
  ImDrawList* painter = ImGui::GetWindowDrawList();
  gradient(painter, ImVec2(0, 0), ImVec2(960, 150), rgb(0x1d2c27), rgb(0x0e1210));
  gradient(painter, ImVec2(0, 150), ImVec2(960, 640), rgb(0x0e1210), rgb(0x090c0a));
  glow(painter, glow_centre.x, glow_centre.y, glow_radius, glow_colour);
  painter->AddRectFilled(ImVec2(570, 186), ImVec2(920, 582), IM_COL32(18, 24, 21, 255));
  ImGui::SetCursorScreenPos(ImVec2(590, 206));
  // Without padding the text starts right at the child's corner, 590, 206. The child ends at 590 +
  // 310 = 900 and 206 + 356 = 562, the limits that the text test relies on.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::BeginChild("panel", ImVec2(310, 356), false, ImGuiWindowFlags_NoScrollbar);
  ImGui::TextUnformatted(text.c_str());
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

TEST(Damage, TheSameDrawingDamagesNothing) {
  Gui gui;
  const auto paint = [] { backdrop(premultiplied(73, 56, 28, 77)); };
  EXPECT_TRUE(damage_between(gui, paint, paint).empty());
}

TEST(Damage, AGlowThatPulsesDamagesItsSquareOnly) {
  Gui gui;
  const auto rects = damage_between(
      gui, [] { backdrop(premultiplied(73, 56, 28, 77)); }, [] { backdrop(premultiplied(74, 57, 28, 78)); });
  ASSERT_EQ(rects.size(), 1u);
  // Rounds outwards to whole pixels: across, 330.875 becomes 330 and 405.125 becomes 406; down,
  // 37.875 becomes 37 and 112.125 becomes 113. The casts cut towards zero, which is downwards for
  // these positive values.
  const int left = static_cast<int>(glow_centre.x - glow_radius);
  const int top = static_cast<int>(glow_centre.y - glow_radius);
  const int right = static_cast<int>(glow_centre.x + glow_radius) + 1;
  const int bottom = static_cast<int>(glow_centre.y + glow_radius) + 1;
  EXPECT_TRUE(covers(rects, left, top, right, bottom));
  // No more than the square and its edge margin: the gradients under it
  // did not change.
  const int side = 2 * static_cast<int>(glow_radius) + 6;
  // The side is 2 * 37 + 6 = 80 against a square of 76 pixels, which leaves about two pixels of
  // margin at each edge.
  EXPECT_LE(rects[0].area(), side * side);
}

TEST(Damage, AMovedShapeDamagesWhereItWasAndWhereItIs) {
  Gui gui;
  const auto at = [](float x) {
    return [x] {
      ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x, 300), ImVec2(x + 20, 320), IM_COL32_WHITE);
    };
  };
  const auto rects = damage_between(gui, at(100), at(500));
  EXPECT_TRUE(covers(rects, 100, 300, 120, 320));
  EXPECT_TRUE(covers(rects, 500, 300, 520, 320));
  // Two places far apart stay two rectangles, not the band between them.
  EXPECT_EQ(rects.size(), 2u);
  // The limit is 1352, or two squares of 20 pixels that each grow by three on every side. A single
  // band from 100 to 520 would take at least 420 * 20 = 8400.
  EXPECT_LT(area_of(rects), 2 * 26 * 26);
}

TEST(Damage, NewTextDamagesItsRegionOnly) {
  Gui gui;
  const Colour glow_colour = premultiplied(73, 56, 28, 77);
  const auto rects = damage_between(
      gui, [&] { backdrop(glow_colour, "Checking"); },
      [&] { backdrop(glow_colour, "Downloading build b2... 45%"); });
  ASSERT_FALSE(rects.empty());
  // Every glyph of the new text (the only vertices inside the child).
  const testing::Box text = testing::box_of(gui.vertices(), [](const testing::Vertex& v) {
    // The vertices are those of the second frame. The panel's corners, 570, 186 and 920, 582, fall
    // outside this box, so its fill does not stretch the measured text.
    return testing::inside(v.pos, ImVec2(590, 206), ImVec2(900, 562));
  });
  ASSERT_GT(text.count, 0);
  EXPECT_TRUE(covered(rects, static_cast<int>(text.left), static_cast<int>(text.top),
                      static_cast<int>(std::ceil(text.right)), static_cast<int>(std::ceil(text.bottom))));
  for (const PixelRect& r : rects) {
    // Within the child region: neither the header nor the body gradient.
    EXPECT_GE(r.left, 589);
    EXPECT_GE(r.top, 205);
    EXPECT_LE(r.right, 901);
    EXPECT_LE(r.bottom, 563);
  }
}

TEST(Damage, ANewSizeDamagesEverything) {
  Gui gui;
  const auto paint = [] { backdrop(premultiplied(73, 56, 28, 77)); };
  gui.frame(paint);
  const DrawnFrame kept = keep(*ImGui::GetDrawData());
  ImGui::GetIO().DisplaySize = ImVec2(1000, 700);
  gui.frame(paint);
  const auto rects = damage(kept, *ImGui::GetDrawData());
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0], (PixelRect{0, 0, 1000, 700}));
}

TEST(Damage, ATooltipDamagesWhereItIsShownAndWhereItWas) {
  Gui gui;
  const auto paint = [] { backdrop(premultiplied(73, 56, 28, 77)); };
  const auto with_tooltip = [&] {
    paint();
    ImGui::SetTooltip("a tooltip");
  };
  gui.frame(paint);
  const DrawnFrame without = keep(*ImGui::GetDrawData());
  // A tooltip window stays hidden in the frame that creates it.
  gui.frame(with_tooltip);
  gui.frame(with_tooltip);
  const DrawnFrame with = keep(*ImGui::GetDrawData());
  ASSERT_EQ(with.lists.size(), without.lists.size() + 1);
  // The tooltip is drawn above the page, so its list is the last one. The reference is good only
  // until the next frame; shown copies the bounds and is still valid after it.
  const ImDrawList& tooltip = *ImGui::GetDrawData()->CmdLists[ImGui::GetDrawData()->CmdListsCount - 1];
  testing::Box shown;
  for (const ImDrawVert& v : tooltip.VtxBuffer) shown.add(v.pos);
  ASSERT_GT(shown.count, 0);

  const auto came = damage(without, *ImGui::GetDrawData());
  EXPECT_TRUE(covered(came, static_cast<int>(shown.left), static_cast<int>(shown.top),
                      static_cast<int>(std::ceil(shown.right)), static_cast<int>(std::ceil(shown.bottom))));
  // The page under it did not change: far less than the window.
  EXPECT_LT(area_of(came), 960 * 640 / 10);

  // Nothing drawn in this frame is new, yet the place the tooltip left must be reported, which
  // only the kept frame can reveal.
  gui.frame(paint);
  const auto went = damage(with, *ImGui::GetDrawData());
  EXPECT_TRUE(covered(went, static_cast<int>(shown.left), static_cast<int>(shown.top),
                      static_cast<int>(std::ceil(shown.right)), static_cast<int>(std::ceil(shown.bottom))));
  EXPECT_LT(area_of(went), 960 * 640 / 10);
}

TEST(Damage, AFrameKeptOverAnotherHoldsOnlyItsOwnDrawing) {
  Gui gui;
  const auto paint = [] { backdrop(premultiplied(73, 56, 28, 77)); };
  const auto with_tooltip = [&] {
    paint();
    ImGui::SetTooltip("a tooltip");
  };
  gui.frame(with_tooltip);
  gui.frame(with_tooltip);
  DrawnFrame kept = keep(*ImGui::GetDrawData());
  const std::size_t lists_with_tooltip = kept.lists.size();
  gui.frame(paint);
  // Kept over the frame with one list more, then compared with the same
  // frame through a scratch that still holds an earlier list's commands.
  keep(kept, *ImGui::GetDrawData());
  // Keeping over a longer frame must drop the surplus list. Left behind, it would look like a
  // tooltip that has just gone and bring damage.
  ASSERT_EQ(kept.lists.size() + 1, lists_with_tooltip);
  DrawnFrame::Command stale;
  stale.callback = true;
  // These seven entries are callbacks, which the drawing itself does not add, so a leftover taken
  // for a real command would not match the kept frame.
  std::vector<DrawnFrame::Command> scratch(7, stale);
  EXPECT_TRUE(damage(kept, *ImGui::GetDrawData(), scratch).empty());
  const DrawnFrame fresh = keep(*ImGui::GetDrawData());
  ASSERT_EQ(fresh.lists.size(), kept.lists.size());
  for (std::size_t i = 0; i < fresh.lists.size(); ++i) {
    EXPECT_EQ(fresh.lists[i].commands.size(), kept.lists[i].commands.size());
    EXPECT_EQ(fresh.lists[i].vertices.size(), kept.lists[i].vertices.size());
    EXPECT_EQ(fresh.lists[i].indices.size(), kept.lists[i].indices.size());
  }
}

TEST(Damage, ScatteredChangesAreMergedIntoAFewRectanglesThatCoverThemAll) {
  Gui gui;
  const auto dots = [](ImU32 col) {
    return [col] {
      for (int i = 0; i < 9; ++i) {
        // Dot i starts at 20 + 100i, 20 + 60i, so the last one is at 820, 500. No two share a row
        // or a column of pixels, and only their colour differs between the frames.
        const float x = 20.0f + 100.0f * static_cast<float>(i);
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x, 20.0f + 60.0f * static_cast<float>(i)),
                                                  ImVec2(x + 10, 30.0f + 60.0f * static_cast<float>(i)), col);
      }
    };
  };
  const auto rects = damage_between(gui, dots(IM_COL32(255, 0, 0, 255)), dots(IM_COL32(0, 255, 0, 255)));
  EXPECT_LE(static_cast<int>(rects.size()), max_damage_rects);
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(covers(rects, 20 + 100 * i, 20 + 60 * i, 30 + 100 * i, 30 + 60 * i));
  }
  for (std::size_t i = 0; i < rects.size(); ++i) {
    for (std::size_t j = i + 1; j < rects.size(); ++j) {
      // The comparisons are strict, so touching is not apart: a rectangle that ends at 30 and
      // another that starts at 30 in both directions fail here, just as overlapping ones do.
      const bool apart = rects[i].right < rects[j].left || rects[j].right < rects[i].left ||
                         rects[i].bottom < rects[j].top || rects[j].bottom < rects[i].top;
      EXPECT_TRUE(apart) << "rectangles " << i << " and " << j << " overlap";
    }
  }
}

}  // namespace
}  // namespace tovik_window::ui
