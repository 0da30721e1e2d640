/*
 * Checks the window's panel twice over: as plain values from its layout and rule functions, and as
 * drawn shapes and text after the whole page has run in a headless toolkit window. The drawing
 * tests build a launcher in a chosen state, run a few frames, and then read the result from vertex
 * colours and positions, because the toolkit keeps no widgets to ask. Input takes the same route:
 * mouse or key state is set, frames run, and the launcher's own fields show whether a control
 * acted. Geometry and colours are therefore written out as exact numbers, and a change to the
 * panel's look has to be made here too.
 */
#include "window/panel.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/tests/fixture.hpp"
#include "launcher/words.hpp"
#include "window/page.hpp"
#include "window/tests/gui.hpp"

namespace tovik_window::ui {
namespace {

using testing::Box;
using testing::Gui;
using testing::rgba;
using testing::Vertex;
using tovik_launcher::Account;
using tovik_launcher::EditorState;
using tovik_launcher::Launcher;
using tovik_launcher::Update;
using tovik_launcher::testing::LauncherFolder;
namespace update = tovik_launcher::update;
namespace account_state = tovik_launcher::account_state;
namespace editor_state = tovik_launcher::editor_state;
namespace editor = tovik_launcher::editor;

// The panel area and its parts in a 960 x 640 window.
const Rect area{ImVec2(590, 206), ImVec2(900, 562)};
// PLAY fills the bottom 56 points of the area, 562 - 56 = 506, whatever else is shown. The row of
// secondary buttons is 30 high and ends 12 above it, at 494.
const Rect play_rect{ImVec2(590, 506), ImVec2(900, 562)};
const Rect row_rect{ImVec2(590, 464), ImVec2(900, 494)};
const ImVec2 play_centre(745, 534);
// The toolkit draws a letter as one quad of two triangles, so a letter uses six indices. Spaces
// draw nothing and don't count.
constexpr int indices_per_glyph = 6;

// Stands for an editor channel that loaded. The launcher's field can also hold a string, the
// reason why loading failed, which has a test of its own below.
const editor::Channel channel{.map = "/maps/checkout", .world = "clearing", .pie_wsl = std::nullopt};

// The parts stack upwards from PLAY. In "bar and detail" the row starts at 464, so the floor is
// 464 - 12 = 452; the bar is 10 high and starts at 442; the status ends 8 above it at 434 and
// needs 16 for its text and 20 for the detail line, so it starts at 398; the account part ends 10
// above that, at 388. Without a row the floor is 506 - 12 = 494.
TEST(PanelLayout, FromTheBottomUp) {
  struct Case {
    const char* name;
    bool row;
    Bar bar;
    float text_height;
    bool detail;
    std::optional<Rect> row_at;
    std::optional<Rect> bar_at;
    Rect status;
    Rect account;
  };
  // The three kinds of bar the layout meets: none, one with a known fraction, and a sweep without
  // one. Both visible kinds take the same height.
  const Bar none{};
  const Bar determinate{.fraction = true, .shown = 0.4f};
  const Bar sweep{.indeterminate = true};
  const Case cases[] = {
      {"status alone",
       false,
       none,
       16,
       false,
       std::nullopt,
       std::nullopt,
       {{590, 478}, {900, 494}},
       {{590, 206}, {900, 468}}},
      {"with the row",
       true,
       none,
       16,
       false,
       row_rect,
       std::nullopt,
       {{590, 436}, {900, 452}},
       {{590, 206}, {900, 426}}},
      {"bar and detail",
       true,
       determinate,
       16,
       true,
       row_rect,
       Rect{{590, 442}, {900, 452}},
       {{590, 398}, {900, 434}},
       {{590, 206}, {900, 388}}},
      {"sweep without row",
       false,
       sweep,
       32,
       false,
       std::nullopt,
       Rect{{590, 484}, {900, 494}},
       {{590, 444}, {900, 476}},
       {{590, 206}, {900, 434}}},
      // At most half of the height above the buttons: (452 - 206) / 2.
      {"text far too long",
       true,
       none,
       5000,
       true,
       row_rect,
       std::nullopt,
       {{590, 329}, {900, 452}},
       {{590, 206}, {900, 319}}},
  };
  for (const Case& c : cases) {
    const PanelLayout at = panel_layout(area, c.row, c.bar, c.text_height, c.detail);
    // Compares the four edges one by one, so a failure names the case, the part and the edge that
    // moved.
    const auto expect = [&](const Rect& got, const Rect& want, const char* part) {
      EXPECT_FLOAT_EQ(got.min.x, want.min.x) << c.name << " " << part;
      EXPECT_FLOAT_EQ(got.min.y, want.min.y) << c.name << " " << part;
      EXPECT_FLOAT_EQ(got.max.x, want.max.x) << c.name << " " << part;
      EXPECT_FLOAT_EQ(got.max.y, want.max.y) << c.name << " " << part;
    };
    expect(at.play, play_rect, "play");
    // Presence is asserted before the values are compared, because the next line dereferences both
    // optionals once the wanted one is set.
    ASSERT_EQ(at.secondary_row.has_value(), c.row_at.has_value()) << c.name;
    if (c.row_at) expect(*at.secondary_row, *c.row_at, "row");
    ASSERT_EQ(at.bar.has_value(), c.bar_at.has_value()) << c.name;
    if (c.bar_at) expect(*at.bar, *c.bar_at, "bar");
    expect(at.status, c.status, "status");
    expect(at.account, c.account, "account");
  }
}

// With a NaN top edge the half-height limit is NaN as well, and comparisons with NaN are false.
// The limit must then give way to the 16 points the text needs: 494 - 16 = 478. A limit applied
// the other way round would spread NaN into the status rectangle.
TEST(PanelLayout, AnAreaWithoutHeightGivesTheStatusItsNeed) {
  const Rect broken{ImVec2(590, std::numeric_limits<float>::quiet_NaN()), ImVec2(900, 562)};
  const PanelLayout at = panel_layout(broken, false, Bar{}, 16, false);
  EXPECT_FLOAT_EQ(at.status.min.y, 478);
  EXPECT_FLOAT_EQ(at.status.max.y, 494);
}

// The percentage takes 44 of the 310 points, which leaves 266. It is shown only for a bar with a
// fraction that isn't a sweep; when both flags are set, the sweep wins and the text keeps the full
// width.
TEST(PanelLayout, StatusTextLeavesRoomForThePercentage) {
  EXPECT_FLOAT_EQ(status_text_width(area, Bar{}), 310);
  EXPECT_FLOAT_EQ(status_text_width(area, Bar{.indeterminate = true}), 310);
  EXPECT_FLOAT_EQ(status_text_width(area, Bar{.fraction = true, .shown = 0.5f}), 266);
  EXPECT_FLOAT_EQ(status_text_width(area, Bar{.indeterminate = true, .fraction = true}), 310);
}

// The values on both sides of 37.5 fix the rounding to the nearest whole. 0.999 gives "100%", so
// the text can reach 100% shortly before the work is complete.
TEST(Percentage, RoundsToAWholeNumber) {
  const std::pair<float, const char*> cases[] = {
      {0.0f, "0%"}, {0.37f, "37%"}, {0.374f, "37%"}, {0.376f, "38%"}, {0.999f, "100%"}};
  for (const auto& [shown, text] : cases) EXPECT_EQ(percentage(shown), text) << shown;
}

// What a case changes about the launcher. The defaults describe a launcher at rest with a
// downloaded build, so a case names only what differs. Designated initialisers must follow the
// order of these fields.
struct State {
  Update update = update::Ready{};
  Account account = account_state::Idle{};
  EditorState editor = editor_state::Idle{};
  bool game = true;
  bool downloaded = true;
  bool editor_channel = false;
};

// The folder makes the launcher first, and the states are written over it afterwards, so the case
// decides them and not the launcher's own start. The editor channel is left as the folder made it
// unless the case asks for one.
Launcher launcher_in(const LauncherFolder& folder, const State& s) {
  Launcher launcher = folder.launcher(s.game, s.downloaded);
  launcher.update = s.update;
  launcher.account = s.account;
  launcher.editor = s.editor;
  if (s.editor_channel) launcher.editor_channel = channel;
  return launcher;
}

// The rules come from the update, account and editor states together. A busy account turns off
// PLAY and REPAIR but leaves CHECK AGAIN, as "offline while signing in" shows. REPAIR also needs
// the game to be there and to be a downloaded build. An editor that is open or downloading
// disables only its own button.
TEST(PanelRules, WhatIsShownAndWhatMayBePressed) {
  struct Case {
    const char* name;
    State state;
    PanelRules rules;
  };
  // A rule that a case leaves out is expected to be false, so {} means that nothing may be pressed
  // and no editor button is shown.
  const Case cases[] = {
      {"ready", {}, {.play = true, .repair = true}},
      {"ready while signing in", {.account = account_state::SigningIn{}}, {}},
      {"ready while the browser signs in", {.account = account_state::Browser{}}, {}},
      {"ready while the game starts", {.account = account_state::Starting{}}, {}},
      {"ready after a failed sign-in",
       {.account = account_state::Failed{"no"}},
       {.play = true, .repair = true}},
      {"failed", {.update = update::Failed{"x"}}, {.check_again = true, .repair = true}},
      {"failed on the folder's own build",
       {.update = update::Failed{"x"}, .downloaded = false},
       {.check_again = true}},
      {"failed without the game", {.update = update::Failed{"x"}, .game = false}, {.check_again = true}},
      {"offline", {.update = update::Offline{}}, {.play = true, .check_again = true, .repair = true}},
      {"paused", {.update = update::Paused{}}, {.play = true, .check_again = true, .repair = true}},
      {"repair failed",
       {.update = update::RepairFailed{"x"}},
       {.play = true, .check_again = true, .repair = true}},
      {"offline while signing in",
       {.update = update::Offline{}, .account = account_state::SigningIn{}},
       {.check_again = true}},
      {"refused", {.update = update::Refused{"b2"}}, {.play = true, .repair = true}},
      {"repaired", {.update = update::Repaired{1}}, {.play = true, .repair = true}},
      {"checking", {.update = update::Checking{}}, {}},
      {"downloading", {.update = update::Downloading{"b2", 1, 2}}, {}},
      {"new launcher", {.update = update::NewLauncher{"https://example.org/l"}}, {}},
      {"editor channel, ready",
       {.editor_channel = true},
       {.play = true, .repair = true, .editor_shown = true, .editor_enabled = true}},
      {"editor open",
       {.editor = editor_state::Open{"map"}, .editor_channel = true},
       {.play = true, .repair = true, .editor_shown = true}},
      {"editor downloading",
       {.editor = editor_state::Downloading{1, 2}, .editor_channel = true},
       {.play = true, .repair = true, .editor_shown = true}},
      {"editor failed",
       {.editor = editor_state::Failed{"x"}, .editor_channel = true},
       {.play = true, .repair = true, .editor_shown = true, .editor_enabled = true}},
      {"ready on the folder's own build", {.downloaded = false}, {.play = true}},
      {"editor while checking",
       {.update = update::Checking{}, .editor_channel = true},
       {.editor_shown = true}},
  };
  const LauncherFolder folder;
  for (const Case& c : cases) {
    const PanelRules got = panel_rules(launcher_in(folder, c.state));
    EXPECT_EQ(got.play, c.rules.play) << c.name;
    EXPECT_EQ(got.check_again, c.rules.check_again) << c.name;
    EXPECT_EQ(got.repair, c.rules.repair) << c.name;
    EXPECT_EQ(got.editor_shown, c.rules.editor_shown) << c.name;
    EXPECT_EQ(got.editor_enabled, c.rules.editor_enabled) << c.name;
    // A disabled World editor always says what it waits for.
    EXPECT_EQ(got.editor_wait.empty(), !got.editor_shown || got.editor_enabled) << c.name;
  }
}

// A string in the channel field is a load error. The button has to stay visible and enabled even
// so, or the player would see no trace of the editor.
TEST(PanelRules, AnEditorChannelThatFailedToLoadStillShowsItsButton) {
  const LauncherFolder folder;
  Launcher launcher = folder.launcher();
  launcher.update = update::Ready{};
  launcher.editor_channel = std::string("editor.json is not valid");
  const PanelRules rules = panel_rules(launcher);
  EXPECT_TRUE(rules.editor_shown);
  EXPECT_TRUE(rules.editor_enabled);
}

// The whole page in a 960 x 640 window, so that the panel sits in its real
// region.
class PanelFrame {
 public:
  // The launcher is built from the folder, so the folder must be declared before it: members are
  // initialised in the order of declaration, not in the order of this list.
  explicit PanelFrame(const State& state = {}) : launcher(launcher_in(folder, state)) {}

