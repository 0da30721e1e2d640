/*
 * Checks the launcher's page from its geometry up to what a click in the footer changes on disk.
 * layout, glow_colour and installed_build_label are called directly with numbers worked out by
 * hand. The rest draws whole frames through PageFrame and finds a shape by its exact colour or
 * texture, then compares the bounding box of the matching vertices. Where two shapes share a
 * colour, a search range keeps them apart, so moving a shape may mean moving the ranges too. The
 * footer tests send mouse states over several frames and then look at the launcher, the marker
 * file and the folder's lines.
 */
#include "window/page.hpp"
#include "window/page_layout.hpp"

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher-choice/folder.hpp"
#include "launcher/tests/fixture.hpp"
#include "window/tests/gui.hpp"

namespace tovik_window::ui {
namespace {

using testing::Box;
using testing::Gui;
using testing::rgba;
using testing::Vertex;
using tovik_launcher::Launcher;
using tovik_launcher::testing::LauncherFolder;
namespace update = tovik_launcher::update;

// At a width of 320 this ratio gives a height of 320 * 135 / 640 = 67.5, which is the 41.25 to
// 108.75 expected in the layout test.
constexpr float wordmark_aspect = 640.0f / 135.0f;
// Nothing here dereferences it. The value just marks the wordmark's vertices so that they can be
// picked out of the frame.
const ImTextureID wordmark_texture = reinterpret_cast<ImTextureID>(std::uintptr_t{0x1234});

void expect_rect(const Rect& r, float left, float top, float right, float bottom, const std::string& what) {
  EXPECT_FLOAT_EQ(r.min.x, left) << what;
  EXPECT_FLOAT_EQ(r.min.y, top) << what;
  EXPECT_FLOAT_EQ(r.max.x, right) << what;
  EXPECT_FLOAT_EQ(r.max.y, bottom) << what;
}

// The count is asserted first because the edges of a box without vertices say nothing. The
// assertion leaves just this helper, so the calling test goes on with its next check. A tolerance
// of 0 asks for exact positions.
void expect_box(const Box& b, float left, float top, float right, float bottom, float tolerance,
                const std::string& what) {
  ASSERT_GT(b.count, 0) << what;
  EXPECT_NEAR(b.left, left, tolerance) << what;
  EXPECT_NEAR(b.top, top, tolerance) << what;
  EXPECT_NEAR(b.right, right, tolerance) << what;
  EXPECT_NEAR(b.bottom, bottom, tolerance) << what;
}

// The numbers hang together: the panel box is 350 wide and ends 40 before the right edge, at 920,
// so it starts at 570, and a gap of 40 ends the notes at 530. The outline lies 4 outside the box
// and the area 20 inside it. The wordmark is centred on (480, 75), the middle of the header, and
// the glow's radius is 0.55 of its height, 67.5 * 0.55 = 37.125.
TEST(PageLayout, AtTheStartingSize) {
  const PageLayout at = layout(ImVec2(0, 0), ImVec2(960, 640), wordmark_aspect);
  ASSERT_TRUE(at.wordmark.has_value());
  expect_rect(*at.wordmark, 320, 41.25f, 640, 108.75f, "wordmark");
  EXPECT_FLOAT_EQ(at.glow_centre.x, 368);
  EXPECT_FLOAT_EQ(at.glow_centre.y, 75);
  EXPECT_FLOAT_EQ(at.glow_radius, 37.125f);
  expect_rect(at.header, 0, 0, 960, 150, "header");
  expect_rect(at.body, 0, 150, 960, 640, "body");
  expect_rect(at.notes, 40, 186, 530, 582, "notes");
  expect_rect(at.panel_box, 570, 186, 920, 582, "panel box");
  expect_rect(at.panel_outline, 566, 182, 924, 586, "panel outline");
  expect_rect(at.panel_area, 590, 206, 900, 562, "panel area");
  expect_rect(at.footer, 40, 600, 920, 628, "footer");
}

TEST(PageLayout, FollowsTheWindowsSizeAndPlace) {
  struct Case {
    ImVec2 min;
    ImVec2 max;
    Rect notes;
    Rect panel_box;
  };
  // The panel box is 350 wide in every row, so the width of the window goes to the notes: 410 at
  // 880 and 930 at 1400. Both end 58 above the window's bottom edge. The last row has the starting
  // size moved by (10, 20), and each edge moves with it.
  const Case cases[] = {
      // The smallest window: the panel keeps its width, the notes give way.
      {{0, 0}, {880, 600}, {{40, 186}, {450, 542}}, {{490, 186}, {840, 542}}},
      {{0, 0}, {1400, 900}, {{40, 186}, {970, 842}}, {{1010, 186}, {1360, 842}}},
      {{10, 20}, {970, 660}, {{50, 206}, {540, 602}}, {{580, 206}, {930, 602}}},
  };
  for (const Case& c : cases) {
    const PageLayout at = layout(c.min, c.max, wordmark_aspect);
    const std::string what = std::to_string(c.max.x) + "x" + std::to_string(c.max.y);
    expect_rect(at.notes, c.notes.min.x, c.notes.min.y, c.notes.max.x, c.notes.max.y, what + " notes");
    expect_rect(at.panel_box, c.panel_box.min.x, c.panel_box.min.y, c.panel_box.max.x, c.panel_box.max.y,
                what + " panel box");
    EXPECT_FLOAT_EQ(at.panel_box.min.x - at.notes.max.x, 40.0f) << what;
  }
}

TEST(PageLayout, AWordmarkWithoutSizeHasNoPlace) {
  // NaN is listed because it compares false with everything, so a test for zero or less would let
  // it through into the positions.
  for (const float aspect :
       {std::numeric_limits<float>::quiet_NaN(), 0.0f, -2.0f, std::numeric_limits<float>::infinity()}) {
    EXPECT_FALSE(layout(ImVec2(0, 0), ImVec2(960, 640), aspect).wordmark.has_value()) << aspect;
  }
}

TEST(GlowColour, PulsesAroundThirtyPercent) {
  // sin at its peak and trough: k is 0.309 and 0.291 of #f2b85c.
  const float peak = 1.0f / (4.0f * 1.3f);
  const float trough = 3.0f / (4.0f * 1.3f);
  // 0.309 times (242, 184, 92, 255) is (74.8, 56.9, 28.4, 78.8), rounded to the values here. The
  // trough's 0.291 gives 70, 54, 27 and 74 in the same way.
  EXPECT_EQ(glow_colour(peak), premultiplied(75, 57, 28, 79));
  EXPECT_EQ(glow_colour(trough), premultiplied(70, 54, 27, 74));
  // The step does not divide the period evenly, so the samples fall on many different phases of
  // the pulse.
  for (float t = 0.0f; t < 3.0f; t += 0.037f) {
    const Colour c = glow_colour(t);
    EXPECT_GE(c.a, 74.0f) << t;
    EXPECT_LE(c.a, 79.0f) << t;
    EXPECT_EQ(c, glow_colour(t + 1.0f / 1.3f)) << t;
  }
}

TEST(InstalledBuild, LabelIsUpperCased) {
  EXPECT_EQ(installed_build_label("2025.1-rc2"), "INSTALLED BUILD 2025.1-RC2");
}

// One frame of the page at `size` for a fresh launcher.
class PageFrame {
 public:
  explicit PageFrame(ImVec2 size = ImVec2(960, 640), float aspect = wordmark_aspect)
      : gui_(size), aspect_(aspect) {}

