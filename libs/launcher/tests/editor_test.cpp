#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/test_support/temp_dir.hpp"
#include "base/test_support/wait.hpp"
#include "launcher/editor/install.hpp"
#include "launcher/editor/start.hpp"
#include "launcher/editor/tests/fixture.hpp"
#include "launcher/editor/watch.hpp"
#include "launcher/launcher.hpp"
#include "launcher/words.hpp"
#include "platform/child.hpp"
#include "platform/process.hpp"
#include "testbed/game/game.hpp"

namespace tovik_launcher {
namespace {

namespace fs = std::filesystem;
namespace stand_in = tovik::testbed::game;
using namespace editor::testing;
using namespace std::chrono_literals;

// A made-up moment that the tests move on by adding to it; the launcher takes the time from what
// step() is given.
const Clock::time_point first_frame = Clock::time_point(std::chrono::hours(1000));
// No game starts here: any moment by the system clock will do.
const std::chrono::system_clock::time_point wall{};
// The editor's start is taken from the steady clock; a frame before it
// counts as no time since the start, so the editor stays Starting.
const Clock::time_point before_any_start{};

// The launcher over an EditorFolder; a plain class, so that the cases of a
// table can each make their own.
class Pressing : public EditorFolder {
 public:
  fs::path hold = root / "hold";
  // For tests that call start_editor() themselves. It names the same map and world that
  // write_channel() puts into editor.json.
  editor::Channel channel{.map = map, .world = "w", .pie_wsl = std::nullopt};

  void write_channel() {
    // The path goes through the JSON quoting because the backslashes of a Windows path would
    // otherwise break the file. The doubled braces are how fmt writes single ones.
    put(root / "editor.json", fmt::format(R"({{"map":{},"world":"w"}})", tovik_json::quote(map.string())));
  }

  // The channel is loaded here, so a test that presses the button must call write_channel() first.
  // Update is set to Ready because a press is refused while updates are being checked.
  Launcher launcher() {
    Launcher l = Launcher::from_parts(folder, running, context, first_frame);
    l.update = update::Ready{};
    l.editor_channel = editor::load(root);
    return l;
  }

  // Steps frames at `now` until `done` holds, waiting real time for the
  // worker or the editor, at most 30 seconds.
  template <class Done>
  static bool frames_until(Launcher& l, Clock::time_point now, Done done) {
    // The frame runs before the condition is tested, so done() sees the state that frame produced.
    // The launcher's time stands still at `now` however long the real wait takes.
    return tovik::test_support::wait_until(
        [&] {
          l.step(now, wall);
          return done();
        },
        std::chrono::steady_clock::now() + 30s);
  }

  static bool file_reaches(const fs::path& path, std::uintmax_t size) {
    return tovik::test_support::wait_until(
        [&] {
          std::error_code ec;
          // On an error file_size returns the largest possible value, which would pass the
          // comparison for a file that is not there yet. The error code has to be tested as well.
          return fs::file_size(path, ec) >= size && !ec;
        },
        std::chrono::steady_clock::now() + 30s);
  }

  // An editor started, then let through its first five seconds.
  void opened(Launcher& l, std::vector<std::string> arguments) {
    // The arguments must be in place before the start. A failed assertion in here leaves this
    // helper but not the calling test, which goes on.
    l.editor_arguments = std::move(arguments);
    l.start_editor(channel, TOVIK_STAND_IN_GAME);
    ASSERT_EQ(to_text(l.editor), "Starting");
    // Two frames are needed: the first one to see the process sets its start, and the second, five
    // seconds later, opens it. A single frame at the later time would merely start the count
    // there.
    l.step(first_frame, wall);
    l.step(first_frame + 5s, wall);
    ASSERT_EQ(to_text(l.editor), fmt::format("Open({})", tovik_json::quote(map.string())));
  }