  // Runs the page once at the test's own time and then moves the clock on by 16 ms. Animations
  // thus advance by the same step on every run, however fast the machine is.
  void frame() {
    gui.frame([&] {
      page(PageInputs{
          .launcher = launcher, .progress = progress, .lockup = nullptr, .lockup_aspect = 0.0f, .now = now});
    });
    now += std::chrono::milliseconds(16);
  }
  void frames(int count) {
    for (int i = 0; i < count; ++i) frame();
  }
  // Three frames: the pointer arrives, the button goes down, the button comes up. The toolkit sees
  // input once per frame and completes a click on release over the control it was pressed on, so
  // dropping a step could lose the click.
  void click(ImVec2 at) {
    for (const bool down : {false, true, false}) {
      gui.mouse(at, down);
      frame();
    }
  }
  // The pointer rests for three frames, which gives hover effects and hover texts that appear a
  // frame late time to be drawn.
  void hover(ImVec2 at) {
    gui.mouse(at, false);
    frames(3);
  }

  const std::vector<Vertex>& vertices() const { return gui.vertices(); }
  const std::string& text() const { return gui.text(); }
  // Where the panel placed one of its regions in the last frame, as the
  // toolkit holds it: the account card above the status block draws in the
  // same colours, so the status block's tests look only inside its own.
  static Rect region(std::string_view id) {
    // The toolkit names a child window after its parent, a slash, its id, an underscore and a
    // hash. Searching for "/status_" finds the region without knowing the parent's name or the
    // hash. The search goes through the current toolkit context, so a frame must have run first.
    const std::string part = "/" + std::string(id) + "_";
    for (const ImGuiWindow* w : GImGui->Windows) {
      if (std::string_view(w->Name).find(part) != std::string_view::npos) {
        return Rect{w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)};
      }
    }
    // A missing region fails the test but doesn't stop it; the empty rectangle then makes the
    // checks that follow fail too.
    ADD_FAILURE() << "no region " << id;
    return Rect{};
  }
  // Takes a text key, not the text itself, so the tests hold when the wording changes.
  bool says(std::string_view key) const {
    return text().find(tovik_launcher::text(key)) != std::string::npos;
  }

