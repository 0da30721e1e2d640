/*
 * Checks the launcher's progress bar in two halves: how the launcher's state becomes a Bar, and
 * how a Bar becomes vertices. The ProgressStep tests set the state by hand and call progress_step
 * with made-up times, so nothing waits on a real clock. The easing lives in a Progress that the
 * caller keeps, so a test of movement must pass the same one, with a rising time, to successive
 * calls. The ProgressBar tests skip the launcher: they paint a hand-made Bar into a test window
 * and find its parts again by colour and position.
 */
#include "window/progress.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/tests/fixture.hpp"
#include "window/paint.hpp"
#include "window/tests/gui.hpp"

namespace tovik_window::ui {
namespace {

using namespace std::chrono_literals;
using tovik_launcher::Account;
using tovik_launcher::EditorState;
using tovik_launcher::Launcher;
using tovik_launcher::Update;
using tovik_launcher::testing::LauncherFolder;
namespace update = tovik_launcher::update;
namespace account_state = tovik_launcher::account_state;
namespace editor_state = tovik_launcher::editor_state;

// The time between two steps. Thirty steps span 29 of these, 464 ms from first to last.
constexpr auto frame = 16ms;

// The three launcher states the bar is chosen from. Account and editor default to idle, so a case
// names only what it needs.
struct State {
  Update update;
  Account account = account_state::Idle{};
  EditorState editor = editor_state::Idle{};
};

void put(Launcher& launcher, const State& state) {
  launcher.update = state.update;
  launcher.account = state.account;
  launcher.editor = state.editor;
}

// Takes one step from a fresh Progress in each state and checks both the Bar returned and what the
// Progress remembers.
TEST(ProgressStep, WhatTheBarShowsForEachState) {
  struct Case {
    const char* name;
    State state;
    bool indeterminate;
    // The fraction eased towards, or nullopt where the bar keeps no easing at all. That is not the
    // same as 0: "checking" is indeterminate yet has a fraction of 0, while "game starting" is
    // indeterminate with none.
    std::optional<float> fraction;
  };
  // Fractions are done over total: 3 of 4 gives 0.75. A total of 0 means the size is unknown, so
  // the bar is indeterminate and its target is 0. Counts past the total stop at 1, as 150 of 100
  // does. A busy editor wins over the update: 3 of 10 from the editor gives 0.3 although the
  // repair stands at 9 of 10.
  const Case cases[] = {
      {"checking", {update::Checking{}}, true, 0.0f},
      {"download of unknown size", {update::Downloading{"b2", 0, 0}}, true, 0.0f},
      {"download half done", {update::Downloading{"b2", 50, 100}}, false, 0.5f},
      {"download counts past the total", {update::Downloading{"b2", 150, 100}}, false, 1.0f},
      {"restarting", {update::Restarting{"b2"}}, false, 1.0f},
      {"repair checking", {update::Repairing{true, 3, 4}}, false, 0.75f},
      {"repair downloading", {update::Repairing{false, 1, 4}}, false, 0.25f},
      {"ready", {update::Ready{}}, false, std::nullopt},
      {"failed", {update::Failed{"x"}}, false, std::nullopt},
      {"repaired", {update::Repaired{2}}, false, std::nullopt},
      {"game starting", {update::Ready{}, account_state::Starting{}}, true, std::nullopt},
      {"signing in", {update::Ready{}, account_state::SigningIn{}}, false, std::nullopt},
      {"editor starting", {update::Ready{}, account_state::Idle{}, editor_state::Starting{}}, true, 0.0f},
      {"editor download of unknown size",
       {update::Ready{}, account_state::Idle{}, editor_state::Downloading{0, 0}},
       true,
       0.0f},
      {"editor download over a repair",
       {update::Repairing{false, 9, 10}, account_state::Idle{}, editor_state::Downloading{3, 10}},
       false,
       0.3f},
      {"editor open",
       {update::Ready{}, account_state::Idle{}, editor_state::Open{"map"}},
       false,
       std::nullopt},
  };
  const LauncherFolder folder;
  for (const Case& c : cases) {
    // A new launcher and a new Progress for each case, so no phase or easing carries over from the
    // case before.
    Launcher launcher = folder.launcher();
    put(launcher, c.state);
    Progress progress;
    const Bar bar = progress_step(launcher, progress, LauncherFolder::start);
    EXPECT_EQ(bar.indeterminate, c.indeterminate) << c.name;
    EXPECT_EQ(bar.fraction, c.fraction.has_value()) << c.name;
    EXPECT_EQ(bar.drawn(), c.indeterminate || c.fraction.has_value()) << c.name;
    if (c.fraction) {
      // The target takes the fraction at once, while the shown value waits for time to pass.
      EXPECT_FLOAT_EQ(progress.eased.target, *c.fraction) << c.name;
      EXPECT_EQ(bar.shown, 0.0f) << c.name << ": the first frame of a phase starts at 0";
      EXPECT_EQ(progress.last_step, LauncherFolder::start) << c.name;
      ASSERT_TRUE(progress.phase.has_value()) << c.name;
      // The phase includes which editor state is active, so a change there starts a new phase even
      // if the update stays the same.
      EXPECT_EQ(progress.phase->second, launcher.editor.index()) << c.name;
    } else {
      // Without a fraction the phase and the time of the last step are forgotten, so the next
      // phase can't measure its first step from an old time.
      EXPECT_FALSE(progress.phase.has_value()) << c.name;
      EXPECT_FALSE(progress.last_step.has_value()) << c.name;
    }
  }
}

// Steps the bar once a frame for `frames` frames from `now`; the shown
// values in order.
std::vector<float> run(const Launcher& launcher, Progress& progress, tovik_launcher::Clock::time_point& now,
                       int frames) {
  std::vector<float> shown;
  for (int i = 0; i < frames; ++i) {
    // The value is taken before the time moves on, so the first one belongs to the time passed in.
    // On return `now` is one frame past the last step, and a second run with the same variables
    // carries on without a gap.
    shown.push_back(progress_step(launcher, progress, now).shown);
    now += frame;
  }
  return shown;
}

TEST(ProgressStep, EasesTowardsTheFractionWithoutPassingIt) {
  const LauncherFolder folder;
  Launcher launcher = folder.launcher();
  launcher.update = update::Downloading{"b2", 50, 100};
  Progress progress;
  auto now = LauncherFolder::start;
  // The last of the 40 steps is 39 × 16 = 624 ms after the first, enough for the bar to arrive.
  const std::vector<float> shown = run(launcher, progress, now, 40);
  EXPECT_EQ(shown.front(), 0.0f);
  // Starts at 1 because each value is compared with the one before it.
  for (std::size_t i = 1; i < shown.size(); ++i) {
    // Rising every frame until it arrives, and never beyond.
    if (shown[i - 1] < 0.5f) {
      EXPECT_GT(shown[i], shown[i - 1]) << i;
    }
    EXPECT_LE(shown[i], 0.5f) << i;
  }
  EXPECT_LT(shown[3], 0.5f) << "eased, not jumped";
  // Exactly equal: the easing ends on the target instead of creeping closer for ever.
  EXPECT_EQ(shown.back(), 0.5f);

  // The counts fall back (another download of the same phase): the bar
  // holds where it was.
  launcher.update = update::Downloading{"b2", 10, 100};
  // 10 of 100 would be 0.1, but within one phase the target never falls, so it stays at 0.5 and
  // the bar doesn't slide back.
  const std::vector<float> after = run(launcher, progress, now, 10);
  for (const float v : after) EXPECT_GE(v, shown.back());
  EXPECT_FLOAT_EQ(progress.eased.target, 0.5f);
}

TEST(ProgressStep, ANewPhaseStartsAgainFromZero) {
  const LauncherFolder folder;
  Launcher launcher = folder.launcher();
  launcher.update = update::Downloading{"b2", 90, 100};
  Progress progress;
  auto now = LauncherFolder::start;
  run(launcher, progress, now, 60);
  // The bar must be well along first, or the 0 after the change of phase would prove nothing.
  ASSERT_GT(progress.eased.shown, 0.8f);

  // The target goes from 0.9 to 1. In the same phase the bar would climb on from where it was; as
  // a new phase it drops to 0 first.
  launcher.update = update::Restarting{"b2"};
  const std::vector<float> restart = run(launcher, progress, now, 30);
  EXPECT_EQ(restart.front(), 0.0f);
  // Once the target is 1 the bar moves fast: full within half a second.
  EXPECT_EQ(restart.back(), 1.0f);
}

// A repair checks its files first (the bar reaches the end) and then
// downloads what was damaged: the download eases from 0 on its own.
TEST(ProgressStep, ARepairsDownloadIsItsOwnPhase) {
  const LauncherFolder folder;
  Launcher launcher = folder.launcher();
  launcher.update = update::Repairing{true, 4, 4};
  Progress progress;
  auto now = LauncherFolder::start;
  run(launcher, progress, now, 60);
  ASSERT_EQ(progress.eased.shown, 1.0f);

  // The update is still a Repairing, and only its first member has changed. That alone must count
  // as a new phase, or the bar would hold at 1, since a target doesn't fall within a phase.
  launcher.update = update::Repairing{false, 10, 100};
  const std::vector<float> download = run(launcher, progress, now, 20);
  EXPECT_EQ(download.front(), 0.0f);
  // 10 of 100 is 0.1, so any value above it would be left over from the check.
  for (const float v : download) EXPECT_LE(v, 0.1f);
  EXPECT_GT(download.back(), 0.0f);
  EXPECT_FLOAT_EQ(progress.eased.target, 0.1f);
}

TEST(ProgressStep, NoFractionClearsTheEasing) {
  const LauncherFolder folder;
  Launcher launcher = folder.launcher();
  launcher.update = update::Downloading{"b2", 50, 100};
  Progress progress;
  auto now = LauncherFolder::start;
  // Five frames put some easing into the Progress, so there is something to clear.
  run(launcher, progress, now, 5);
  launcher.update = update::Ready{};
  launcher.account = account_state::Starting{};
  // A starting game is indeterminate and has no fraction. The shown value and the target are reset
  // along with the phase.
  const Bar bar = progress_step(launcher, progress, now);
  EXPECT_TRUE(bar.indeterminate);
  EXPECT_FALSE(bar.fraction);
  EXPECT_FALSE(progress.phase.has_value());
  EXPECT_FALSE(progress.last_step.has_value());
  EXPECT_EQ(progress.eased.shown, 0.0f);
  EXPECT_EQ(progress.eased.target, 0.0f);
}

TEST(ProgressStep, AClockGoingBackMovesNothing) {
  const LauncherFolder folder;
  Launcher launcher = folder.launcher();
  launcher.update = update::Downloading{"b2", 50, 100};
  Progress progress;
  auto now = LauncherFolder::start;
  run(launcher, progress, now, 5);
  const float before = progress.eased.shown;
  // The last step was at start + 64 ms, so this one is nearly an hour earlier. The negative time
  // must count as no time at all: the bar neither falls back nor jumps.
  const Bar bar = progress_step(launcher, progress, LauncherFolder::start - 1h);
  EXPECT_EQ(bar.shown, before);
}

// The bar painted at (100, 100) to (300, 110): track 110 to 290 across,
// 101 to 109 down, radius 4.
const ImVec2 bar_min(100, 100);
const ImVec2 bar_max(300, 110);
constexpr float track_left = 105.0f;
constexpr float track_width = 190.0f;

// Paints one frame in a new window and keeps only the vertices in a box slightly larger than the
// bar, so the rest of the window can't be counted. The seconds are handed straight to paint_bar,
// which fixes the moving parts in place.
std::vector<testing::Vertex> painted(const Bar& bar, float seconds) {
  testing::Gui gui;
  gui.frame([&] { paint_bar(ImGui::GetWindowDrawList(), bar_min, bar_max, bar, seconds); });
  std::vector<testing::Vertex> out;
  for (const testing::Vertex& v : gui.vertices()) {
    if (testing::inside(v.pos, ImVec2(90, 80), ImVec2(310, 130))) out.push_back(v);
  }
  return out;
}

// Compares the hue without the alpha, so the faded vertices along the smoothed edge belong to the
// fill as well.
testing::Box fill_of(const std::vector<testing::Vertex>& vertices) {
  const ImU32 fill = testing::hue_of(testing::rgba(0xe8893a));
  return testing::box_of(vertices, [&](const testing::Vertex& v) { return testing::hue_of(v.col) == fill; });
}

// Compares the whole colour, alpha included: only a vertex at full strength counts as the glow.
bool has_head_glow(const std::vector<testing::Vertex>& vertices) {
  for (const testing::Vertex& v : vertices) {
    if (v.col == IM_COL32(255, 231, 168, 255)) return true;
  }
  return false;
}

TEST(ProgressBar, DeterminateFillReachesTheShownValue) {
  struct Case {
    float shown;
    float fill_right;  // of the lit span
    bool head_glow;
  };
  // At 0.001 the span would be 190 × 0.001 = 0.19 wide, so it is widened to 8, twice the radius of
  // 4. A full bar has no glow at its head.
  const Case cases[] = {
      {0.5f, track_left + track_width * 0.5f, true},
      // However small, a lit span is a full circle wide.
      {0.001f, track_left + 8.0f, true},
      {1.0f, track_left + track_width, false},
  };
  for (const Case& c : cases) {
    const auto vertices = painted(Bar{.fraction = true, .shown = c.shown}, 0.0f);
    const testing::Box fill = fill_of(vertices);
    // Stops here if nothing was lit, as the edges of an empty box mean nothing.
    ASSERT_GT(fill.count, 0) << c.shown;
    EXPECT_NEAR(fill.left, track_left, 1.0f) << c.shown;
    EXPECT_NEAR(fill.right, c.fill_right, 1.0f) << c.shown;
    EXPECT_EQ(has_head_glow(vertices), c.head_glow) << c.shown;
  }
}

TEST(ProgressBar, NothingLitAtZero) {
  const auto vertices = painted(Bar{.fraction = true, .shown = 0.0f}, 0.0f);
  EXPECT_EQ(fill_of(vertices).count, 0);
  EXPECT_FALSE(has_head_glow(vertices));
  // The rim, the track and the end marks are there all the same.
  const auto count = [&](std::uint32_t hex) {
    return testing::box_of(vertices,
                           [&](const testing::Vertex& v) {
                             return testing::hue_of(v.col) == testing::hue_of(testing::rgba(hex));
                           })
        .count;
  };
  EXPECT_GT(count(0x5e4a26), 0);
  EXPECT_GT(count(0x070908), 0);
  const testing::Box marks =
      testing::box_of(vertices, [](const testing::Vertex& v) { return v.col == testing::rgba(0x9e7d3d); });
  EXPECT_EQ(marks.left, 100.0f);
  EXPECT_EQ(marks.right, 300.0f);
  EXPECT_EQ(marks.top, 101.0f);
  EXPECT_EQ(marks.bottom, 109.0f);
}

// A band of light crosses the full fill: at 0.55 × t = 0.5 it is half way,
// from 200 to 222.8 (the fill's inner span is 109 to 291, the band 22.8
// wide), brightest in its middle.
TEST(ProgressBar, ShimmerRampsUpAndDown) {
  const auto vertices = painted(Bar{.fraction = true, .shown = 1.0f}, 0.5f / 0.55f);
  // The expected colour is turned from premultiplied to straight before its hue is compared. Its
  // alpha, 82, is the peak looked for below.
  const ImU32 shimmer = testing::hue_of(straight(premultiplied(82, 74, 54, 82)));
  const testing::Box band =
      testing::box_of(vertices, [&](const testing::Vertex& v) { return testing::hue_of(v.col) == shimmer; });
  ASSERT_GT(band.count, 0);
  EXPECT_NEAR(band.left, 200.0f, 0.1f);
  EXPECT_NEAR(band.right, 222.8f, 0.1f);
  for (const testing::Vertex& v : vertices) {
    if (testing::hue_of(v.col) != shimmer) continue;
    // The middle is 200 + 22.8 / 2 = 211.4. Vertices there have the full alpha and those at both
    // edges have 0, so the light fades out on either side.
    const bool middle = std::abs(v.pos.x - 211.4f) < 0.1f;
    EXPECT_EQ(testing::alpha_of(v.col), middle ? 82u : 0u) << v.pos.x;
  }
}

TEST(ProgressBar, SweepMovesWithTheClock) {
  struct Case {
    float seconds;
    float left;
    float right;
  };
  // The right end leads by 0.6 × seconds and the left follows 0.22 behind, so at 1 s the segment
  // runs from 177.2 to 219. At 0.05 s the lead is 0.03, or 5.7 across, which is widened to 8. In
  // the last case 0.6 × 2.667 = 1.6, and only the 0.6 past the whole sweep counts.
  const Case cases[] = {
      // 0.6 sweeps a second: at 1 s the segment spans 0.38 to 0.6.
      {1.0f, track_left + track_width * 0.38f, track_left + track_width * 0.6f},
      // Entering from the left edge, never shorter than a circle.
      {0.05f, track_left, track_left + 8.0f},
      // One whole sweep later it is back where it was.
      {1.0f + 1.0f / 0.6f, track_left + track_width * 0.38f, track_left + track_width * 0.6f},
  };
  for (const Case& c : cases) {
    // Neither fraction nor shown is set: an indeterminate bar is lit by the clock alone.
    const testing::Box fill = fill_of(painted(Bar{.indeterminate = true}, c.seconds));
    EXPECT_NEAR(fill.left, c.left, 1.0f) << c.seconds;
    EXPECT_NEAR(fill.right, c.right, 1.0f) << c.seconds;
  }
}

}  // namespace
}  // namespace tovik_window::ui
