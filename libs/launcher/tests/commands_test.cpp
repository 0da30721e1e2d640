/*
 * Puts the launcher's public fields into a chosen situation, calls one command or text getter, and
 * checks which fields, files and messages changed. States are compared as text through to_text, so
 * one string covers both the kind of state and its contents. The table tests for commands build a
 * new folder and launcher for each row, because a press leaves files, jobs and flags behind; the
 * two status tests reuse one launcher and overwrite its update and account before reading. Repair
 * and sign-out also start jobs, and their tests follow these to the end.
 */
#include <gtest/gtest.h>

#include "base/test_support/files.hpp"
#include "launcher/launcher.hpp"
#include "launcher/signup/tests/outcome.hpp"
#include "launcher/state_dump.hpp"
#include "launcher/tests/fixture.hpp"
#include "launcher/words.hpp"

namespace tovik_launcher {
namespace {

using namespace testing;

// A press on play is accepted when a game is present, the account is not busy and the update state
// lets the installed build run. Refused, offline, paused and failed-repair states let it run; a
// failed update does not. An accepted press goes on to sign in and clears the attempts file, while
// a refused one leaves the things checked here as they were.
TEST(Play, GatesAndSettle) {
  struct Case {
    const char* name;
    Update update;
    Account account;
    bool has_game;
    bool signs_in;
  };
  const Case cases[] = {
      {"ready", update::Ready{}, account_state::Idle{}, true, true},
      {"refused", update::Refused{"b2"}, account_state::Idle{}, true, true},
      {"offline", update::Offline{}, account_state::Idle{}, true, true},
      {"paused", update::Paused{}, account_state::Idle{}, true, true},
      {"repaired", update::Repaired{0}, account_state::Idle{}, true, true},
      {"repair failed", update::RepairFailed{"x"}, account_state::Idle{}, true, true},
      {"after a failed sign-in", update::Ready{}, account_state::Failed{"x"}, true, true},
      {"checking", update::Checking{}, account_state::Idle{}, true, false},
      {"downloading", update::Downloading{"b2"}, account_state::Idle{}, true, false},
      {"restarting", update::Restarting{"b2"}, account_state::Idle{}, true, false},
      {"new launcher", update::NewLauncher{"a"}, account_state::Idle{}, true, false},
      {"repairing", update::Repairing{}, account_state::Idle{}, true, false},
      {"failed", update::Failed{"x"}, account_state::Idle{}, true, false},
      {"no game", update::Ready{}, account_state::Idle{}, false, false},
      {"browser", update::Ready{}, account_state::Browser{}, true, false},
      {"signing in", update::Ready{}, account_state::SigningIn{}, true, false},
      {"starting", update::Ready{}, account_state::Starting{}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LauncherFolder folder;
    // The file must exist before the press: its removal marks an accepted press and its survival a
    // refused one. Without it the check for removal would pass even if play() did nothing.
    write_file(folder.game() / "attempts", "1");
    Launcher launcher = folder.launcher(c.has_game);
    launcher.update = c.update;
    launcher.account = c.account;
    // A password is enough to keep an accepted press off the browser route, even with an empty
    // user name, so the expected state is SigningIn and not Browser.
    launcher.sign_in = {.username = "", .password = "pw", .token = "", .one_time = ""};
    const std::string account_before = to_text(launcher.account);

    launcher.play();
    if (c.signs_in) {
      EXPECT_EQ(to_text(launcher.account), "SigningIn");
      EXPECT_TRUE(launcher.signing_in.has_value());
      EXPECT_TRUE(launcher.settled);
      EXPECT_FALSE(fs::exists(folder.game() / "attempts"));
    } else {
      // Some refused rows begin in Browser, SigningIn or Starting, so the account is compared with
      // its own earlier text rather than with Idle.
      EXPECT_EQ(to_text(launcher.account), account_before);
      EXPECT_FALSE(launcher.signing_in.has_value());
      EXPECT_FALSE(launcher.settled);
      EXPECT_TRUE(fs::exists(folder.game() / "attempts"));
    }
  }
}

TEST(Play, RoutesToTheBrowserWithoutPasswordOrToken) {
  struct Case {
    const char* name;
    account::SignIn sign_in;
    bool browser;
  };
  // A password, a saved token or a one-time token is each enough to skip the browser, the last
  // even without a user name. A remembered user name by itself still leads there.
  const Case cases[] = {
      {"nothing", credentials(""), true},
      {"only a remembered user name", credentials("ann"), true},
      {"a password", credentials("ann", "pw"), false},
      {"a saved token", credentials("ann", "", std::string(64, 't')), false},
      {"a one-time token", credentials("", "", "", std::string(64, 'o')), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LauncherFolder folder;
    Launcher launcher = folder.launcher();
    launcher.update = update::Ready{};
    launcher.sign_in = c.sign_in;
    launcher.play();
    // With credentials at hand no browser wait may be set up, and the checks further down apply to
    // the browser route alone.
    if (!c.browser) {
      EXPECT_EQ(to_text(launcher.account), "SigningIn");
      EXPECT_FALSE(launcher.web.has_value());
      continue;
    }
    // The browser route leaves signing_in empty whether or not the wait could be set up, so this
    // holds for both outcomes below.
    EXPECT_FALSE(launcher.signing_in.has_value());
    // A browser sign-in either waits, with its address to open, or says
    // why it cannot.
    if (launcher.web) {
      EXPECT_EQ(to_text(launcher.account), "Browser");
      EXPECT_EQ(launcher.open_url, launcher.web->login_address);
    } else {
      EXPECT_FALSE(launcher.open_url.has_value());
      // The cause inside the parentheses depends on the machine, so only the two ends of the text
      // are compared. to_text puts the message in quotes, which is why the expected end has a
      // quote and a bracket after the full stop.
      const std::string failed = to_text(launcher.account);
      EXPECT_TRUE(failed.starts_with(R"(Failed("The launcher couldn't wait for the browser sign-in ()"))
          << failed;
      EXPECT_TRUE(failed.ends_with(").\")")) << failed;
    }
  }
}

TEST(Paste, GoesIntoTheWaitingSignInsSlot) {
  const LauncherFolder folder;
  Launcher launcher = folder.launcher();
  launcher.paste("http://127.0.0.1:1/done?code=a&state=b");  // nothing waits: dropped

  // The sender stays in scope until the test ends, so the channel stays open and the sign-in looks
  // like one that is still waiting.
  auto [sender, receiver] = tovik::channel<web::Outcome>();
  launcher.web = web::Waiting{.result = std::move(receiver), .login_address = "x"};
  // The slot is shared: this copy of the pointer sees what paste() writes through the launcher. A
  // later paste replaces the earlier one, so "second" is left and "first" is neither queued nor
  // joined to it.
  const std::shared_ptr<web::Pasted> slot = launcher.web->pasted;
  // The slot starts empty, so the text found at the end can only come from the two pastes made
  // while this sign-in waits.
  EXPECT_FALSE(slot->text.has_value());
  launcher.paste("first");
  launcher.paste("second");
  EXPECT_EQ(slot->text, "second");
}

// Repair needs a game that was downloaded, no sign-in under way, no running download or repair,
// and an update state other than checking or needing a new launcher. A failed update does not stop
// it, although the same state stops play.
TEST(Repair, Gates) {
  struct Case {
    const char* name;
    bool downloaded;
    bool has_game;
    Update update;
    Account account;
    bool downloading;
    bool repairing;
    bool starts;
  };
  const Case cases[] = {
      {"ready", true, true, update::Ready{}, account_state::Idle{}, false, false, true},
      {"failed update", true, true, update::Failed{"x"}, account_state::Idle{}, false, false, true},
      {"repair failed before", true, true, update::RepairFailed{"x"}, account_state::Failed{"y"}, false,
       false, true},
      {"the folder's own build", false, true, update::Ready{}, account_state::Idle{}, false, false, false},
      {"no game", true, false, update::Ready{}, account_state::Idle{}, false, false, false},
      {"checking", true, true, update::Checking{}, account_state::Idle{}, false, false, false},
      {"new launcher", true, true, update::NewLauncher{"a"}, account_state::Idle{}, false, false, false},
      {"a download runs", true, true, update::Ready{}, account_state::Idle{}, true, false, false},
      {"a repair runs", true, true, update::Ready{}, account_state::Idle{}, false, true, false},
      {"signing in", true, true, update::Ready{}, account_state::SigningIn{}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LauncherFolder folder;
    Launcher launcher = folder.launcher(c.has_game, c.downloaded);
    launcher.update = c.update;
    launcher.account = c.account;
    // Both senders live to the end of the pass, so a queue handed to the launcher looks like a job
    // that is still running. In the other rows the queues stay here and the launcher sees no job.
    auto [download_sender, download_queue] = tovik::channel<install::Event>();
    auto [repair_sender, repair_queue] = tovik::channel<install::Event>();
    if (c.downloading) launcher.downloading = std::move(download_queue);
    if (c.repairing) launcher.repairing = std::move(repair_queue);
    // Read after the row's state is set and before the press, so a refused repair can be shown to
    // leave even the contents of the state alone.
    const std::string before = to_text(launcher.update);

    launcher.repair();
    if (!c.starts) {
      EXPECT_EQ(to_text(launcher.update), before);
      continue;
    }
    // repair() sets this state itself, before any report of the worker is taken in: it begins with
    // the checking phase, at 0 of 1.
    EXPECT_EQ(to_text(launcher.update), "Repairing { checking: true, done: 0, total: 1 }");
    // This check has to stop the test on failure, because the next step dereferences the queue.
    ASSERT_TRUE(launcher.repairing.has_value());
    // The worker reports and ends on its own; its folder must outlive it.
    EXPECT_TRUE(wait_for_end(*launcher.repairing));
  }
}

// A busy account comes before the update state: Browser, SigningIn and Starting hide "The game is
// up to date." A failed account does not, so Checking together with a failed sign-in still reads
// "Checking for updates...", and the sign-in's error has no place in this line.
TEST(Status, FirstCaseThatApplies) {
  struct Case {
    Update update;
    Account account;
    std::string expected;
  };
  // Repairing chooses its text by its first value, true for checking and false for downloading.
  // Repaired separates zero from other counts: 3 names the number of files, 0 says that nothing
  // needed repairing. The texts of Failed and RepairFailed come out unchanged, with quotes and
  // line breaks, unlike in to_text, which escapes them.
  const Case cases[] = {
      {update::Ready{}, account_state::Browser{}, "Finish signing in in your browser..."},
      {update::Ready{}, account_state::SigningIn{}, "Signing in..."},
      {update::Ready{}, account_state::Starting{}, "Opening the game..."},
      {update::Checking{}, account_state::Failed{"not shown here"}, "Checking for updates..."},
      {update::Downloading{"b7", 1, 2}, account_state::Idle{}, "Downloading build b7..."},
      {update::Restarting{"b7"}, account_state::Idle{}, "Build b7 is ready. Restarting..."},
      {update::Ready{}, account_state::Idle{}, "The game is up to date."},
      {update::Refused{"b7"}, account_state::Idle{},
       "The newest build (b7) didn't start on this PC, so you're playing the one before it. Please tell us "
       "in "
       "#bugs on Discord."},
      {update::Offline{}, account_state::Idle{},
       "Couldn't check for updates. You can still play the installed build."},
      {update::Paused{}, account_state::Idle{},
       "Downloads are paused for now. Your installed game still works; try again later."},
      {update::NewLauncher{"a"}, account_state::Idle{},
       "This build needs a new launcher. Download it from the portal."},
      {update::Repairing{true, 1, 2}, account_state::Idle{}, "Repairing: checking the game's files..."},
      {update::Repairing{false, 1, 2}, account_state::Idle{}, "Repairing: downloading the damaged files..."},
      {update::Repaired{3}, account_state::Idle{}, "3 game files repaired. The game is up to date."},
      {update::Repaired{0}, account_state::Idle{}, "All game files checked: nothing needed repairing."},
      {update::RepairFailed{"as \"is\""}, account_state::Idle{}, "as \"is\""},
      {update::Failed{"line\nbreak"}, account_state::Idle{}, "line\nbreak"},
  };
  // One launcher serves the whole table because both inputs are replaced before each reading; the
  // line must follow from these two fields and not from the row before.
  const LauncherFolder folder;
  Launcher launcher = folder.launcher();
  for (const Case& c : cases) {
    launcher.update = c.update;
    launcher.account = c.account;
    EXPECT_EQ(launcher.status(), c.expected) << to_text(c.update) << " " << to_text(c.account);
  }
}

// The detail line appears while a download or repair runs and the account is not busy. A failed
// account does not hide it.
TEST(StatusDetail, CountsInFilesOrOneDecimalMegabytes) {
  struct Case {
    Update update;
    Account account;
    std::optional<std::string> expected;
  };
  // A megabyte is 1,000,000 bytes here: 52,428,800 gives 52.4 and 104,857,600 gives 104.9. The
  // rounding works on the double, so 2.55 and 9.95, both stored slightly below the tie, become 2.5
  // and 9.9. A byte total of zero gives no detail at all, while the checking phase counts files
  // and does show "0 of 0 files".
  const Case cases[] = {
      {update::Downloading{"b", 52'428'800, 104'857'600}, account_state::Idle{}, "52.4 of 104.9 MB"},
      // An exact tie goes to the even digit; just past it rounds up.
      {update::Downloading{"b", 1'250'000, 1'350'001}, account_state::Idle{}, "1.2 of 1.4 MB"},
      // 1.15 as a double lies just below the tie.
      {update::Downloading{"b", 0, 1'150'000}, account_state::Idle{}, "0.0 of 1.1 MB"},
      {update::Downloading{"b", 0, 0}, account_state::Idle{}, std::nullopt},
      {update::Downloading{"b", 1, 2}, account_state::SigningIn{}, std::nullopt},
      {update::Downloading{"b", 1, 2'000'000'000'000}, account_state::Failed{"x"}, "0.0 of 2000000.0 MB"},
      {update::Repairing{true, 0, 0}, account_state::Idle{}, "0 of 0 files"},
      {update::Repairing{true, 12, 3400}, account_state::Idle{}, "12 of 3400 files"},
      {update::Repairing{true, 12, 3400}, account_state::Starting{}, std::nullopt},
      {update::Repairing{false, 2'550'000, 9'950'000}, account_state::Idle{}, "2.5 of 9.9 MB"},
      {update::Repairing{false, 0, 0}, account_state::Idle{}, std::nullopt},
      {update::Ready{}, account_state::Idle{}, std::nullopt},
      {update::Failed{"x"}, account_state::Idle{}, std::nullopt},
  };
  const LauncherFolder folder;
  Launcher launcher = folder.launcher();
  for (const Case& c : cases) {
    launcher.update = c.update;
    launcher.account = c.account;
    EXPECT_EQ(launcher.status_detail(), c.expected) << to_text(c.update) << " " << to_text(c.account);
  }
}

// The press acts exactly when no reason to wait is given, and each gate
// gives its own reason.
TEST(OpenEditor, GatesAndTheirReasons) {
  struct Case {
    const char* name;
    bool channel;
    Update update;
    bool has_game;
    EditorState editor;
    Account account;
    const char* reason;  // text key; none: the press acts
  };
  // Some rows fail several gates at once to fix their order. With the editor open and the account
  // in the browser, Checking still gives the update reason, and a missing game is named before an
  // open editor. An editor that closed or failed does not block a new press.
  const Case cases[] = {
      {"all gates pass", true, update::Ready{}, true, editor_state::Closed{}, account_state::Failed{"x"},
       nullptr},
      {"offline passes", true, update::Offline{}, true, editor_state::Failed{"y"}, account_state::Idle{},
       nullptr},
      {"no channel", false, update::Ready{}, true, editor_state::Idle{}, account_state::Idle{},
       "launcher.launcher.editor_waits_account"},
      {"not playable", true, update::Checking{}, true, editor_state::Open{"w"}, account_state::Browser{},
       "launcher.launcher.editor_waits_update"},
      {"repairing", true, update::Repairing{}, true, editor_state::Idle{}, account_state::Idle{},
       "launcher.launcher.editor_waits_update"},
      {"no game", true, update::Ready{}, false, editor_state::Open{"w"}, account_state::Idle{},
       "launcher.launcher.editor_waits_game"},
      {"editor open", true, update::Ready{}, true, editor_state::Open{"w"}, account_state::Idle{},
       "launcher.launcher.editor_waits_open"},
      {"editor starting", true, update::Ready{}, true, editor_state::Starting{}, account_state::Idle{},
       "launcher.launcher.editor_waits_starting"},
      {"editor downloading", true, update::Ready{}, true, editor_state::Downloading{}, account_state::Idle{},
       "launcher.launcher.editor_waits_starting"},
      {"account busy", true, update::Ready{}, true, editor_state::Idle{}, account_state::SigningIn{},
       "launcher.launcher.editor_waits_account"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LauncherFolder folder;
    Launcher launcher = folder.launcher(c.has_game);
    // The channel holds an error text instead of a real channel. An accepted press therefore ends
    // at once in Failed("broken"), which shows that it ran without a download or an editor
    // process.
    if (c.channel)
      launcher.editor_channel = std::variant<editor::Channel, std::string>(std::string("broken"));
    launcher.update = c.update;
    launcher.editor = c.editor;
    launcher.account = c.account;
    // The reason is read before the press, since an accepted press changes the editor state on
    // which it depends.
    EXPECT_EQ(launcher.editor_waits_for(), c.reason ? std::optional(text(c.reason)) : std::nullopt);
    const std::string before = to_text(launcher.editor);
    launcher.open_editor();
    const bool acts = c.reason == nullptr;
    EXPECT_EQ(launcher.settled, acts);
    // The row that starts from Failed("y") must end in Failed("broken"), so an old failure cannot
    // pass for the result of the press.
    EXPECT_EQ(to_text(launcher.editor), acts ? R"(Failed("broken"))" : before);
  }
}

TEST(SignOut, TakesTheSavedSignInOutAndStartsTheJob) {
  struct Case {
    const char* name;
    bool removable;  // a folder with something in it cannot be deleted as a file
  };
  // The braced list lives until the loop ends, so the reference to each case stays valid in the
  // body.
  for (const Case& c :
       {Case{"the sign-in file goes", true}, Case{"a sign-in file that cannot be removed", false}}) {
    SCOPED_TRACE(c.name);
    const LauncherFolder folder;
    const fs::path saved = folder.game() / "sign-in.json";
    if (c.removable) {
      write_file(saved, "sealed");
    } else {
      write_file(saved / "held", "x");
    }
    // This neighbour of the sign-in file must survive: signing out forgets the account, not the
    // player's settings.
    write_file(folder.game() / "launcher-settings.json", "settings");
    Launcher launcher = folder.launcher();
    // No port: the realm is not resolved, so the job ends at once.
    launcher.folder.server = "127.0.0.1";
    launcher.sign_in = credentials("ann", "pw", std::string(64, 't'));

    const signup::JobHandle job = launcher.sign_out();

    // The password and the token are gone from memory even when the file could not be deleted; the
    // user name stays for the next sign-in.
    EXPECT_EQ(launcher.sign_in, credentials("ann"));
    EXPECT_EQ(fs::exists(saved), !c.removable);
    EXPECT_EQ(read_file(folder.game() / "launcher-settings.json"), "settings");
    ASSERT_NE(job, nullptr);
    // The server cannot be reached here, and the job reports that as its own outcome. The local
    // sign-out checked above does not depend on it.
    const std::optional<signup::Done> done = signup::testing::outcome(job);
    ASSERT_TRUE(done.has_value());
    const auto* failed = std::get_if<signup::done::Failed>(&*done);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->text, "Can't reach the server. Check your connection and try again.");
  }
}

// The marker file means off, so its presence is the opposite of the flag. A switch that cannot
// change the file must leave the flag alone too, or the next start would disagree with what the
// player saw.
TEST(CrashReportSwitch, FileAndFlagChangeTogether) {
  const std::string not_saved = "The crash report setting couldn't be saved (";
  struct Case {
    const char* name;
    bool on_before;
    bool on;
    bool marker_as_folder;  // with something in it: it can be neither written nor deleted
    bool saved;
  };
  const Case cases[] = {
      {"switched off", true, false, false, true},
      {"switched on", false, true, false, true},
      {"the marker cannot be written", true, false, true, false},
      {"the marker cannot be deleted", false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LauncherFolder folder;
    const fs::path marker = folder.game() / "crash-reports-off";
    if (c.marker_as_folder) {
      write_file(marker / "held", "x");
    } else if (!c.on_before) {
      // Reports that are off before the switch need their marker on disk, or switching them on
      // would have nothing to delete.
      write_file(marker, "crash files stay on this PC\n");
    }
    Launcher launcher = folder.launcher();
    // Set after the launcher is built, so the row decides the starting flag, including where the
    // marker is a folder.
    launcher.crash_reports_on = c.on_before;

    launcher.switch_crash_reports(c.on);

    if (c.saved) {
      EXPECT_EQ(launcher.crash_reports_on, c.on);
      EXPECT_FALSE(launcher.notice.has_value());
      EXPECT_TRUE(folder.lines().empty());
      if (c.on) {
        EXPECT_FALSE(fs::exists(marker));
      } else {
        // Switching off must write these exact words and not merely an empty file.
        EXPECT_EQ(read_file(marker), "crash files stay on this PC\n");
      }
      continue;
    }
    // A failed switch keeps the old flag, tells the player through the notice and leaves one line
    // for the log.
    EXPECT_EQ(launcher.crash_reports_on, c.on_before);
    ASSERT_TRUE(launcher.notice.has_value());
    EXPECT_TRUE(launcher.notice->starts_with(not_saved)) << *launcher.notice;
    EXPECT_TRUE(launcher.notice->ends_with(").")) << *launcher.notice;
    // The 2 stands for the closing bracket and full stop. A notice of exactly that length would
    // have empty brackets, so it must be longer.
    EXPECT_GT(launcher.notice->size(), not_saved.size() + 2) << "no cause given";
    const std::vector<std::string> lines = folder.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("crash report switch: ")) << lines[0];
  }
}

TEST(RestartIntoShell, AMissingShellIsToldInTheStateDump) {
  const LauncherFolder folder;
  Launcher launcher = folder.launcher();
  launcher.update = update::Restarting{"b2"};

  // No shell program exists in this folder, so the start fails. The call returns false and turns
  // Restarting into Failed, which keeps the launcher from waiting for a restart that will not
  // come.
  EXPECT_FALSE(launcher.restart_into_shell({}));

  const auto* failed = std::get_if<update::Failed>(&launcher.update);
  ASSERT_NE(failed, nullptr) << to_text(launcher.update);
  EXPECT_EQ(failed->text, "The update is ready, but " + (folder.root() / "tovik-launcher.exe").string() +
                              " didn't start: " + tovik::test_support::missing_file_words(folder.root()) +
                              ". Start the launcher again.");
  // A failed update refuses play, hence can_play is false. The dump carries the update as to_text
  // writes it inside a JSON string, so the quote after "Failed(" appears with a backslash.
  const std::string dump = state_dump(launcher, 7);
  EXPECT_NE(dump.find(R"("can_play":false)"), std::string::npos) << dump;
  EXPECT_NE(dump.find(R"("update":"Failed(\"The update is ready, but )"), std::string::npos) << dump;
}

}  // namespace
}  // namespace tovik_launcher