  // Index uses of visible vertices in `colour` inside the rectangle.
  int count(ImU32 colour, const Rect& within = area) const {
    // The colour is compared whole, alpha included, so the faded edge that smoothing adds to a
    // shape in the same hue isn't counted.
    int n = 0;
    for (const Vertex& v : vertices()) {
      if (v.col == colour && testing::shown(v) && testing::inside(v.pos, within.min, within.max)) ++n;
    }
    return n;
  }
  // Right only where letters alone use the colour; a line or fill in the same colour would add to
  // the number. The division rounds down, so a letter partly outside the rectangle can be lost.
  int glyphs(ImU32 colour, const Rect& within = area) const {
    return count(colour, within) / indices_per_glyph;
  }
  Box box_of(ImU32 colour, const Rect& within = area) const {
    return testing::box_of(vertices(), [&](const Vertex& v) {
      return v.col == colour && testing::shown(v) && testing::inside(v.pos, within.min, within.max);
    });
  }
  // The secondary buttons' fills, left to right: one rectangle each.
  std::vector<Box> buttons() const {
    // Groups the fill's vertices six at a time, which works because each fill is one plain
    // rectangle. The order is the order of drawing. Only the resting fill is looked for: a hovered
    // or pressed button has another colour and isn't found, so tests take the boxes before they
    // move the pointer onto one.
    std::vector<Box> found;
    Box current;
    for (const Vertex& v : vertices()) {
      if (v.col != rgba(0x1f3a34) || !testing::inside(v.pos, row_rect.min, row_rect.max)) continue;
      current.add(v.pos);
      if (current.count == indices_per_glyph) {
        found.push_back(current);
        current = Box{};
      }
    }
    return found;
  }