  // The launcher and its progress are read afresh on each call, so a test can change them between
  // frames. The time moves on after drawing: the first frame shows the starting moment and each
  // later one is 16 ms further.
  void frame() {
    gui_.frame([&] {
      page(PageInputs{.launcher = launcher,
                      .progress = progress,
                      .lockup = wordmark_texture,
                      .lockup_aspect = aspect_,
                      .now = now});
    });
    now += std::chrono::milliseconds(16);
  }
  // Presses and releases the mouse at `at` over three frames.
  void click(ImVec2 at) {
    // The first frame brings the pointer to the place with the button up, so the item is hovered
    // before the press. ImGui's buttons act on the release, which needs the third frame. The
    // pointer stays there afterwards.
    for (const bool down : {false, true, false}) {
      gui_.mouse(at, down);
      frame();
    }
  }

  // Holds the mouse down at `at` for two frames.
  void hold(ImVec2 at) {
    gui_.mouse(at, true);
    frame();
    frame();
  }

  const std::vector<Vertex>& vertices() const { return gui_.vertices(); }
  // The default range is wide enough to mean the whole frame. Pass a narrower one when another
  // shape has the same colour.
  Box box_of(ImU32 colour, ImVec2 within_min = {-1e6f, -1e6f}, ImVec2 within_max = {1e6f, 1e6f}) const {
    return testing::box_of(vertices(), [&](const Vertex& v) {
      return v.col == colour && testing::inside(v.pos, within_min, within_max);
    });
  }

