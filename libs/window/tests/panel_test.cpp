#include "window/panel.hpp"

#include <cmath>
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
const Rect play_rect{ImVec2(590, 506), ImVec2(900, 562)};
const Rect row_rect{ImVec2(590, 464), ImVec2(900, 494)};
const ImVec2 play_centre(745, 534);
constexpr int indices_per_glyph = 6;

const editor::Channel channel{.map = "/maps/checkout", .world = "clearing", .pie_wsl = std::nullopt};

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
  const Bar none{};
  const Bar determinate{.fraction = true, .shown = 0.4f};
  const Bar sweep{.indeterminate = true};
  const Case cases[] = {
      {"status alone", false, none, 16, false, std::nullopt, std::nullopt, {{590, 478}, {900, 494}},
       {{590, 206}, {900, 468}}},
      {"with the row", true, none, 16, false, row_rect, std::nullopt, {{590, 436}, {900, 452}},
       {{590, 206}, {900, 426}}},
      {"bar and detail", true, determinate, 16, true, row_rect, Rect{{590, 442}, {900, 452}},
       {{590, 398}, {900, 434}}, {{590, 206}, {900, 388}}},
      {"sweep without row", false, sweep, 32, false, std::nullopt, Rect{{590, 484}, {900, 494}},
       {{590, 444}, {900, 476}}, {{590, 206}, {900, 434}}},
      // At most half of the height above the buttons: (452 - 206) / 2.
      {"text far too long", true, none, 5000, true, row_rect, std::nullopt, {{590, 329}, {900, 452}},
       {{590, 206}, {900, 319}}},
  };
  for (const Case& c : cases) {
    const PanelLayout at = panel_layout(area, c.row, c.bar, c.text_height, c.detail);
    const auto expect = [&](const Rect& got, const Rect& want, const char* part) {
      EXPECT_FLOAT_EQ(got.min.x, want.min.x) << c.name << " " << part;
      EXPECT_FLOAT_EQ(got.min.y, want.min.y) << c.name << " " << part;
      EXPECT_FLOAT_EQ(got.max.x, want.max.x) << c.name << " " << part;
      EXPECT_FLOAT_EQ(got.max.y, want.max.y) << c.name << " " << part;
    };
    expect(at.play, play_rect, "play");
    ASSERT_EQ(at.secondary_row.has_value(), c.row_at.has_value()) << c.name;
    if (c.row_at) expect(*at.secondary_row, *c.row_at, "row");
    ASSERT_EQ(at.bar.has_value(), c.bar_at.has_value()) << c.name;
    if (c.bar_at) expect(*at.bar, *c.bar_at, "bar");
    expect(at.status, c.status, "status");
    expect(at.account, c.account, "account");
  }
}

TEST(PanelLayout, AnAreaWithoutHeightGivesTheStatusItsNeed) {
  const Rect broken{ImVec2(590, std::numeric_limits<float>::quiet_NaN()), ImVec2(900, 562)};
  const PanelLayout at = panel_layout(broken, false, Bar{}, 16, false);
  EXPECT_FLOAT_EQ(at.status.min.y, 478);
  EXPECT_FLOAT_EQ(at.status.max.y, 494);
}

TEST(PanelLayout, StatusTextLeavesRoomForThePercentage) {
  EXPECT_FLOAT_EQ(status_text_width(area, Bar{}), 310);
  EXPECT_FLOAT_EQ(status_text_width(area, Bar{.indeterminate = true}), 310);
  EXPECT_FLOAT_EQ(status_text_width(area, Bar{.fraction = true, .shown = 0.5f}), 266);
  EXPECT_FLOAT_EQ(status_text_width(area, Bar{.indeterminate = true, .fraction = true}), 310);
}

TEST(Percentage, RoundsToAWholeNumber) {
  const std::pair<float, const char*> cases[] = {{0.0f, "0%"}, {0.37f, "37%"}, {0.374f, "37%"}, {0.376f, "38%"},
                                                 {0.999f, "100%"}};
  for (const auto& [shown, text] : cases) EXPECT_EQ(percentage(shown), text) << shown;
}

struct State {
  Update update = update::Ready{};
  Account account = account_state::Idle{};
  EditorState editor = editor_state::Idle{};
  bool game = true;
  bool downloaded = true;
  bool editor_channel = false;
};

Launcher launcher_in(const LauncherFolder& folder, const State& s) {
  Launcher launcher = folder.launcher(s.game, s.downloaded);
  launcher.update = s.update;
  launcher.account = s.account;
  launcher.editor = s.editor;
  if (s.editor_channel) launcher.editor_channel = channel;
  return launcher;
}