  LauncherFolder folder;
  Launcher launcher;
  Progress progress;
  tovik_launcher::Clock::time_point now = LauncherFolder::start;
  Gui gui;
};

// PLAY enabled and at rest: light gold starts at its top edge, darker gold is present, and the
// four letters are dark. Under the pointer the top has a lighter colour, so this isn't the check
// for a hovered button.
bool gold_play(const PanelFrame& p) {
  return p.box_of(rgba(0xf2d980), play_rect).top == 506 && p.count(rgba(0xc9a452), play_rect) > 0 &&
         p.glyphs(rgba(0x1a1408), play_rect) == 4;
}
// The same shape in greys. The last condition rules out a gold button with grey drawn over it.
bool grey_play(const PanelFrame& p) {
  return p.box_of(rgba(0x4a4434), play_rect).top == 506 && p.count(rgba(0x3e392e), play_rect) > 0 &&
         p.glyphs(rgba(0x7b745f), play_rect) == 4 && p.count(rgba(0xf2d980), play_rect) == 0;
}

TEST(Panel, ALongStatusWrapsBesideItsScrollBar) {
  // A restart that failed in a deep launcher folder: the status block
  // takes half the panel and scrolls.
  std::string folder = "/home/player";
  while (folder.size() < 400) folder += "/a folder of games";
  const std::string status =
      "The update is ready, but " + folder +
      "/tovik-launcher.exe didn't start: No such file or directory (os error 2). Start "
      "the launcher again.";
  // Three frames, because the toolkit learns the height of the content in one frame and can only
  // make room for a scroll bar in a later one.
  PanelFrame p({.update = update::Failed{status}});
  p.frames(3);
  const Rect region = PanelFrame::region("status");
  int seen = 0;
  int cut = 0;
  float clip_right = region.max.x;
  // Looks at the coral letters up to 100 points past the region's right edge, so that text running
  // out of it is seen and not ignored. A vertex further right than its own clip edge belongs to a
  // letter that is cut off; half a point is allowed for rounding.
  for (const Vertex& v : p.vertices()) {
    if (v.col != rgba(0xe58a6a) ||
        !testing::inside(v.pos, region.min, ImVec2(region.max.x + 100, region.max.y)))
      continue;
    if (v.pos.y < v.clip.y || v.pos.y > v.clip.w) continue;  // a line scrolled out of sight
    clip_right = v.clip.z;
    ++seen;
    if (v.pos.x > v.clip.z + 0.5f) ++cut;
  }
  ASSERT_GT(seen, 0);
  // A scroll bar takes its width from the clip rectangle. Without one, the check for cut letters
  // would prove nothing about wrapping beside it.
  EXPECT_LT(clip_right, region.max.x) << "the region has no scroll bar";
  EXPECT_EQ(cut, 0) << "letters cut at the scroll bar";
}

TEST(Panel, SecondaryButtonsLightUpWhenHoveredOrPressed) {
  PanelFrame p({.update = update::Failed{"x"}});
  p.frames(2);
  // The boxes are measured while both buttons are at rest, since the lit fill has a different
  // colour.
  const std::vector<Box> idle = p.buttons();
  ASSERT_EQ(idle.size(), 2u) << "CHECK AGAIN and REPAIR";
  const Rect first{ImVec2(idle[0].left, idle[0].top), ImVec2(idle[0].right, idle[0].bottom)};
  const Rect second{ImVec2(idle[1].left, idle[1].top), ImVec2(idle[1].right, idle[1].bottom)};
  const ImVec2 centre((first.min.x + first.max.x) / 2.0f, (first.min.y + first.max.y) / 2.0f);
  EXPECT_EQ(p.count(rgba(0xf2d980), first), 0);

  struct Step {
    const char* name;
    bool down;
  };
  // The second step keeps the mouse where it is and holds it down without releasing it. The click
  // is never completed, so both buttons are still there to be measured.
  for (const Step step : {Step{"hovered", false}, Step{"pressed", true}}) {
    SCOPED_TRACE(step.name);
    p.gui.mouse(centre, step.down);
    p.frames(2);
    EXPECT_GT(p.count(rgba(0x30594f), first), 0) << "the lit fill";
    EXPECT_GT(p.count(rgba(0xf2d980), first), 0) << "the gold border";
    EXPECT_EQ(p.count(rgba(0x9e7d3d), first), 0) << "no bronze border left";
    // The other button stays idle.
    EXPECT_EQ(p.count(rgba(0xf2d980), second), 0);
    EXPECT_GT(p.count(rgba(0x9e7d3d), second), 0);
  }
}

// The page from the keyboard: the focus ring's box after each key, in the
// toolkit's focus colour.
class Keys {
 public:
  // Free slots in the toolkit's key array; the constructor maps its named keys to them. The
  // numbers only have to differ from each other.
  static constexpr int tab = 1, down = 2, up = 3, enter = 4, space = 5;

  // Needs a living PanelFrame, because the input settings and the style belong to the toolkit
  // context that its Gui brings. The frame is kept by reference and must outlive this object.
  explicit Keys(PanelFrame& p) : p_(p) {
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.KeyMap[ImGuiKey_Tab] = tab;
    io.KeyMap[ImGuiKey_DownArrow] = down;
    io.KeyMap[ImGuiKey_UpArrow] = up;
    io.KeyMap[ImGuiKey_Enter] = enter;
    io.KeyMap[ImGuiKey_Space] = space;
    // A colour nothing else on the page has (the toolkit's own is also its
    // check mark's).
    ImGui::GetStyle().Colors[ImGuiCol_NavHighlight] = ImVec4(1.0f, 0.0f, 1.0f, 1.0f);
    // The pointer goes outside the window, so a control that lights up does so because of the
    // keyboard.
    p_.gui.mouse(ImVec2(-100, -100), false);
    p_.frames(2);
  }
  // The key is down for one frame, with Shift only during that frame. Two more frames follow,
  // because the toolkit settles a move of the focus after the frame that asked for it and the ring
  // is drawn later still.
  void press(int key, bool shift = false) {
    ImGui::GetIO().KeyShift = shift;
    p_.gui.key(key, true);
    p_.frame();
    p_.gui.key(key, false);
    ImGui::GetIO().KeyShift = false;
    p_.frames(2);
  }
  // Where the focus shows; empty when it shows nowhere.
  Box ring() const {
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_NavHighlight);
    return testing::box_of(p_.vertices(), [&](const Vertex& v) { return v.col == colour; });
  }
  // An empty box contains nothing, so a focus that isn't shown counts as being on no control.
  static bool around(const Box& ring, ImVec2 p) {
    return ring.count > 0 && ring.left < p.x && p.x < ring.right && ring.top < p.y && p.y < ring.bottom;
  }

 private:
  PanelFrame& p_;
};

ImVec2 centre(const Box& b) { return ImVec2((b.left + b.right) / 2.0f, (b.top + b.bottom) / 2.0f); }

// Offline is used because it enables PLAY, CHECK AGAIN and REPAIR at once, so Tab has every button
// of the panel to visit except the editor's.
TEST(Keyboard, TabGoesRoundEveryControlWithItsFocusShown) {
  PanelFrame p({.update = update::Offline{}});
  Keys keys(p);
  const std::vector<Box> row = p.buttons();
  ASSERT_EQ(row.size(), 2u) << "CHECK AGAIN and REPAIR";
  std::vector<Box> rings;
  // Collects one ring per stop until Tab is back at the first one. The limit of 30 ends the test
  // if the focus gets stuck in a part of the page.
  for (int i = 0; i < 30; ++i) {
    keys.press(Keys::tab);
    const Box ring = keys.ring();
    ASSERT_GT(ring.count, 0) << "no focus shown after Tab " << i + 1;
    // The repeated first stop isn't stored. After the loop the focus is on the first stop and
    // rings.back() is the last one, which is where Shift+Tab has to lead.
    if (!rings.empty() && Keys::around(rings.front(), centre(ring))) break;
    rings.push_back(ring);
  }
  ASSERT_LT(rings.size(), 30u) << "Tab never came round";
  const auto visited = [&](ImVec2 at) {
    return std::ranges::any_of(rings, [&](const Box& r) { return Keys::around(r, at); });
  };
  EXPECT_TRUE(visited(play_centre)) << "PLAY";
  EXPECT_TRUE(visited(centre(row[0]))) << "CHECK AGAIN";
  EXPECT_TRUE(visited(centre(row[1]))) << "REPAIR";
  // The window is 640 high and the panel ends at 562, so a ring that starts below 590 can only be
  // in the footer.
  EXPECT_TRUE(std::ranges::any_of(rings, [](const Box& r) { return r.top > 590; }))
      << "the footer's check box";

  // Shift+Tab goes back the same way.
  keys.press(Keys::tab, true);
  EXPECT_TRUE(Keys::around(rings.back(), centre(keys.ring())));

  // Enter presses the focused control, as Space does.
  for (int i = 0; i < 30 && !Keys::around(keys.ring(), centre(row[0])); ++i) keys.press(Keys::tab);
  ASSERT_TRUE(Keys::around(keys.ring(), centre(row[0])));
  keys.press(Keys::enter);
  EXPECT_TRUE(std::holds_alternative<update::Checking>(p.launcher.update));
}