  // Comes before launcher because launcher's initialiser calls it.
  LauncherFolder folder;
  Launcher launcher = folder.launcher();
  Progress progress;
  tovik_launcher::Clock::time_point now = LauncherFolder::start;

 private:
  Gui gui_;
  float aspect_;
};

TEST(Page, BackdropAndHeaderBand) {
  PageFrame page;
  page.frame();
  // A gradient has vertices at its corners alone, so each colour gives a flat box with equal top
  // and bottom. The header's lower colour is also the body's upper one, and both sets of vertices
  // lie at y 150 without a visible seam.
  expect_box(page.box_of(rgba(0x1d2c27)), 0, 0, 960, 0, 0.0f, "header top");
  expect_box(page.box_of(rgba(0x0e1210)), 0, 150, 960, 150, 0.0f, "header bottom and body top");
  expect_box(page.box_of(rgba(0x090c0a)), 0, 640, 960, 640, 0.0f, "body bottom");
}

TEST(Page, RulesAndTheirGoldEnds) {
  PageFrame page;
  page.frame();
  expect_box(page.box_of(rgba(0x9e7d3d), {0, 150}, {960, 170}), 40, 160, 920, 161, 0.0f, "upper rule");
  expect_box(page.box_of(rgba(0x5e4a26), {0, 150}, {960, 170}), 40, 164, 920, 165, 0.0f, "lower rule");
  // The ends are marks 7 points across, centred on (40, 162) and (920, 162). The range stops at y
  // 170 to leave out the panel's corner marks, which have the same colour and begin at 178.5.
  expect_box(page.box_of(rgba(0xf2d980), {0, 150}, {100, 170}), 36.5f, 158.5f, 43.5f, 165.5f, 0.0f,
             "left end");
  expect_box(page.box_of(rgba(0xf2d980), {860, 150}, {960, 170}), 916.5f, 158.5f, 923.5f, 165.5f, 0.0f,
             "right end");
}

TEST(Page, PanelBoxOutlineAndCorners) {
  struct Case {
    ImVec2 size;
    float box_left;
    float box_right;
    float box_bottom;
  };
  for (const Case& c : {Case{{960, 640}, 570, 920, 582}, Case{{880, 600}, 490, 840, 542}}) {
    PageFrame page(c.size);
    page.launcher.update = update::Ready{};  // no progress bar, whose end marks are bronze too
    page.frame();
    const std::string what = std::to_string(c.size.x);
    expect_box(page.box_of(rgba(0x121815)), c.box_left, 186, c.box_right, c.box_bottom, 0.0f, what + " fill");
    // Borders lie just inside their edges.
    const ImVec2 lower(0, 175);
    // The search starts at y 175 because the two rules under the header, between 160 and 165, use
    // the same colours as this border and the outline.
    expect_box(page.box_of(rgba(0x9e7d3d), lower, c.size), c.box_left, 186, c.box_right, c.box_bottom, 0.0f,
               what + " border");
    // Between the border and the panel area (PLAY's gradient ends in
    // bronze inside the area).
    const Box inside_border = testing::box_of(page.vertices(), [&](const Vertex& v) {
      // A border one point wide has its vertices on the edge and one point inside it. Going in by
      // 1.5 passes both, so a bronze vertex found beyond that means a thicker border.
      const bool in_box = testing::inside(v.pos, ImVec2(c.box_left + 1.5f, 187.5f),
                                          ImVec2(c.box_right - 1.5f, c.box_bottom - 1.5f));
      const bool in_area =
          testing::inside(v.pos, ImVec2(c.box_left + 20, 206), ImVec2(c.box_right - 20, c.box_bottom - 20));
      return v.col == rgba(0x9e7d3d) && in_box && !in_area;
    });
    EXPECT_EQ(inside_border.count, 0) << what << " border is one point wide";
    expect_box(page.box_of(rgba(0x5e4a26), lower, c.size), c.box_left - 4, 182, c.box_right + 4,
               c.box_bottom + 4, 0.0f, what + " outline");
    const ImVec2 corners[] = {{c.box_left - 4, 182},
                              {c.box_right + 4, 182},
                              {c.box_left - 4, c.box_bottom + 4},
                              {c.box_right + 4, c.box_bottom + 4}};
    for (const ImVec2& corner : corners) {
      // Each mark is 7 points across and centred on a corner of the outline, not of the box. The
      // range of 5 points to each side holds one whole mark and no other.
      expect_box(
          page.box_of(rgba(0xf2d980), ImVec2(corner.x - 5, corner.y - 5), ImVec2(corner.x + 5, corner.y + 5)),
          corner.x - 3.5f, corner.y - 3.5f, corner.x + 3.5f, corner.y + 3.5f, 0.0f, what + " corner");
    }
  }
}

// The glow's fan: its centre vertex, then its rim.
std::vector<Vertex> glow_fan(const std::vector<Vertex>& vertices, ImVec2 centre) {
  // Gathering starts at a visible vertex exactly on the centre, and earlier vertices are passed
  // over. After that a vertex is kept if it is more than a point away and has the centre's hue.
  // The result is empty when no glow was drawn, which the test without a wordmark relies on.
  std::vector<Vertex> fan;
  for (const Vertex& v : vertices) {
    const bool at_centre = v.pos.x == centre.x && v.pos.y == centre.y && testing::alpha_of(v.col) > 0;
    if (at_centre || (!fan.empty() && std::hypot(v.pos.x - centre.x, v.pos.y - centre.y) > 1.0f &&
                      testing::hue_of(v.col) == testing::hue_of(fan.front().col))) {
      fan.push_back(v);
    }
  }
  return fan;
}

TEST(Page, WordmarkAndAGlowThatNeverDarkens) {
  PageFrame page;
  page.frame();
  const Box wordmark =
      testing::box_of(page.vertices(), [](const Vertex& v) { return v.texture == wordmark_texture; });
  expect_box(wordmark, 320, 41.25f, 640, 108.75f, 0.0f, "wordmark");

  const std::vector<Vertex> fan = glow_fan(page.vertices(), ImVec2(368, 75));
  // Has to stop the test, because front() on an empty vector is undefined.
  ASSERT_FALSE(fan.empty());
  // About 30 % of #f2b85c, premultiplied: straight, the hue itself.
  const ImU32 centre = fan.front().col;
  // The tolerance covers the rounding of the premultiplied channels: at the trough 54 * 255 / 74
  // gives 186 where the hue has 184.
  EXPECT_NEAR(static_cast<int>((centre >> IM_COL32_R_SHIFT) & 0xff), 0xf2, 3);
  EXPECT_NEAR(static_cast<int>((centre >> IM_COL32_G_SHIFT) & 0xff), 0xb8, 3);
  EXPECT_NEAR(static_cast<int>((centre >> IM_COL32_B_SHIFT) & 0xff), 0x5c, 3);
  EXPECT_GE(testing::alpha_of(fan.front().col), 74u);
  EXPECT_LE(testing::alpha_of(fan.front().col), 79u);
  // Every rim vertex carries the centre's hue (the fan is gathered by it).
  int rim = 0;
  for (const Vertex& v : fan) {
    // The centre is gathered along with the rim and is skipped here by its alpha; the rim has
    // faded to zero.
    if (testing::alpha_of(v.col) != 0) continue;
    ++rim;
    EXPECT_NEAR(std::hypot(v.pos.x - 368, v.pos.y - 75), 37.125f, 1e-3);
  }
  // At least, not exactly, since a rim vertex shared by neighbouring triangles may be listed more
  // than once.
  EXPECT_GE(rim, 32);
}

TEST(Page, AWordmarkWithoutSizeDrawsNeitherItNorItsGlow) {
  PageFrame page(ImVec2(960, 640), std::numeric_limits<float>::quiet_NaN());
  page.frame();
  for (const Vertex& v : page.vertices()) {
    EXPECT_NE(v.texture, wordmark_texture);
    // A NaN aspect that got into any calculation of a place would show up as a NaN position
    // somewhere in the frame.
    EXPECT_FALSE(std::isnan(v.pos.x) || std::isnan(v.pos.y));
  }
  EXPECT_TRUE(glow_fan(page.vertices(), ImVec2(368, 75)).empty());
  EXPECT_GT(page.box_of(rgba(0x121815)).count, 0) << "the rest is painted";
}

TEST(Page, PanelAreaShowsTheProgressOfADownload) {
  const ImVec2 area_min(590, 206);
  const ImVec2 area_max(900, 562);
  PageFrame page;
  page.launcher.update = update::Ready{};
  page.frame();
  EXPECT_EQ(page.box_of(rgba(0x070908), area_min, area_max).count, 0) << "no bar when nothing runs";

  page.launcher.update = update::Downloading{"b2", 50, 100};
  // The bar eases towards its value, so it needs time: 60 frames of 16 ms are 0.96 s on the page's
  // clock.
  for (int i = 0; i < 60; ++i) page.frame();
  const Box track = page.box_of(rgba(0x070908), area_min, area_max);
  ASSERT_GT(track.count, 0);
  EXPECT_NEAR(track.left, 595, 1.0f);
  EXPECT_NEAR(track.right, 895, 1.0f);
  // Compared by hue, so the alpha of the fill does not matter. Half of the 300-point track puts
  // its right end at 595 + 150 = 745.
  const Box fill = testing::box_of(page.vertices(), [&](const Vertex& v) {
    return testing::hue_of(v.col) == testing::hue_of(rgba(0xe8893a)) &&
           testing::inside(v.pos, area_min, area_max);
  });
  EXPECT_NEAR(fill.right, 595 + 300 * 0.5f, 1.0f);
  // Exact equality: the easing has to land on 50 / 100 and not just come near it.
  EXPECT_EQ(page.progress.eased.shown, 0.5f);
}

TEST(Page, InstalledBuildSitsAtTheRightEndOfTheFooter) {
  PageFrame page;
  page.frame();
  // The range starts at x 700 to take in the right end of the footer and leave the check box with
  // its label out. The label must then end within 10 points of the footer's edge at 920.
  const Box label = page.box_of(rgba(0xa39e8f), ImVec2(700, 600), ImVec2(960, 640));
  ASSERT_GT(label.count, 0);
  EXPECT_LE(label.right, 920.0f);
  EXPECT_GT(label.right, 910.0f);
  EXPECT_GT(label.top, 600.0f);
  EXPECT_LT(label.bottom, 628.0f);
}

// The check box sits at the left end of the footer strip, centred in it.
const ImVec2 check_box(50, 614);

TEST(Footer, TogglingTheCheckBoxSwitchesCrashReports) {
  PageFrame page;
  // The file's existence is the setting: present means that crash reports are off. The test
  // therefore follows the file together with the launcher's own flag.
  const std::filesystem::path marker =
      page.folder.game() / tovik_launcher_choice::folder::crash_reports_off_file;
  page.click(check_box);
  EXPECT_FALSE(page.launcher.crash_reports_on);
  EXPECT_TRUE(std::filesystem::is_regular_file(marker));

  page.click(check_box);
  EXPECT_TRUE(page.launcher.crash_reports_on);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(page.launcher.notice.has_value());
  // A successful switch leaves neither a notice for the user nor a line in the folder.
  EXPECT_TRUE(page.folder.lines().empty());
}

TEST(Footer, TheCheckBoxTakesTheGoldBorderWhenHoveredOrPressed) {
  PageFrame page;
  const ImU32 gold = rgba(0xf2d980);
  // The box at the footer's left end, not its label.
  const ImVec2 box_min(40, 600);
  const ImVec2 box_max(70, 628);
  // No mouse state has been sent yet, so this frame shows the box at rest.
  page.frame();
  EXPECT_EQ(page.box_of(gold, box_min, box_max).count, 0) << "idle: bronze";
  page.click(check_box);  // leaves the pointer on it, let go
  page.frame();
  EXPECT_GT(page.box_of(gold, box_min, box_max).count, 0) << "hovered";
  // Two frames with the button down, so the second one is drawn with the press already registered.
  page.hold(check_box);
  EXPECT_GT(page.box_of(gold, box_min, box_max).count, 0) << "pressed";
}

TEST(Footer, ASettingThatCannotBeSavedStaysAndSaysSo) {
  PageFrame page;
  // A folder (not empty) where the marker should be: it cannot be written.
  std::filesystem::create_directories(page.folder.game() /
                                      tovik_launcher_choice::folder::crash_reports_off_file / "inside");
  page.click(check_box);
  // The flag keeps its old value when the file cannot be written, so the check box goes on showing
  // what is really stored.
  EXPECT_TRUE(page.launcher.crash_reports_on);
  ASSERT_TRUE(page.launcher.notice.has_value());
  EXPECT_TRUE(page.launcher.notice->starts_with("The crash report setting couldn't be saved ("))
      << *page.launcher.notice;
  const std::vector<std::string> lines = page.folder.lines();
  // Stops the test unless there is exactly one line, so lines[0] below exists and a failure
  // reported twice is noticed.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("crash report switch: ")) << lines[0];
}

}  // namespace
}  // namespace tovik_window::ui