TEST(PanelRules, WhatIsShownAndWhatMayBePressed) {
  struct Case {
    const char* name;
    State state;
    PanelRules rules;
  };
  const Case cases[] = {
      {"ready", {}, {.play = true, .repair = true}},
      {"ready while signing in", {.account = account_state::SigningIn{}}, {}},
      {"ready while the browser signs in", {.account = account_state::Browser{}}, {}},
      {"ready while the game starts", {.account = account_state::Starting{}}, {}},
      {"ready after a failed sign-in", {.account = account_state::Failed{"no"}}, {.play = true, .repair = true}},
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
      {"editor failed", {.editor = editor_state::Failed{"x"}, .editor_channel = true},
       {.play = true, .repair = true, .editor_shown = true, .editor_enabled = true}},
      {"ready on the folder's own build", {.downloaded = false}, {.play = true}},
      {"editor while checking", {.update = update::Checking{}, .editor_channel = true}, {.editor_shown = true}},
  };
  const LauncherFolder folder;
  for (const Case& c : cases) {
    const PanelRules got = panel_rules(launcher_in(folder, c.state));
    EXPECT_EQ(got.play, c.rules.play) << c.name;
    EXPECT_EQ(got.check_again, c.rules.check_again) << c.name;
    EXPECT_EQ(got.repair, c.rules.repair) << c.name;
    EXPECT_EQ(got.editor_shown, c.rules.editor_shown) << c.name;
    EXPECT_EQ(got.editor_enabled, c.rules.editor_enabled) << c.name;
  }
}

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
  explicit PanelFrame(const State& state = {}) : launcher(launcher_in(folder, state)) {}

  void frame() {
    gui.frame([&] {
      page(PageInputs{.launcher = launcher, .progress = progress, .lockup = nullptr, .lockup_aspect = 0.0f, .now = now});
    });
    now += std::chrono::milliseconds(16);
  }
  void frames(int count) {
    for (int i = 0; i < count; ++i) frame();
  }
  void click(ImVec2 at) {
    for (const bool down : {false, true, false}) {
      gui.mouse(at, down);
      frame();
    }
  }
  void hover(ImVec2 at) {
    gui.mouse(at, false);
    frames(3);
  }

  const std::vector<Vertex>& vertices() const { return gui.vertices(); }
  const std::string& text() const { return gui.text(); }
  bool says(std::string_view key) const { return text().find(tovik_launcher::text(key)) != std::string::npos; }

  // Index uses of visible vertices in `colour` inside the rectangle.
  int count(ImU32 colour, const Rect& within = area) const {
    int n = 0;
    for (const Vertex& v : vertices()) {
      if (v.col == colour && testing::shown(v) && testing::inside(v.pos, within.min, within.max)) ++n;
    }
    return n;
  }
  int glyphs(ImU32 colour, const Rect& within = area) const { return count(colour, within) / indices_per_glyph; }
  Box box_of(ImU32 colour, const Rect& within = area) const {
    return testing::box_of(vertices(), [&](const Vertex& v) {
      return v.col == colour && testing::shown(v) && testing::inside(v.pos, within.min, within.max);
    });
  }
  // The secondary buttons' fills, left to right: one rectangle each.
  std::vector<Box> buttons() const {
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

bool gold_play(const PanelFrame& p) {
  return p.box_of(rgba(0xf2d980), play_rect).top == 506 && p.count(rgba(0xc9a452), play_rect) > 0 &&
         p.glyphs(rgba(0x1a1408), play_rect) == 4;
}
bool grey_play(const PanelFrame& p) {
  return p.box_of(rgba(0x4a4434), play_rect).top == 506 && p.count(rgba(0x3e392e), play_rect) > 0 &&
         p.glyphs(rgba(0x7b745f), play_rect) == 4 && p.count(rgba(0xf2d980), play_rect) == 0;
}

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
      {"editor failed", {.editor = editor_state::Failed{"gone"}, .editor_channel = true}, true, 2, coral, false},
  };
  for (const Case& c : cases) {
    PanelFrame p(c.state);
    p.frames(2);
    EXPECT_EQ(gold_play(p), c.play) << c.name;
    EXPECT_EQ(grey_play(p), !c.play) << c.name;
    EXPECT_EQ(p.buttons().size(), static_cast<std::size_t>(c.buttons)) << c.name;
    const std::string status = p.launcher.status();
    EXPECT_NE(p.text().find(status), std::string::npos) << c.name << ": " << status;
    const ImU32 other = c.status_colour == light ? coral : light;
    EXPECT_GT(p.glyphs(c.status_colour), 0) << c.name;
    EXPECT_EQ(p.glyphs(other), 0) << c.name;
    EXPECT_EQ(p.count(rgba(0x070908)) > 0, c.bar) << c.name;
  }
}

TEST(Panel, PlayGlowsAndCallsPlayOnAClick) {
  PanelFrame p;
  p.launcher.sign_in.token = "remembered";
  p.hover(play_centre);
  EXPECT_EQ(p.gui.cursor(), ImGuiMouseCursor_Hand);
  // Hovered, the top turns lighter; the glow reaches 6 points past the button.
  const Box lit = p.box_of(rgba(0xffe9a0), play_rect);
  EXPECT_EQ(lit.top, 506);
  EXPECT_EQ(lit.bottom, 506);
  const Box outer = testing::box_of(p.vertices(), [](const Vertex& v) {
    return testing::hue_of(v.col) == testing::hue_of(rgba(0xffbb66)) && testing::alpha_of(v.col) == 15;
  });
  EXPECT_EQ(outer.left, 584);
  EXPECT_EQ(outer.top, 500);
  EXPECT_EQ(outer.right, 906);
  EXPECT_EQ(outer.bottom, 568);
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
  // Forced through the gate's only way round: an idle account the button
  // still sees as busy in this frame.
  p.click(play_centre);
  EXPECT_TRUE(std::holds_alternative<account_state::SigningIn>(p.launcher.account));
  EXPECT_FALSE(p.launcher.signing_in.has_value()) << "no sign-in was started";
}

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
    // The folder's own build: no Repair, so PLAY is the panel's only button
    // and the first arrow key lands on it.
    PanelFrame p({.account = c.account, .downloaded = false});
    p.launcher.sign_in.token = "remembered";
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    constexpr int up = 1;
    constexpr int space = 2;
    io.KeyMap[ImGuiKey_UpArrow] = up;
    io.KeyMap[ImGuiKey_Space] = space;
    p.frames(2);
    for (const int key : {up, space}) {
      p.gui.key(key, true);
      p.frame();
      p.gui.key(key, false);
      p.frames(2);
    }
    EXPECT_EQ(p.launcher.signing_in.has_value(), c.plays) << c.name;
  }
}

}  // namespace
}  // namespace tovik_window::ui