// Tab first comes to PLAY, which lights as under the pointer.
void tab_to_play(PanelFrame& p, Keys& keys) {
  // The limit keeps a missing stop from looping for ever. A fatal assertion leaves only this
  // function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
  for (int i = 0; i < 30 && !Keys::around(keys.ring(), play_centre); ++i) keys.press(Keys::tab);
  ASSERT_TRUE(Keys::around(keys.ring(), play_centre)) << "the keyboard never reached PLAY";
  ASSERT_GT(p.count(rgba(0xffe9a0), play_rect), 0);
}

TEST(Keyboard, ArrowsGoIntoTheFooterAndOutAgain) {
  PanelFrame p({.update = update::Offline{}});
  Keys keys(p);
  ASSERT_NO_FATAL_FAILURE(tab_to_play(p, keys));
  keys.press(Keys::down);
  EXPECT_GT(keys.ring().top, 590) << "the footer's check box";
  keys.press(Keys::up);
  const Box ring = keys.ring();
  // Going up may end with a visible ring above the footer, or on PLAY with its lit top as the only
  // sign. Both count as having left the footer.
  EXPECT_TRUE(ring.count > 0 ? ring.bottom < 590 : p.count(rgba(0xffe9a0), play_rect) > 0)
      << "still in the footer";
}

TEST(Keyboard, ArrowsShowTheFocusOnASecondaryButton) {
  PanelFrame p({.update = update::Offline{}});
  Keys keys(p);
  const std::vector<Box> row = p.buttons();
  ASSERT_EQ(row.size(), 2u);
  ASSERT_NO_FATAL_FAILURE(tab_to_play(p, keys));
  // The row lies directly above PLAY. Which of its two buttons the toolkit picks is left open, so
  // either is accepted.
  keys.press(Keys::up);
  const Box ring = keys.ring();
  ASSERT_GT(ring.count, 0) << "no focus shown on the row";
  EXPECT_TRUE(Keys::around(ring, centre(row[0])) || Keys::around(ring, centre(row[1])));
  // Lit as under the pointer: the gold border.
  EXPECT_GT(p.count(rgba(0xf2d980), row_rect), 0);
}

// Ties the rules to what is drawn. The button count follows from the state: ready has REPAIR
// alone, offline adds CHECK AGAIN, and an editor channel adds the editor's button, which is drawn
// and counted even when disabled.
TEST(Panel, EachStateShowsItsButtonsStatusAndBar) {
  struct Case {
    const char* name;
    State state;
    bool play;
    int buttons;
    ImU32 status_colour;
    bool bar;
  };
  const ImU32 light = rgba(0xebe6d9);
  const ImU32 coral = rgba(0xe58a6a);
  const Case cases[] = {
      {"ready", {}, true, 1, light, false},
      {"checking", {.update = update::Checking{}}, false, 0, light, true},
      {"downloading", {.update = update::Downloading{"b2", 50, 100}}, false, 0, light, true},
      {"offline", {.update = update::Offline{}}, true, 2, coral, false},
      {"refused", {.update = update::Refused{"b2"}}, true, 1, coral, false},
      {"failed", {.update = update::Failed{"the portal said no"}}, false, 2, coral, false},
      {"new launcher", {.update = update::NewLauncher{"https://example.org/l"}}, false, 0, coral, false},
      {"signing in", {.account = account_state::SigningIn{}}, false, 0, light, false},
      {"game starting", {.account = account_state::Starting{}}, false, 0, light, true},
      {"editor open", {.editor = editor_state::Open{"map"}, .editor_channel = true}, true, 2, light, false},
      {"editor starting", {.editor = editor_state::Starting{}, .editor_channel = true}, true, 2, light, true},
      {"editor failed",
       {.editor = editor_state::Failed{"gone"}, .editor_channel = true},
       true,
       2,
       coral,
       false},
  };
  for (const Case& c : cases) {
    PanelFrame p(c.state);
    p.frames(2);
    EXPECT_EQ(gold_play(p), c.play) << c.name;
    EXPECT_EQ(grey_play(p), !c.play) << c.name;
    EXPECT_EQ(p.buttons().size(), static_cast<std::size_t>(c.buttons)) << c.name;
    const std::string status = p.launcher.status();
    EXPECT_NE(p.text().find(status), std::string::npos) << c.name << ": " << status;
    // The other colour must be absent from the whole panel, account card included. A failed
    // sign-in writes coral in that card, so it would not fit beside a light status in this table.
    const ImU32 other = c.status_colour == light ? coral : light;
    EXPECT_GT(p.glyphs(c.status_colour), 0) << c.name;
    EXPECT_EQ(p.glyphs(other), 0) << c.name;
    // This near-black is used only to tell whether a bar is drawn, so any amount of it will do.
    EXPECT_EQ(p.count(rgba(0x070908)) > 0, c.bar) << c.name;
  }
}