  void release_and_wait_for_end(Launcher& l) {
    put(hold, "");
    ASSERT_TRUE(frames_until(l, first_frame + 1h, [&] { return !l.editor_process; }));
  }
};

// Gives the helpers to tests as a fixture. The table tests leave the fixture's own folder aside
// and make one Pressing per row, so files of one row cannot affect the next.
class EditorPress : public ::testing::Test, public Pressing {};

TEST_F(EditorPress, DownloadsStartsAndOpens) {
  publish(editor_options());
  write_channel();
  Launcher l = launcher();
  l.editor_arguments = {"--stand-in-hold=" + hold.string()};

  l.open_editor();
  // The press itself sets this state, before any report has arrived. With a total of 0 the status
  // line leaves out the megabytes.
  EXPECT_EQ(to_text(l.editor), "Downloading { done: 0, total: 0 }");
  EXPECT_EQ(l.editor_status(), "Downloading the world editor...");
  EXPECT_EQ(l.editor_waits_for(), text("launcher.launcher.editor_waits_starting"));
  EXPECT_TRUE(l.settled);
  l.open_editor();  // a second press while it downloads does nothing
  // These frames all carry the same early time, so the editor that starts after the download is
  // still Starting when the loop ends.
  ASSERT_TRUE(frames_until(l, before_any_start, [&] {
    return !std::holds_alternative<editor_state::Downloading>(l.editor);
  })) << to_text(l.editor);

  ASSERT_EQ(to_text(l.editor), "Starting");
  EXPECT_EQ(l.editor_status(), "Opening the world editor...");
  ASSERT_TRUE(l.editor_process);
  EXPECT_EQ(l.editor_pid, static_cast<std::uint32_t>(l.editor_process->process.id()));
  // A failed wait is recorded and not asserted, because an assertion cannot leave a lambda that
  // returns a value. The record is read once it has contents.
  const stand_in::Record seen = [&] {
    EXPECT_TRUE(file_reaches(map / stand_in::record_file, 1));
    return stand_in::read_record(map / stand_in::record_file).value();
  }();
  // The world file is a fixed argument near the front; the launcher's extra editor_arguments come
  // last.
  EXPECT_EQ(seen.arguments.at(1), (map / "assets" / "world" / "w.json").string());
  EXPECT_EQ(seen.arguments.back(), "--stand-in-hold=" + hold.string());
  // The stand-in writes its own marker after its record: the later world
  // below must not be overwritten by it.
  ASSERT_TRUE(file_reaches(root / editor::opened_file, 1));

  // Its time starts at the frame that first saw it, not at some clock of the
  // core's own.
  ASSERT_TRUE(l.editor_process->started);
  EXPECT_EQ(*l.editor_process->started, before_any_start);
  const Clock::time_point started = *l.editor_process->started;
  // One millisecond short of five seconds is still Starting, and exactly five seconds is Open.
  l.step(started + 4999ms, wall);
  EXPECT_EQ(to_text(l.editor), "Starting");
  l.step(started + 5s, wall);
  EXPECT_EQ(to_text(l.editor), fmt::format("Open({})", tovik_json::quote(map.string())));
  EXPECT_EQ(l.editor_status(), fmt::format("The world editor is open on {}.", map.string()));
  EXPECT_EQ(l.editor_waits_for(), text("launcher.launcher.editor_waits_open"));

  // The marker is read every frame: a later world replaces the first.
  put(root / "editor-opened.txt", (map / "assets" / "world" / "clearing").string());
  // The channel asks for w and the marker now names clearing, so the text gains the world that is
  // really open.
  l.step(started + 6s, wall);
  EXPECT_EQ(to_text(l.editor),
            fmt::format("Open({})", tovik_json::quote(map.string() + ", on the world clearing")));

  release_and_wait_for_end(l);
  EXPECT_EQ(to_text(l.editor), "Closed");
  EXPECT_EQ(l.editor_status(), "The world editor closed.");
  EXPECT_EQ(l.editor_waits_for(), std::nullopt);
}

TEST_F(EditorPress, AnInstalledEditorStartsAtOnceEvenOffline) {
  publish(editor_options());
  write_channel();
  {
    // fetch() has finished by the time it returns, so the install can be checked right after. Its
    // events are not needed, and both channel ends go with this block.
    auto [tx, rx] = tovik::channel<install::Event>();
    editor::fetch(folder, running, std::move(tx), context);
  }
  ASSERT_TRUE(editor::installed(folder, "b1"));
  // Counted after the install, so that an unchanged number later proves the press asked the portal
  // for nothing.
  const std::size_t asked = portal->requests().size();

  Launcher l = launcher();
  l.update = update::Offline{};
  l.open_editor();
  EXPECT_EQ(to_text(l.editor), "Starting");
  EXPECT_FALSE(l.editor_download);
  EXPECT_EQ(portal->requests().size(), asked);
  ASSERT_TRUE(frames_until(l, before_any_start, [&] { return !l.editor_process; }));
}

TEST_F(EditorPress, WhatThePressFindsFirst) {
  struct Case {
    const char* name;
    // Runs after the launcher has loaded its channel, so what it breaks is a change made since the
    // start.
    std::function<void(Pressing&)> arrange;
    std::function<std::string(Pressing&)> failure;
  };
  // The rows show the order of the checks. A broken editor.json or a map without a usable world is
  // reported even though the launcher is offline, so both come before the question of an installed
  // editor. A deleted editor.json leaves the loaded channel in use, and the press gets as far as
  // the update server.
  const Case cases[] = {
      {"offline without an editor", [](Pressing&) {},
       [](Pressing&) { return text("launcher.launcher.cannot_reach_the_update_server_2"); }},
      {"editor.json broken since start", [](Pressing& t) { put(t.root / "editor.json", R"({"map":""})"); },
       [](Pressing& t) {
         return fmt::format(
             "{} is not a valid editor channel (it names no map checkout). Write it again with "
             "python3 scripts/map.py editor-channel in WSL.",
             (t.root / "editor.json").string());
       }},
      {"editor.json gone since start keeps the channel",
       [](Pressing& t) { fs::remove(t.root / "editor.json"); },
       [](Pressing&) { return text("launcher.launcher.cannot_reach_the_update_server_2"); }},
      {"the world and the stage are missing", [](Pressing& t) { fs::remove(t.map / "assets/world/w.json"); },
       [](Pressing& t) {
         return fmt::format(
             "The map checkout {} has neither the world w nor the stage world clearing to make it "
             "from. Name one that exists: python3 scripts/map.py editor-channel --launcher \"{}\" "
             "--world <id>.",
             t.map.string(), editor::as_wsl_sees_it(t.root));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pressing t;
    t.write_channel();
    Launcher l = t.launcher();
    l.update = update::Offline{};
    c.arrange(t);
    l.open_editor();
    EXPECT_EQ(to_text(l.editor), fmt::format("Failed({})", tovik_json::quote(c.failure(t))));
    EXPECT_FALSE(l.editor_download);
    EXPECT_TRUE(t.portal->requests().empty());
  }
}

// The code with which the stand-in's abort ends it here, as the system
// tells it: Linux's 128 + SIGABRT, or the Windows C runtime's 3.
std::uint32_t abort_code() {
  const tovik::test_support::TempDir dir{"tovik-abort"};
  const tovik::platform::Command command{.program = TOVIK_STAND_IN_GAME,
                                         .arguments = {"--editor", "w", std::string(stand_in::crash_option)},
                                         .environment = tovik::platform::current_environment(),
                                         .working_folder = dir.path(),
                                         .input_pipe = false,
                                         .error_file = std::nullopt};
  auto child = tovik::platform::PolledChild::start(command).value();
  std::optional<tovik::platform::Exited> ended;
  tovik::test_support::wait_until(
      [&] {
        // The inner value stays empty while the process runs. A failed query ends the polling too,
        // leaving `ended` empty, so the check below fails and 0 is returned.
        auto exited = child.try_wait();
        if (exited && *exited) ended = **exited;
        return !exited || ended.has_value();
      },
      std::chrono::steady_clock::now() + 20s);
  EXPECT_TRUE(ended.has_value()) << "the stand-in did not end";
  return ended ? ended->code : 0;
}

TEST_F(EditorPress, HowTheEditorEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool open_first;  // held up until it is open
    std::string state;
  };
  // The same exit code 0 is a failure while the editor is starting and a plain close once it was
  // open; other codes after opening say "stopped". What the editor wrote is shortened to its error
  // line and the last cause: "loading" and "reading w.json" are dropped, and "disk full" is kept.
  // Without an error line the last words, "bye", are quoted as they are.
  const Case cases[] = {
      {"exits at once", {}, false, R"(Failed("The world editor closed right away (exit code: 0)."))"},
      {"exits at once saying why",
       {"--stand-in-say=loading", "--stand-in-say=Error: cannot open the world", "--stand-in-say=Caused by:",
        "--stand-in-say=    0: reading w.json", "--stand-in-say=    1: disk full", "--stand-in-exit=3"},
       false,
       R"(Failed("The world editor closed right away (exit code: 3). It said: Error: cannot open the world: disk full"))"},
      {"closed after opening", {}, true, "Closed"},
      {"stopped after opening",
       {"--stand-in-say=bye", "--stand-in-exit=2"},
       true,
       R"(Failed("The world editor stopped (exit code: 2). It said: bye"))"},
      {"crashed after opening",
       {std::string(stand_in::crash_option)},
       true,
       fmt::format(R"(Failed("The world editor stopped (exit code: {})."))", abort_code())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pressing t;
    Launcher l = t.launcher();
    if (c.open_first) {
      std::vector<std::string> arguments{"--stand-in-hold=" + t.hold.string()};
      arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
      t.opened(l, arguments);
      t.release_and_wait_for_end(l);
    } else {
      l.editor_arguments = c.arguments;
      l.start_editor(t.channel, TOVIK_STAND_IN_GAME);
      // Time stands still in these frames, so the editor cannot become Open and its end counts as
      // closing right away, however slow the machine is.
      ASSERT_TRUE(frames_until(l, before_any_start, [&] { return !l.editor_process; }));
    }
    EXPECT_EQ(to_text(l.editor), c.state);
    // The process number is kept after the process itself has been let go.
    EXPECT_TRUE(l.editor_pid);
  }
}

TEST_F(EditorPress, AWorldNotMadeYetOpensTheStage) {
  // The stage world must exist before the start. With neither meadow nor clearing on disk the
  // launcher would have nothing to open.
  fs::create_directories(map / "assets" / "world" / "clearing");
  channel.world = "meadow";
  Launcher l = launcher();
  l.editor_arguments = {"--stand-in-hold=" + hold.string(), std::string(stand_in::no_marker_option)};
  l.start_editor(channel, TOVIK_STAND_IN_GAME);
  l.step(first_frame, wall);
  l.step(first_frame + 5s, wall);
  EXPECT_EQ(to_text(l.editor),
            fmt::format("Open({})",
                        tovik_json::quote(map.string() +
                                          ", on the stage world clearing: meadow is not made yet; make it "
                                          "with New world, under that name")));
  release_and_wait_for_end(l);
}

TEST_F(EditorPress, AFloodingEditorsLogIsCutBackWhileItIsOpen) {
  Launcher l = launcher();
  constexpr std::uintmax_t flood_bytes = 3'000'000;
  l.editor_arguments = {fmt::format("{}{}", stand_in::flood_option, flood_bytes),
                        "--stand-in-hold=" + hold.string(), "--stand-in-say=Error: last words",
                        "--stand-in-exit=1"};
  l.start_editor(channel, TOVIK_STAND_IN_GAME);
  const fs::path log = root / "editor-errors.log";
  // At least 3,000,000 bytes must be there before the frames begin, so that the size checked while
  // starting has a known lower bound.
  ASSERT_TRUE(file_reaches(log, flood_bytes));
  ASSERT_TRUE(file_reaches(root / "editor-opened.txt", 1));
  l.step(first_frame, wall);
  l.step(first_frame + 1s, wall);
  EXPECT_EQ(to_text(l.editor), "Starting");
  EXPECT_GE(fs::file_size(log), flood_bytes) << "nothing is cut while it starts";

  // The first of these frames makes the editor Open, and by the end of the second the log has been
  // cut.
  l.step(first_frame + 5s, wall);
  l.step(first_frame + 6s, wall);
  const std::string kept = read(log);
  EXPECT_LE(kept.size(), editor::kept_error_log_bytes);
  // The cut falls at the start of a line, so the log does not begin with half a line.
  EXPECT_TRUE(kept.starts_with("flood line ")) << kept.substr(0, 40);

  release_and_wait_for_end(l);
  EXPECT_EQ(to_text(l.editor),
            R"(Failed("The world editor stopped (exit code: 1). It said: Error: last words"))");
  const std::string after = read(log);
  // The exact match also rules out a gap. If the editor wrote at its old position, beyond the new
  // end, the file would be filled up with zero bytes in front of the last words.
  EXPECT_EQ(after, kept + "Error: last words\n") << "the editor's writes land at the end that is left";
  EXPECT_TRUE(lines().empty());
}

TEST_F(EditorPress, DownloadWatch) {
  struct Case {
    const char* name;
    std::vector<install::Event> events;
    bool worker_ends;
    std::string state;
    bool still_watching;
  };
  // No worker runs here: the events wait in the channel, and a single frame takes them all, so
  // progress 5 and then 7 shows as 7. Events of the game's own installs are passed over. Installed
  // is not believed by itself; with no editor in the folder the result is "incomplete".
  const Case cases[] = {
      {"progress",
       {install::Progress{5, 10}, install::Progress{7, 10}},
       false,
       "Downloading { done: 7, total: 10 }",
       true},
      {"events of the game's installs",
       {install::Checked{1, 2}, install::Paused{}, install::Repaired{1}},
       false,
       "Downloading { done: 0, total: 0 }",
       true},
      {"failed",
       {install::Progress{5, 10}, install::Failed{"the disk is full"}},
       true,
       R"(Failed("The world editor wasn't opened: the disk is full."))",
       false},
      {"installed but not there",
       {install::Installed{"b1"}},
       true,
       R"(Failed("The world editor was downloaded but is incomplete. Press World editor again."))",
       false},
      {"worker gone",
       {install::Progress{5, 10}},
       true,
       R"(Failed("The world editor's download stopped."))",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pressing t;
    t.write_channel();
    Launcher l = t.launcher();
    auto [tx, rx] = tovik::channel<install::Event>();
    for (const auto& e : c.events) tx.send(e);
    // Kept in an optional so that it can be destroyed early, which closes the channel and looks
    // like a worker that ended. Left in place, it keeps the channel open, and silence is not taken
    // for an end.
    std::optional<tovik::Sender<install::Event>> sender(std::move(tx));
    if (c.worker_ends) sender.reset();
    l.editor_download = std::move(rx);
    l.editor = editor_state::Downloading{};
    l.step(first_frame, wall);
    EXPECT_EQ(to_text(l.editor), c.state);
    // The launcher lets go of the channel in the rows that end in failure and keeps it while the
    // download goes on.
    EXPECT_EQ(l.editor_download.has_value(), c.still_watching);
  }
}

TEST(EditorStatus, ByState) {
  // The megabytes appear once the total is known: 12,345,678 of 98,765,432 bytes reads as 12.3 of
  // 98.8. Idle has no line at all, and a failure shows its text unchanged.
  const std::pair<EditorState, std::optional<std::string>> cases[] = {
      {editor_state::Idle{}, std::nullopt},
      {editor_state::Downloading{0, 0}, "Downloading the world editor..."},
      {editor_state::Downloading{12'345'678, 98'765'432}, "Downloading the world editor: 12.3 of 98.8 MB"},
      {editor_state::Starting{}, "Opening the world editor..."},
      {editor_state::Open{"C:\\map, on the world x"}, "The world editor is open on C:\\map, on the world x."},
      {editor_state::Closed{}, "The world editor closed."},
      {editor_state::Failed{"it broke"}, "it broke"},
  };
  EditorFolder f;
  Launcher l = Launcher::from_parts(f.folder, f.running, f.context, first_frame);
  for (const auto& [state, line] : cases) {
    l.editor = state;
    EXPECT_EQ(l.editor_status(), line) << to_text(state);
  }
}

}  // namespace
}  // namespace tovik_launcher
