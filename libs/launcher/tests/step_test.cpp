/*
 * Drives Launcher::step one frame at a time with chosen instants and checks what each of its arms
 * does. Most tests play the worker themselves: they fill a channel, hand its receiver to the
 * launcher, step once, and look at the state, at whether the queue was kept and at the returned
 * Step. A sender that stays alive means a worker still running, and a dropped one means a worker
 * that is gone, so the lifetime of the sender is part of each setup. The game tests run a real
 * child process instead, while launcher time stays under the test's control.
 */
#include <gtest/gtest.h>

#include "base/test_support/wait.hpp"
#include "launcher/launcher.hpp"
#include "launcher/tests/fixture.hpp"
#include "launcher/words.hpp"
#include "platform/process.hpp"
#include "platform/tests/loopback.hpp"
#include "realm-trust/trust.hpp"
#include "testbed/certs/certs.hpp"

namespace tovik_launcher {
namespace {

using namespace testing;

// One second after the first frame, too early for the launcher to settle by time alone.
constexpr auto frame = LauncherFolder::start + 1s;

// Ends both repair messages, whether the worker reported a failure or simply went away.
const std::string repair_tail =
    " You can still play the game as it is; try Repair again later, or reinstall the game.";

// Settling removes the attempts file, and does so once. The limit is inclusive: 2.9 s is not
// rounded up, and exactly 3 s is enough.
TEST(Step, SettlesAfterThreeWholeSeconds) {
  const LauncherFolder folder;
  Launcher launcher = folder.launcher();
  write_file(folder.game() / "attempts", "2");

  EXPECT_EQ(launcher.step(LauncherFolder::start + 2900ms, LauncherFolder::wall), Launcher::carry_on);
  EXPECT_FALSE(launcher.settled);
  EXPECT_TRUE(fs::exists(folder.game() / "attempts"));

  EXPECT_EQ(launcher.step(LauncherFolder::start + 3s, LauncherFolder::wall), Launcher::carry_on);
  EXPECT_TRUE(launcher.settled);
  EXPECT_FALSE(fs::exists(folder.game() / "attempts"));

  // Once settled, a new counter of a later start is the shell's business.
  write_file(folder.game() / "attempts", "1");
  launcher.step(LauncherFolder::start + 4s, LauncherFolder::wall);
  EXPECT_TRUE(fs::exists(folder.game() / "attempts"));
}

// Covers an answer that has not come, a worker that ended without one, and an explicit empty
// answer. The last two both mean that no latest.json was had; whether that is Offline or Failed
// depends on the game being there to play.
TEST(Step, CheckAnswerOrGoneWorkerGoesToConsider) {
  const LauncherFolder folder;
  {
    Launcher launcher = folder.launcher();
    // The sender has to stay in scope during the first step, since dropping it would already read
    // as a gone worker.
    auto [sender, receiver] = tovik::channel<std::optional<tovik_json::Value>>();
    launcher.checking = std::move(receiver);
    launcher.step(frame, LauncherFolder::wall);
    EXPECT_TRUE(launcher.checking.has_value()) << "nothing arrived yet";
    EXPECT_EQ(to_text(launcher.update), "Checking");
    // The worker ends without an answer: the same as no latest.json.
    { auto dropped = std::move(sender); }
    launcher.step(frame, LauncherFolder::wall);
    EXPECT_FALSE(launcher.checking.has_value());
    EXPECT_EQ(to_text(launcher.update), "Offline");
  }
  {
    // Built without a game, so the same lack of an answer leaves nothing to play and ends in
    // Failed.
    Launcher launcher = folder.launcher(false);
    auto [sender, receiver] = tovik::channel<std::optional<tovik_json::Value>>();
    launcher.checking = std::move(receiver);
    sender.send(std::nullopt);
    launcher.step(frame, LauncherFolder::wall);
    EXPECT_FALSE(launcher.checking.has_value());
    EXPECT_EQ(to_text(launcher.update),
              R"(Failed("Can't reach the update server, and the game isn't downloaded yet."))");
  }
}

// One step reads the queue until it is empty or an event ends the work. Installed, Repaired,
// Paused, Failed and a gone worker end it and release the queue; Progress and Checked leave it in
// place for the next frame.
TEST(Step, DownloadQueue) {
  using namespace install;
  struct Case {
    const char* name;
    Update before;
    std::vector<Event> events;
    bool worker_ends;
    bool has_game;
    std::string after;
    bool queue_kept;
    Launcher::Step result;
  };
  // Of several counts in one frame the last wins: 1 of 10 and then 5 of 10 shows 5. Checked turns
  // Downloading into Repairing, and a Progress after that updates the repair with checking set to
  // false. Progress that arrives in Ready changes nothing. Only Installed makes the step return
  // restart.
  const Case cases[] = {
      {"progress",
       update::Downloading{"b2"},
       {Progress{1, 10}, Progress{5, 10}},
       false,
       true,
       R"(Downloading { build: "b2", done: 5, total: 10 })",
       true,
       Launcher::carry_on},
      {"installed after progress, later items unread",
       update::Downloading{"b2"},
       {Progress{1, 10}, Installed{"b2"}, Progress{9, 10}},
       false,
       true,
       R"(Restarting("b2"))",
       false,
       Launcher::restart},
      {"progress after leaving Downloading",
       update::Ready{},
       {Progress{5, 10}},
       false,
       true,
       "Ready",
       true,
       Launcher::carry_on},
      // A fetch of the running build's own missing files is a repair of it.
      {"repair in place",
       update::Downloading{"b2", 3, 9},
       {Checked{1, 2}, Checked{2, 2}},
       false,
       true,
       R"(Repairing { checking: true, done: 2, total: 2 })",
       true,
       Launcher::carry_on},
      {"repair in place downloads",
       update::Downloading{"b2"},
       {Checked{2, 2}, Progress{4, 8}},
       false,
       true,
       R"(Repairing { checking: false, done: 4, total: 8 })",
       true,
       Launcher::carry_on},
      {"repair in place ends",
       update::Downloading{"b2"},
       {Checked{1, 2}, Repaired{1}, Progress{9, 9}},
       false,
       true,
       "Repaired(1)",
       false,
       Launcher::carry_on},
      {"paused with the game",
       update::Downloading{"b2"},
       {Paused{}},
       false,
       true,
       "Paused",
       false,
       Launcher::carry_on},
      {"paused without the game",
       update::Downloading{"b2"},
       {Paused{}},
       false,
       false,
       R"(Failed("Downloads are paused for now, and the game isn't downloaded yet. Try again later."))",
       false,
       Launcher::carry_on},
      {"failed",
       update::Downloading{"b2"},
       {Progress{1, 2}, Failed{"the disk is full"}},
       false,
       true,
       R"(Failed("The update failed: the disk is full."))",
       false,
       Launcher::carry_on},
      {"gone after progress",
       update::Downloading{"b2"},
       {Progress{1, 2}},
       true,
       true,
       R"(Failed("The update stopped."))",
       false,
       Launcher::carry_on},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LauncherFolder folder;
    Launcher launcher = folder.launcher(c.has_game);
    launcher.update = c.before;
    auto [sender, receiver] = tovik::channel<Event>();
    for (const Event& event : c.events) sender.send(event);
    // The sender otherwise lives to the end of the iteration, so that an emptied queue means
    // nothing yet. In the gone case the queued Progress is read first and the loss is noticed
    // after it.
    if (c.worker_ends) {
      auto dropped = std::move(sender);
    }
    launcher.downloading = std::move(receiver);
    EXPECT_EQ(launcher.step(frame, LauncherFolder::wall), c.result);
    EXPECT_EQ(to_text(launcher.update), c.after);
    // A kept queue is read again on the next frame; a released one must not be, or the items
    // behind the final event would still change the state.
    EXPECT_EQ(launcher.downloading.has_value(), c.queue_kept);
  }
}

// Two finished workers wait in the same frame. The download is handled first, and its restart has
// to end the step there and then.
TEST(Step, RestartEndsTheFrameBeforeLaterArms) {
  const LauncherFolder folder;
  Launcher launcher = folder.launcher();
  launcher.update = update::Downloading{"b2"};
  auto [downloads, download_queue] = tovik::channel<install::Event>();
  downloads.send(install::Installed{"b2"});
  launcher.downloading = std::move(download_queue);
  // Were this queue read as well, Repaired(1) would replace Restarting("b2") and the build to
  // restart into would be lost from the state.
  auto [repairs, repair_queue] = tovik::channel<install::Event>();
  repairs.send(install::Repaired{1});
  launcher.repairing = std::move(repair_queue);

  EXPECT_EQ(launcher.step(frame, LauncherFolder::wall), Launcher::restart);
  EXPECT_EQ(to_text(launcher.update), R"(Restarting("b2"))");
  EXPECT_TRUE(launcher.repairing.has_value()) << "the repair arm must not have run";
}

// Reads like the download queue, but trouble ends in RepairFailed instead of Failed, so that the
// game remains playable. No event here makes the step return anything but carry_on.
TEST(Step, RepairQueue) {
  using namespace install;
  struct Case {
    const char* name;
    std::vector<Event> events;
    bool worker_ends;
    std::string after;
    bool queue_kept;
  };
  // Installed and Paused belong to downloads: they neither change the state nor release the queue.
  // An event behind Repaired stays unread, so the late failure cannot replace the good result.
  const Case cases[] = {
      {"files checked",
       {Checked{1, 10}, Checked{3, 10}},
       false,
       "Repairing { checking: true, done: 3, total: 10 }",
       true},
      {"download of damaged files",
       {Checked{10, 10}, Progress{100, 2000}},
       false,
       "Repairing { checking: false, done: 100, total: 2000 }",
       true},
      {"download events ignored",
       {Installed{"b9"}, Paused{}},
       false,
       "Repairing { checking: true, done: 0, total: 1 }",
       true},
      {"repaired, later items unread",
       {Checked{1, 1}, Repaired{2}, Failed{"late"}},
       false,
       "Repaired(2)",
       false},
      {"failed",
       {Failed{"a file of the game is missing"}},
       false,
       R"(RepairFailed("The repair failed: a file of the game is missing.)" + repair_tail + R"("))",
       false},
      {"gone", {Checked{1, 1}}, true, R"(RepairFailed("The repair stopped.)" + repair_tail + R"("))", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LauncherFolder folder;
    Launcher launcher = folder.launcher();
    // The starting count of 0 of 1 occurs in no event below, which makes an ignored event
    // recognisable by the unchanged state.
    launcher.update = update::Repairing{true, 0, 1};
    auto [sender, receiver] = tovik::channel<Event>();
    for (const Event& event : c.events) sender.send(event);
    if (c.worker_ends) {
      auto dropped = std::move(sender);
    }
    launcher.repairing = std::move(receiver);
    EXPECT_EQ(launcher.step(frame, LauncherFolder::wall), Launcher::carry_on);
    EXPECT_EQ(to_text(launcher.update), c.after);
    EXPECT_EQ(launcher.repairing.has_value(), c.queue_kept);
  }
}

// Takes the receiver by value and moves it in, so the launcher becomes its owner. The tests that
// use this do not look at the login address.
web::Waiting waiting_with(tovik::Receiver<web::Outcome> result) {
  return web::Waiting{.result = std::move(result), .login_address = "http://site/login?x"};
}

// A grant empties the name and password and stores the one-time token. The saved token is replaced
// only if the browser brought a remember token, and the remember choice follows the same
// condition.
TEST(Step, BrowserGrantSignsInWithTheOneTimeToken) {
  struct Case {
    const char* name;
    std::optional<std::string> remember_token;
    std::string token_after;
    bool remember_after;
  };
  const std::string one_time(64, 'o');
  const std::string remember_token(64, 'r');
  const Case cases[] = {
      {"with a remember token", remember_token, remember_token, true},
      {"without one the saved token stays", std::nullopt, "old", false},
  };
  // A realm that never answers, and a trust the worker can read, keep the
  // sign-in worker on its way for the whole frame; a closed port or no trust
  // would let it fail before the frame ends.
  const tovik::test_support::SilentUdp silent_realm;
  const tovik::testbed::RealmCerts certs = tovik::testbed::make_realm_certs().value();
  const std::string trust =
      tovik_realm_trust::Trust::encode(tovik_realm_trust::Trust{{}, std::nullopt, certs.ca.der});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LauncherFolder folder;
    Launcher launcher = folder.launcher();
    // Server and trust must be in place before the step, because that step itself starts the
    // sign-in worker.
    launcher.folder.server = silent_realm.address.to_string();
    launcher.folder.trust = trust;
    launcher.update = update::Ready{};
    launcher.account = account_state::Browser{};
    // Every field a grant may clear or replace starts out filled, so a value left behind shows in
    // the comparison.
    launcher.sign_in = {.username = "ann", .password = "pw", .token = "old", .one_time = ""};
    auto [sender, receiver] = tovik::channel<web::Outcome>();
    sender.send(web::Granted{one_time, c.remember_token});
    launcher.web = waiting_with(std::move(receiver));

    EXPECT_EQ(launcher.step(frame, LauncherFolder::wall), Launcher::carry_on);
    EXPECT_FALSE(launcher.web.has_value());
    EXPECT_EQ(
        launcher.sign_in,
        (account::SignIn{.username = "", .password = "", .token = c.token_after, .one_time = one_time}));
    EXPECT_EQ(launcher.remember, c.remember_after);
    // Play ran at once and handed the one-time token to the sign-in worker,
    // not to a second browser sign-in; the worker is still on its way to the
    // realm.
    EXPECT_FALSE(launcher.open_url.has_value());
    EXPECT_TRUE(launcher.signing_in.has_value());
    EXPECT_EQ(to_text(launcher.account), "SigningIn");
  }
}

// A text from the worker is shown as it is, while a worker that is gone gives a general message.
// Both let go of the waiting sign-in and leave Browser, so that Play can be pressed again.
TEST(Step, BrowserFailureOrGoneWorker) {
  const LauncherFolder folder;
  for (const bool worker_ends : {false, true}) {
    Launcher launcher = folder.launcher();
    launcher.account = account_state::Browser{};
    auto [sender, receiver] = tovik::channel<web::Outcome>();
    if (worker_ends) {
      auto dropped = std::move(sender);
    } else {
      sender.send(std::string("Sign-in cancelled."));
    }
    launcher.web = waiting_with(std::move(receiver));
    launcher.step(frame, LauncherFolder::wall);
    EXPECT_FALSE(launcher.web.has_value());
    EXPECT_EQ(to_text(launcher.account), worker_ends ? R"(Failed("Sign-in failed. Try again in a moment."))"
                                                     : R"(Failed("Sign-in cancelled."))");
  }

  // Nothing yet: the waiting sign-in stays.
  Launcher launcher = folder.launcher();
  launcher.account = account_state::Browser{};
  auto [sender, receiver] = tovik::channel<web::Outcome>();
  launcher.web = waiting_with(std::move(receiver));
  launcher.step(frame, LauncherFolder::wall);
  EXPECT_TRUE(launcher.web.has_value());
  EXPECT_EQ(to_text(launcher.account), "Browser");
}

// A failure normally leaves the sign-in as it was, for another try. The flag in the second case
// says that the saved sign-in has ended: its token is emptied so that it is not offered again, but
// the name stays.
TEST(Step, SignInFailures) {
  struct Case {
    const char* name;
    std::optional<account::SignInFailed> failure;  // none: the worker is gone
    std::string account_after;
    std::string token_after;
  };
  const Case cases[] = {
      {"failure keeps the credentials", account::SignInFailed{"Wrong password.", false},
       R"(Failed("Wrong password."))", "saved"},
      {"an ended saved sign-in empties the token", account::SignInFailed{"Sign in again.", true},
       R"(Failed("Sign in again."))", ""},
      {"gone", std::nullopt, R"(Failed("Sign-in failed. Try again in a moment."))", "saved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LauncherFolder folder;
    Launcher launcher = folder.launcher();
    launcher.account = account_state::SigningIn{};
    launcher.sign_in = {.username = "ann", .password = "", .token = "saved", .one_time = ""};
    auto [sender, receiver] = tovik::channel<account::SignInOutcome>();
    if (c.failure) sender.send(*c.failure);
    { auto dropped = std::move(sender); }
    launcher.signing_in = std::move(receiver);
    launcher.step(frame, LauncherFolder::wall);
    EXPECT_FALSE(launcher.signing_in.has_value());
    EXPECT_EQ(to_text(launcher.account), c.account_after);
    EXPECT_EQ(launcher.sign_in.token, c.token_after);
    EXPECT_EQ(launcher.sign_in.username, "ann");
  }
}

// What the worker hands back on success. The name and the empty password differ from a typed
// sign-in, and the token is a new one to be kept.
account::Signed signed_in() {
  return account::Signed{
      .credentials = {.username = "ann", .password = "", .token = std::string(64, 'c'), .one_time = ""},
      .ticket = {.token = "ticket", .character_id = ""},
      .address = tovik_transport::SocketAddress::parse("127.0.0.1:9").value(),
  };
}

// Success runs through several stages in one frame: the returned credentials replace the typed
// ones, they are saved, the start is stamped, and the game is started. Here the last stage fails,
// and the earlier ones must still have taken effect.
TEST(Step, SignedInButTheGameDoesNotStart) {
  const LauncherFolder folder;
  Launcher launcher = folder.launcher();
  launcher.account = account_state::SigningIn{};
  launcher.remember = true;
  launcher.sign_in = {.username = "ann", .password = "pw", .token = "", .one_time = ""};
  // The running build's game client is no program: starting it fails.
  auto [sender, receiver] = tovik::channel<account::SignInOutcome>();
  sender.send(signed_in());
  launcher.signing_in = std::move(receiver);

  // The start time comes with the frame, not from the system clock.
  EXPECT_EQ(launcher.step(frame, LauncherFolder::wall + 1234ms), Launcher::carry_on);
  EXPECT_FALSE(launcher.signing_in.has_value());
  // The typed password is gone from memory too, as the returned credentials carry an empty one.
  EXPECT_EQ(launcher.sign_in, signed_in().credentials);
  // The fixture's wall is midnight UTC on 1 January 2025, 1,735,689,600,000 ms after the epoch;
  // the 1,234 ms added above give this value.
  EXPECT_EQ(launcher.game_started_ms, 1'735'689'601'234u);
  EXPECT_FALSE(launcher.game.has_value());
  const std::string failed = to_text(launcher.account);
  EXPECT_TRUE(failed.starts_with(R"(Failed("The game didn't start: )")) << failed;
  // The middle of the message is the system's own reason, so only its two ends are compared.
  EXPECT_TRUE(failed.ends_with(R"(."))")) << failed;
  // The credentials were saved on the way.
  EXPECT_TRUE(fs::exists(folder.game() / "launcher-settings.json"));
  EXPECT_FALSE(launcher.notice.has_value());
}

// Failing to save a sign-in is a warning, not an end to it. The same text must reach the player's
// notice and standard error, there exactly once.
TEST(Step, RememberWarningGoesToTheNoticeAndStandardError) {
  const LauncherFolder folder;
  Launcher launcher = folder.launcher();
  // A file where the game folder should be: nothing can be saved in it.
  fs::remove_all(folder.game());
  write_file(folder.game(), "not a folder");
  launcher.account = account_state::SigningIn{};
  launcher.remember = true;
  auto [sender, receiver] = tovik::channel<account::SignInOutcome>();
  sender.send(signed_in());
  launcher.signing_in = std::move(receiver);

  launcher.step(frame, LauncherFolder::wall);
  ASSERT_TRUE(launcher.notice.has_value());
  EXPECT_FALSE(launcher.notice->empty());
  EXPECT_EQ(folder.lines(), std::vector<std::string>{*launcher.notice});
}

// A stand-in game client: the testbed's, run in the launcher folder with
// `arguments`. Its input is a pipe; it ends once that input ends, at once
// when `input_ended`, else when the launcher drops the process.
GameProcess stand_in_game(const LauncherFolder& folder, std::vector<std::string> arguments, bool input_ended,
                          Clock::time_point started) {
  const tovik::platform::Command command{.program = TOVIK_STAND_IN_GAME,
                                         .arguments = std::move(arguments),
                                         .environment = tovik::platform::current_environment(),
                                         .working_folder = folder.root(),
                                         .input_pipe = true,
                                         .error_file = std::nullopt};
  GameProcess game{.process = tovik::platform::PolledChild::start(command).value(), .started = started};
  if (input_ended) game.process.close_input();
  return game;
}

// Steps with the same instant until the game arm has let go of the game,
// for at most a few seconds of real time.
void step_until_game_ends(Launcher& launcher) {
  // Real time passes while launcher time stands still, so the sixty-second rule cannot apply and
  // each step has to return carry_on until the exit is noticed.
  tovik::test_support::wait_until(
      [&] {
        if (!launcher.game) return true;
        EXPECT_EQ(launcher.step(frame, LauncherFolder::wall), Launcher::carry_on);
        return false;
      },
      std::chrono::steady_clock::now() + 10s);
  // Inside a helper this leaves only the helper; the calling test goes on to its own checks.
  ASSERT_FALSE(launcher.game.has_value()) << "the stand-in game did not end";
}

// A crash report explains an exit only if it was made no earlier than the game's start and its
// message is text. With a start at 1000, time 2000 counts and 999 does not; without a usable
// report the message is built from exit code 3.
TEST(Step, GameExits) {
  struct Case {
    const char* name;
    std::optional<std::string> crash_report;  // crash-1.json
    std::string account_after;
  };
  const Case cases[] = {
      {"no crash report", std::nullopt, to_text(Account{account_state::Failed{closed_at_once(3)}})},
      {"a crash report with a message", R"({"time_ms":2000,"message":"out of video memory"})",
       R"(Failed("The game stopped: out of video memory"))"},
      {"a crash report from before the start", R"({"time_ms":999,"message":"old"})",
       to_text(Account{account_state::Failed{closed_at_once(3)}})},
      {"a message that is no text", R"({"time_ms":2000,"message":7})",
       to_text(Account{account_state::Failed{closed_at_once(3)}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LauncherFolder folder;
    if (c.crash_report) write_file(folder.crashes() / "crash-1.json", *c.crash_report);
    Launcher launcher = folder.launcher();
    launcher.account = account_state::Starting{};
    // Set by hand because the game is put in place directly here, without the launcher's own start
    // that would stamp it.
    launcher.game_started_ms = 1000;
    launcher.game = stand_in_game(folder, {"--stand-in-exit=3"}, true, LauncherFolder::start);
    step_until_game_ends(launcher);
    EXPECT_EQ(to_text(launcher.account), c.account_after);
  }
}

// Two ways to be up are told apart by the times chosen: a marker at least as new as the start, or
// sixty whole seconds without one. The game is kept after game_up, so later frames can report it
// again.
TEST(Step, GameIsUpWhenItDrawsOrAfterSixtySeconds) {
  const LauncherFolder folder;
  Launcher launcher = folder.launcher();
  launcher.account = account_state::Starting{};
  launcher.game_started_ms = 5000;
  const Clock::time_point game_start = LauncherFolder::start + 1s;
  launcher.game = stand_in_game(folder, {}, false, game_start);

  EXPECT_EQ(launcher.step(game_start + 59s, LauncherFolder::wall), Launcher::carry_on);
  write_file(folder.crashes() / "drawing", "4999\n");  // an earlier session's
  // The marker says 4999 and the game started at 5000, so it is ignored, and at 59.999 s the time
  // limit is not reached either.
  EXPECT_EQ(launcher.step(game_start + 59s + 999ms, LauncherFolder::wall), Launcher::carry_on);
  EXPECT_EQ(launcher.step(game_start + 60s, LauncherFolder::wall), Launcher::game_up);
  EXPECT_EQ(to_text(launcher.account), "Starting");
  EXPECT_TRUE(launcher.game.has_value());

  write_file(folder.crashes() / "drawing", "5000\n");
  // Going back to 2 s rules out the time limit, so the marker alone decides. A stamp equal to the
  // start already counts.
  EXPECT_EQ(launcher.step(game_start + 2s, LauncherFolder::wall), Launcher::game_up);
}

// The switch stays on after a press, so its conditions are tested anew on every frame. A failed
// account blocks it; otherwise a failing sign-in would be started over and over.
TEST(Step, TestPressOfPlayOnlyWhenPlayCanBePressed) {
  struct Case {
    const char* name;
    Update update;
    Account account;
    bool has_game;
    bool pressed;
  };
  const Case cases[] = {
      {"ready and idle", update::Ready{}, account_state::Idle{}, true, true},
      {"still checking", update::Checking{}, account_state::Idle{}, true, false},
      {"after a failed sign-in", update::Ready{}, account_state::Failed{"x"}, true, false},
      {"no game", update::Offline{}, account_state::Idle{}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LauncherFolder folder;
    Launcher launcher = folder.launcher(c.has_game);
    launcher.qa_play = true;
    launcher.update = c.update;
    launcher.account = c.account;
    // Something to sign in with is needed for a press to lead to SigningIn; with empty credentials
    // Play would go to the browser.
    launcher.sign_in.password = "pw";
    launcher.step(frame, LauncherFolder::wall);
    EXPECT_EQ(std::holds_alternative<account_state::SigningIn>(launcher.account), c.pressed);
    EXPECT_TRUE(launcher.qa_play);
  }
}

// Without a channel the switch has no effect even though the update is ready. Once one is set, the
// next frame presses, and the missing checkout turns the editor to Failed.
TEST(Step, TestPressOfWorldEditorNeedsAChannel) {
  const LauncherFolder folder;
  Launcher launcher = folder.launcher();
  launcher.qa_open_editor = true;
  launcher.update = update::Ready{};
  launcher.step(frame, LauncherFolder::wall);
  EXPECT_EQ(to_text(launcher.editor), "Idle");

  launcher.editor_channel =
      std::variant<editor::Channel, std::string>(editor::Channel{"map", "w", std::nullopt});
  launcher.step(frame, LauncherFolder::wall);
  // The press happened: the checkout it names is not there.
  const auto* failed = std::get_if<editor_state::Failed>(&launcher.editor);
  // Guards the dereference below and prints the state that was found instead.
  ASSERT_NE(failed, nullptr) << to_text(launcher.editor);
  EXPECT_TRUE(failed->text.starts_with("There's no map checkout at map.")) << failed->text;
  // Only one second has passed, so it is the press that settled the launcher and not the
  // three-second rule.
  EXPECT_TRUE(launcher.settled);
}

}  // namespace
}  // namespace tovik_launcher