// The saved token is set before the click, and pressing PLAY must then move the account straight
// to SigningIn.
TEST(Panel, PlayGlowsAndCallsPlayOnAClick) {
  PanelFrame p;
  p.launcher.sign_in.token = "remembered";
  p.hover(play_centre);
  EXPECT_EQ(p.gui.cursor(), ImGuiMouseCursor_Hand);
  // Hovered, the top turns lighter; the glow reaches 6 points past the button.
  const Box lit = p.box_of(rgba(0xffe9a0), play_rect);
  // Top and bottom are both 506: the lighter colour sits only on the vertices of the upper edge,
  // and the button shades off below it.
  EXPECT_EQ(lit.top, 506);
  EXPECT_EQ(lit.bottom, 506);
  // Hue is compared without alpha, and alpha 15 then picks the part of the glow to measure. Six
  // points on each side of the button give 590 - 6 = 584, 506 - 6 = 500, 900 + 6 = 906 and 562 + 6
  // = 568.
  const Box outer = testing::box_of(p.vertices(), [](const Vertex& v) {
    return testing::hue_of(v.col) == testing::hue_of(rgba(0xffbb66)) && testing::alpha_of(v.col) == 15;
  });
  EXPECT_EQ(outer.left, 584);
  EXPECT_EQ(outer.top, 500);
  EXPECT_EQ(outer.right, 906);
  EXPECT_EQ(outer.bottom, 568);
  // The outline lies one point outside the button, and so outside the panel area; the search needs
  // a larger rectangle or it would miss three of its sides.
  const Box outline = p.box_of(rgba(0x3b2e14), Rect{{500, 400}, {1000, 640}});
  EXPECT_EQ(outline.left, 589);
  EXPECT_EQ(outline.top, 505);
  EXPECT_EQ(outline.right, 901);
  EXPECT_EQ(outline.bottom, 563);

  p.click(play_centre);
  EXPECT_TRUE(std::holds_alternative<account_state::SigningIn>(p.launcher.account));
}

TEST(Panel, DisabledPlayIgnoresClicksAndShowsNoHand) {
  PanelFrame p({.account = account_state::SigningIn{}});
  p.launcher.sign_in.token = "remembered";
  p.hover(play_centre);
  EXPECT_NE(p.gui.cursor(), ImGuiMouseCursor_Hand);
  EXPECT_TRUE(grey_play(p));
  p.click(play_centre);
  EXPECT_TRUE(std::holds_alternative<account_state::SigningIn>(p.launcher.account));
  // The account was in SigningIn before the click, so that state alone can't show that nothing
  // happened. Only an unset signing_in proves that PLAY didn't run.
  EXPECT_FALSE(p.launcher.signing_in.has_value()) << "no sign-in was started";
}

// The sign-in that PLAY starts is the witness here. A failed sign-in counts as enabled, so the
// player can try again from the keyboard.
TEST(Panel, PlayTakesTheKeyboardOnlyWhenEnabled) {
  struct Case {
    const char* name;
    Account account;
    bool plays;
  };
  const Case cases[] = {
      {"enabled", account_state::Idle{}, true},
      {"enabled after a failed sign-in", account_state::Failed{"x"}, true},
      {"disabled while the game starts", account_state::Starting{}, false},
  };
  for (const Case& c : cases) {
    // The folder's own build: no Repair. The first arrow key brings the
    // keyboard to PLAY and moves it on from there: to the right of PLAY, at
    // the window's edge, there is nothing to move to (the account card's
    // links lie above it, the footer's switch below).
    PanelFrame p({.account = c.account, .downloaded = false});
    p.launcher.sign_in.token = "remembered";
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    constexpr int right = 1;
    constexpr int space = 2;
    io.KeyMap[ImGuiKey_RightArrow] = right;
    io.KeyMap[ImGuiKey_Space] = space;
    p.frames(2);
    // The arrow gives PLAY the focus and Space then presses it. Each key is released, and two
    // frames pass, before the next one, or the second key would arrive before the focus has
    // settled.
    for (const int key : {right, space}) {
      p.gui.key(key, true);
      p.frame();
      p.gui.key(key, false);
      p.frames(2);
    }
    EXPECT_EQ(p.launcher.signing_in.has_value(), c.plays) << c.name;
  }
}

ImVec2 centre_of(const Box& b) { return ImVec2((b.left + b.right) / 2.0f, (b.top + b.bottom) / 2.0f); }

TEST(Panel, SecondaryButtonsReadInCapitalsAndActWhenPressed) {
  struct Case {
    const char* name;
    State state;
    // Letters without spaces: "CHECK AGAIN" gives 10, "REPAIR" 6 and "WORLD EDITOR" 11. The
    // numbers identify the buttons and also show that the labels are neither cut nor doubled.
    std::vector<int> label_glyphs;  // left to right
    std::vector<bool> enabled;
    std::size_t pressed;
    std::function<bool(const Launcher&)> acted;
  };
  const Case cases[] = {
      {"check again",
       {.update = update::Offline{}},
       {10, 6},
       {true, true},
       0,
       [](const Launcher& l) { return std::holds_alternative<update::Checking>(l.update) && l.checking; }},
      {"repair",
       {.update = update::Offline{}},
       {10, 6},
       {true, true},
       1,
       [](const Launcher& l) { return std::holds_alternative<update::Repairing>(l.update) && l.repairing; }},
      {"world editor",
       {.editor_channel = true},
       {6, 11},
       {true, true},
       1,
       [](const Launcher& l) { return !std::holds_alternative<editor_state::Idle>(l.editor); }},
      {"world editor while it is open",
       {.editor = editor_state::Open{"map"}, .editor_channel = true},
       {6, 11},
       {true, false},
       1,
       [](const Launcher& l) { return !std::holds_alternative<editor_state::Open>(l.editor); }},
  };
  for (const Case& c : cases) {
    PanelFrame p(c.state);
    p.frames(2);
    const std::vector<Box> buttons = p.buttons();
    ASSERT_EQ(buttons.size(), c.label_glyphs.size()) << c.name;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      const Box& b = buttons[i];
      EXPECT_EQ(b.top, 464) << c.name;
      EXPECT_EQ(b.bottom, 494) << c.name;
      if (i > 0) {
        EXPECT_GT(b.left, buttons[i - 1].right) << c.name;
      }
      const Rect inside{ImVec2(b.left, b.top), ImVec2(b.right, b.bottom)};
      // A disabled button keeps its fill, which is why buttons() still finds it; only its label
      // and border turn duller.
      const ImU32 text = c.enabled[i] ? rgba(0xf0dda9) : rgba(0xa39e8f);
      const ImU32 border = c.enabled[i] ? rgba(0x9e7d3d) : rgba(0x5e4a26);
      EXPECT_EQ(p.glyphs(text, inside), c.label_glyphs[i]) << c.name << " button " << i;
      EXPECT_GT(p.count(border, inside), 0) << c.name << " button " << i;
    }
    p.click(centre_of(buttons[c.pressed]));
    // The press must act exactly when the button is enabled. For the open editor, "acted" would
    // mean that it left the Open state, so the expected answer is no.
    EXPECT_EQ(c.acted(p.launcher), c.enabled[c.pressed]) << c.name;
  }
}

TEST(Panel, HoverTextsShowOnEnabledAndDisabledButtons) {
  struct Case {
    const char* name;
    State state;
    std::size_t button;
    std::string_view key;
  };
  // Most cases use the folder's own build, which has no REPAIR, so the editor's button is the
  // first in the row. The last three expect the reason for waiting in place of the usual hover
  // text.
  const Case cases[] = {
      {"repair", {.update = update::Failed{"x"}}, 1, "launcher.ui.repair_hover"},
      {"world editor",
       {.downloaded = false, .editor_channel = true},
       0,
       "launcher.ui.open_the_world_editor_on"},
      {"world editor while it is open",
       {.editor = editor_state::Open{"map"}, .downloaded = false, .editor_channel = true},
       0,
       "launcher.launcher.editor_waits_open"},
      {"world editor while checking",
       {.update = update::Checking{}, .downloaded = false, .editor_channel = true},
       0,
       "launcher.launcher.editor_waits_update"},
      {"world editor while signing in",
       {.account = account_state::SigningIn{}, .downloaded = false, .editor_channel = true},
       0,
       "launcher.launcher.editor_waits_account"},
  };
  for (const Case& c : cases) {
    PanelFrame p(c.state);
    p.frames(2);
    // Without this check, a text that is on the page all the time would pass as a hover text.
    EXPECT_FALSE(p.says(c.key)) << c.name << ": not before hovering";
    const std::vector<Box> buttons = p.buttons();
    ASSERT_GT(buttons.size(), c.button) << c.name;
    p.hover(centre_of(buttons[c.button]));
    EXPECT_TRUE(p.says(c.key)) << c.name << ": " << p.text();
  }
}

// Follows a download of 50 out of 100 from its first frame to rest, and then compares it with one
// whose total is unknown.
TEST(Panel, PercentageShowsTheEasedValueBesideANarrowerStatus) {
  // A build name of many words, so the status line wraps.
  std::string build;
  for (int i = 0; i < 30; ++i) build += "word ";
  PanelFrame sized({.update = update::Downloading{build, 50, 100}});
  sized.frame();
  const float eased = sized.progress.eased.shown;
  // After one frame the bar is still on its way to 0.5, and the number must be the value the bar
  // shows, not the real one.
  EXPECT_LT(eased, 0.5f);
  Rect status_area = PanelFrame::region("status");
  // The account card starts at 206, so this makes sure that the region found is the status block;
  // the card also draws in this gold.
  EXPECT_GT(status_area.min.y, 300) << "below the account area";
  EXPECT_EQ(sized.glyphs(rgba(0xf2d980), status_area), static_cast<int>(percentage(eased).size()));
  // 120 frames of 16 ms are 1.92 seconds. The easing has to land on 0.5 exactly by then, not
  // merely come close, as the next check compares for equality.
  sized.frames(120);
  EXPECT_EQ(sized.progress.eased.shown, 0.5f);
  status_area = PanelFrame::region("status");
  const Box shown = sized.box_of(rgba(0xf2d980), status_area);
  EXPECT_EQ(sized.glyphs(rgba(0xf2d980), status_area), 3) << "50%";
  // The percentage is set against the right edge at 900, while the text must stay within 590 + 266
  // = 856.
  EXPECT_NEAR(shown.right, 900, 2.0f);
  const Box text = sized.box_of(rgba(0xebe6d9), status_area);
  EXPECT_LE(text.right, 590 + 266);
  EXPECT_LT(shown.top, text.top + 8) << "level with the first line";
  // The detail line, in grey italics under the status text.
  const std::optional<std::string> detail = sized.launcher.status_detail();
  ASSERT_TRUE(detail.has_value());
  EXPECT_NE(sized.text().find(*detail), std::string::npos) << sized.text();
  // No buttons: the status block ends 18 above the bar's floor at 494.
  const Box grey = sized.box_of(rgba(0xa39e8f), Rect{ImVec2(590, text.top), ImVec2(900, 494)});
  ASSERT_GT(grey.count, 0);
  EXPECT_GT(grey.top, text.bottom - 1);
  EXPECT_LE(grey.bottom, 476);

  // A total of 0 gives no fraction, so the percentage is gone and the lines may run past 856
  // again.
  PanelFrame unsized({.update = update::Downloading{build, 50, 0}});
  unsized.frames(3);
  status_area = PanelFrame::region("status");
  EXPECT_EQ(unsized.count(rgba(0xf2d980), status_area), 0) << "no percentage";
  EXPECT_GT(unsized.box_of(rgba(0xebe6d9), status_area).right, 590 + 266) << "the full width";
}

// The text is cut to the lower half, 452 - 123 = 329, and the account part keeps its space down to
// 319. Its heading must survive with all seven letters. The buttons' labels share the heading's
// colour, so the rectangle stops well above the row.
TEST(Panel, AVeryLongStatusKeepsToHalfTheHeightAndScrolls) {
  std::string failure;
  for (int i = 0; i < 400; ++i) failure += "broken ";
  PanelFrame p({.update = update::Failed{failure}});
  p.frames(2);
  // The row is shown, so the floor is 452 and half of the rest is 123.
  const Box status = p.box_of(rgba(0xe58a6a));
  EXPECT_GE(status.top, 329);
  EXPECT_LE(status.bottom, 452);
  EXPECT_EQ(p.glyphs(rgba(0xf0dda9), Rect{ImVec2(590, 206), ImVec2(900, 319)}), 7) << "ACCOUNT";
}

// Each invalid byte becomes one replacement character, so two bytes give two. The slash after \xfe
// ends the escape; a hexadecimal digit there would be read as part of it.
TEST(Panel, StatusTextsThatAreNotUtf8ShowReplacementCharacters) {
  PanelFrame p({.update = update::Failed{"cannot open /games/\xff\xfe/x"}});
  p.frames(2);
  EXPECT_NE(p.text().find("/games/\ufffd\ufffd/x"), std::string::npos) << p.text();
}

TEST(Panel, NewLauncherNoticeOpensItsLinkThroughTheLauncher) {
  const std::string address = "https://example.org/launcher";
  PanelFrame p({.update = update::NewLauncher{address}});
  p.frames(2);
  EXPECT_TRUE(grey_play(p));
  EXPECT_TRUE(p.says("launcher.ui.a_new_launcher_is_needed"));
  EXPECT_NE(p.text().find(address), std::string::npos);
  // The notice's link is the gold under its coral line; the account card's
  // own links sit above it.
  const Rect account = PanelFrame::region("account");
  // The status block is coral in this state too, so the notice is looked for only inside the
  // account region.
  const Box notice = p.box_of(rgba(0xe58a6a), account);
  ASSERT_GT(notice.count, 0);
  const Box link = p.box_of(rgba(0xf2d980), Rect{ImVec2(590, notice.bottom), account.max});
  ASSERT_GT(link.count, 0);
  // The address has 28 characters, so more than 23 grey letters are wanted: enough to show that it
  // is written out, with a little room for letters that can't be counted.
  EXPECT_GT(p.glyphs(rgba(0xa39e8f), Rect{ImVec2(590, link.bottom), account.max}),
            static_cast<int>(address.size()) - 5)
      << "the address below the link";
  // The panel only leaves the address in open_url. Checking that it is empty first shows that the
  // click put it there and that drawing the page did not.
  EXPECT_FALSE(p.launcher.open_url.has_value());
  p.click(centre_of(link));
  EXPECT_EQ(p.launcher.open_url, address);
}

// A saved token decides what the card says, even while the browser signs in. Without one, the
// invitation to press PLAY goes away during a browser sign-in, and neither of the two account
// texts is shown.
TEST(SignInCard, ShowsTheSignInState) {
  struct Case {
    const char* name;
    std::string token;
    Account account;
    std::optional<std::string> notice;
    bool dot;
    std::vector<std::string_view> says;
    std::vector<std::string_view> never;
  };
  const Case cases[] = {
      {"saved token",
       "t",
       account_state::Idle{},
       std::nullopt,
       true,
       {"launcher.web.signed_in_on_this_pc"},
       {"launcher.ui.not_signed_in"}},
      {"saved token while the browser signs in",
       "t",
       account_state::Browser{},
       std::nullopt,
       true,
       {"launcher.web.signed_in_on_this_pc"},
       {"launcher.ui.not_signed_in"}},
      {"not signed in",
       "",
       account_state::Idle{},
       std::nullopt,
       false,
       {"launcher.ui.not_signed_in", "launcher.web.press_play_to_sign_in"},
       {"launcher.web.signed_in_on_this_pc"}},
      {"browser sign-in",
       "",
       account_state::Browser{},
       std::nullopt,
       false,
       {},
       {"launcher.ui.not_signed_in", "launcher.web.press_play_to_sign_in",
        "launcher.web.signed_in_on_this_pc"}},
  };
  for (const Case& c : cases) {
    PanelFrame p({.account = c.account});
    p.launcher.sign_in.token = c.token;
    p.frames(2);
    // This green is the signed-in mark and must appear exactly when there is a token.
    EXPECT_EQ(p.count(rgba(0x8fbf8a)) > 0, c.dot) << c.name;
    EXPECT_NE(p.text().find("ACCOUNT"), std::string::npos) << c.name;
    for (const std::string_view key : c.says) EXPECT_TRUE(p.says(key)) << c.name << " " << key;
    for (const std::string_view key : c.never) EXPECT_FALSE(p.says(key)) << c.name << " " << key;
  }
}

// The two coral lines have about 9 and 16 letters without their spaces, 25 together. More than 20
// can't be reached by either line alone, so both must be in the card.
TEST(SignInCard, NoticeAndFailureInCoral) {
  PanelFrame p({.account = account_state::Failed{"The sign-in broke."}});
  p.launcher.notice = "A notice \xff.";
  p.frames(2);
  EXPECT_NE(p.text().find("A notice \ufffd."), std::string::npos);
  EXPECT_NE(p.text().find("The sign-in broke."), std::string::npos);
  // Both lines are coral, above the status block.
  EXPECT_GT(p.glyphs(rgba(0xe58a6a), Rect{ImVec2(590, 206), ImVec2(900, 400)}), 20);
}

// Draws one item alone in a column 200 wide, without the page, so its offsets can be read from the
// start point (100, 100).
TEST(Item, DiamondThenWrappedText) {
  Gui gui;
  gui.frame([] {
    ImGui::SetCursorScreenPos(ImVec2(100, 100));
    ImGui::BeginChild("column", ImVec2(200, 300));
    item("a bullet line long enough to wrap onto a second line and then a third one", rgb(0x123456));
    ImGui::EndChild();
  });
  const Box diamond =
      testing::box_of(gui.vertices(), [](const Vertex& v) { return v.col == rgba(0x9e7d3d); });
  // Corners (cx − 1, y + 7), (cx + 2, y + 10), (cx − 1, y + 13), (cx − 4, y + 10) with cx = 106.
  EXPECT_NEAR(diamond.left, 102, 1.0f);
  EXPECT_NEAR(diamond.right, 108, 1.0f);
  EXPECT_NEAR(diamond.top, 107, 1.0f);
  EXPECT_NEAR(diamond.bottom, 113, 1.0f);
  // The text starts right of the diamond, at 112 or beyond, and its first line is level with the
  // start point. A bottom more than two font heights down shows that the lines wrap inside the
  // column.
  const Box text = testing::box_of(gui.vertices(), [](const Vertex& v) { return v.col == rgba(0x123456); });
  EXPECT_GE(text.left, 112);
  EXPECT_NEAR(text.top, 100, 2.0f);
  EXPECT_GT(text.bottom, 100 + 2 * ImGui::GetFontSize()) << "wrapped";
}

}  // namespace
}  // namespace tovik_window::ui
