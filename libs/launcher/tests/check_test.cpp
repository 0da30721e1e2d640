/*
 * Tests how the launcher learns about builds and what it decides. Some tests hand documents
 * straight to consider, others start a check and step frames until its answer has been taken, and
 * the last one goes through start_up with a local portal. Every test prepares its own
 * LauncherFolder on disk, mostly before the launcher is built, and compares states through their
 * text forms. Where a job was started in the background, the test waits for its end or keeps hold
 * of its channel.
 */
#include <gtest/gtest.h>

#include "base/test_support/wait.hpp"
#include "json/parse.hpp"
#include "launcher/install/install.hpp"
#include "launcher/keys/keys.hpp"
#include "launcher/launcher.hpp"
#include "launcher/tests/fixture.hpp"
#include "testbed/portal/portal.hpp"
#include "testbed/signing/signing.hpp"
#include "update/signing/tests/kit_signers.hpp"

namespace tovik_launcher {
namespace {

using namespace testing;

tovik_json::Value json(std::string_view text) { return tovik_json::parse(text).value(); }

// One document goes through consider per row. The rows differ in the document, in what is
// installed and in the marker files that lie in the folder.
TEST(Consider, ThePlanDecidesTheUpdateState) {
  struct Case {
    const char* name;
    std::string latest;
    bool has_game;
    bool downloaded;
    bool refused;        // game/refused lists b2
    bool repair_wanted;  // the game asked for a repair
    std::string after;
  };
  // The fixture runs b1, so the second document offers nothing new, while the first one offers an
  // update.
  const std::string newer = R"({"build":"b2","version":9,"app":"pc-shell-2"})";
  const std::string same = R"({"build":"b1","version":5,"app":"pc-shell-2"})";
  // Pairs of rows show what tips each decision. A refused b2 is only reported while there is a
  // game, but is a failure without one. A wanted repair runs for a downloaded build and is passed
  // over for the folder's own. CON is a reserved device name on Windows, so it cannot name a build
  // and counts as no offer.
  const Case cases[] = {
      {"a newer build", newer, true, true, false, false, R"(Downloading { build: "b2", done: 0, total: 0 })"},
      {"a build while there is no game", same, false, true, false, false,
       R"(Downloading { build: "b1", done: 0, total: 0 })"},
      {"another launcher", R"({"build":"b2","version":9,"app":"other","launcher":"/get"})", true, true, false,
       false, R"(NewLauncher("http://127.0.0.1:9/get"))"},
      {"refused with the game", newer, true, true, true, false, R"(Refused("b2"))"},
      {"refused without the game", newer, false, true, true, false,
       R"(Failed("The newest build didn't start on this PC, and no earlier one is installed. Please tell us in )"
       R"(#bugs on Discord."))"},
      {"up to date", same, true, true, false, false, "Ready"},
      {"up to date, repair wanted", same, true, true, false, true,
       "Repairing { checking: true, done: 0, total: 1 }"},
      {"the folder's own build never repairs", same, true, false, false, true, "Ready"},
      {"nothing offered and no game", R"({"build":"CON"})", false, true, false, false,
       R"(Failed("The update server has no build of the game."))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LauncherFolder folder;
    // The markers have to be on disk before consider runs, since it decides by them.
    if (c.refused) write_file(folder.game() / "refused", "b2\n");
    if (c.repair_wanted) write_file(folder.crashes() / "repair-wanted", "");
    Launcher launcher = folder.launcher(c.has_game, c.downloaded);
    launcher.consider(json(c.latest));
    EXPECT_EQ(to_text(launcher.update), c.after);
    // The document is kept whatever was decided, even when its build is refused or unusable.
    EXPECT_EQ(launcher.latest, json(c.latest));
    // The expected text also tells whether a download must have been started, so the table needs
    // no extra column for it.
    const bool fetches = c.after.starts_with("Downloading");
    EXPECT_EQ(launcher.downloading.has_value(), fetches);
    if (fetches) {
      // Lets the job finish within this pass, so that it does not outlive the folder it works in.
      EXPECT_TRUE(wait_for_end(*launcher.downloading));
    }
    if (launcher.repairing) {
      EXPECT_TRUE(wait_for_end(*launcher.repairing));
    }
  }
}

// A check that brought nothing changes the state to Offline but does not erase what an earlier one
// found.
TEST(Consider, NoDocumentKeepsTheLastOne) {
  const LauncherFolder folder;
  Launcher launcher = folder.launcher();
  launcher.consider(json(R"({"build":"b1"})"));
  launcher.consider(std::nullopt);
  EXPECT_EQ(to_text(launcher.update), "Offline");
  EXPECT_EQ(launcher.latest, json(R"({"build":"b1"})"));
}

TEST(Consider, ReadsTheSignersAgain) {
  const LauncherFolder folder;
  Launcher launcher = folder.launcher();
  // Written after the launcher was built, so only a new read inside consider can pick it up.
  write_file(folder.root() / "update.pub", std::string(32, '\x09'));
  launcher.consider(json(R"({"build":"b1"})"));
  EXPECT_EQ(launcher.folder.signers,
            tovik_update::signing::SignerSet::from_update_pub(std::string(32, '\x09')).value());

  // An unreadable signer file keeps the set in use.
  fs::remove(folder.root() / "update.pub");
  launcher.consider(json(R"({"build":"b1"})"));
  EXPECT_EQ(launcher.folder.signers,
            tovik_update::signing::SignerSet::from_update_pub(std::string(32, '\x09')).value());
}

// Steps frames until the running check has ended, at most 10 seconds.
void finish_check(Launcher& launcher) {
  // Every frame gets the same instant, so no delay inside step can run out while the check is
  // pending. A timeout is not reported here; the callers notice it by the state they expect next.
  tovik::test_support::wait_until(
      [&] {
        if (!launcher.checking) return true;
        launcher.step(LauncherFolder::start, LauncherFolder::wall);
        return false;
      },
      std::chrono::steady_clock::now() + 10s);
}

TEST(Check, AnUnreachablePortalEndsOffline) {
  const LauncherFolder folder;
  Launcher launcher = folder.launcher();
  // Starts from Ready, so that the change to Checking can be seen.
  launcher.update = update::Ready{};
  launcher.check();
  EXPECT_EQ(to_text(launcher.update), "Checking");
  ASSERT_TRUE(launcher.checking.has_value());
  finish_check(launcher);
  EXPECT_EQ(to_text(launcher.update), "Offline");
  // Nothing was received, so there is still no document to keep.
  EXPECT_FALSE(launcher.latest.has_value());
  EXPECT_TRUE(folder.lines().empty()) << "a failed fetch is not reported";
}

// Runs a check to its end against the folder's closed portal.
void check_offline(Launcher& launcher) {
  // The portal cannot be reached, so the only thing that can vary between callers is what the
  // check does besides fetching.
  launcher.check();
  finish_check(launcher);
  EXPECT_EQ(to_text(launcher.update), "Offline");
}

// A pending key change must not depend on the portal: the fetch fails here, yet the new signer is
// added.
TEST(Check, AppliesAKeyChangePastItsHoldEvenOffline) {
  namespace kit = tovik::testbed::signing;
  using tovik_update::signing::testing::set_of;
  const LauncherFolder folder;
  const kit::Signer alpha = kit::ed25519_signer("alpha").value();
  const kit::Signer carol = kit::ed25519_signer("carol").value();
  // Only alpha is accepted at first; carol is the key to be added.
  write_file(folder.root() / "signers.json", set_of({alpha}).to_json().value());
  // The nonce in the statement is the same as in the record below, and alpha's assertion is made
  // over exactly this text.
  const std::string statement = kit::key_statement_add(kit::key_nonce(1), kit::signer_json(carol));
  // A first_seen of 0 is the start of the epoch, so the hold ended long ago and the change is due
  // at the first check.
  keys::Record record{.pending = keys::Pending{.nonce = kit::key_nonce(1),
                                               .announcer = "alpha",
                                               .first_seen = 0,  // long past
                                               .statement = statement,
                                               .assertion = kit::assertion(alpha, statement).value()},
                      .settled = {}};
  std::string text;
  keys::serialize(text, record);
  // The record has to be on disk before the check runs.
  write_file(keys::record_path(folder.root()), text);

  Launcher launcher = folder.launcher();
  check_offline(launcher);
  // Read back from the folder, not from the launcher, to show that the change was written to disk.
  EXPECT_EQ(tovik_update::signing::SignerSet::read(folder.root()).value(), set_of({alpha, carol}));
  EXPECT_TRUE(folder.lines().empty());
}

TEST(Check, ReportsAFailedKeyChangePassOnOneLine) {
  const LauncherFolder folder;
  write_file(keys::record_path(folder.root()), "{}");
  Launcher launcher = folder.launcher();
  // Takes the install lock that the key change pass needs. It has to be a named variable, so that
  // the lock is held until the check has ended.
  const auto held = install::exclusive(launcher.folder).value();
  check_offline(launcher);
  // Compares the whole list, so a second line would fail the test too.
  EXPECT_EQ(folder.lines(),
            std::vector<std::string>{"key change: " + std::string(install::lock_held_message)});
}

TEST(Check, IsIgnoredWhileADownloadOrRepairRuns) {
  // The same steps run once for each kind of job, each with a launcher of its own.
  for (const bool repair : {false, true}) {
    SCOPED_TRACE(repair ? "repair" : "download");
    const LauncherFolder folder;
    Launcher launcher = folder.launcher();
    // The sender stays in scope, so the receiver does not turn into Gone while check is tried.
    auto [sender, receiver] = tovik::channel<install::Event>();
    if (repair) {
      launcher.update = update::Repairing{.checking = false, .done = 1, .total = 2};
      launcher.repairing = std::move(receiver);
    } else {
      launcher.update = update::Downloading{.build = "b2", .done = 1, .total = 2};
      launcher.downloading = std::move(receiver);
    }
    // Taken before check, so any change of phase or counts would show.
    const std::string before = to_text(launcher.update);
    launcher.check();
    EXPECT_EQ(to_text(launcher.update), before);
    EXPECT_FALSE(launcher.checking.has_value()) << "no check started";

    // The job's result still reaches the launcher.
    sender.send(install::Failed{"stopped"});
    auto& queue = repair ? launcher.repairing : launcher.downloading;
    ASSERT_TRUE(queue.has_value());
    // An Event here means that check left the receiver in place and its queue intact.
    EXPECT_TRUE(std::holds_alternative<install::Event>(queue->try_receive()));
  }
}

// Start-up reads the saved settings and markers, begins a check by itself and becomes Ready once
// the portal names the running build.
TEST(StartUp, RealFolderAndPortal) {
  auto portal = tovik::testbed::Portal::start({}).value();
  const std::string latest = R"({"build":"b1","version":5,"app":"pc-shell-2","notes":"hello"})";
  // Has to be served before start_up, which sends its request at once.
  portal->put("/test/latest.json", latest);

  const LauncherFolder folder;
  write_file(folder.game() / "launcher-settings.json", R"({"username":"ann","remember":true})");
  write_file(folder.game() / "crash-reports-off", "");
  // The count of start attempts, which must survive until the launcher has settled.
  write_file(folder.game() / "attempts", "1");

  const Clock::time_point now = Clock::now();
  Launcher launcher = Launcher::start_up(folder.folder(portal->address()), folder.running(true, false),
                                         folder.context(), now);
  EXPECT_EQ(to_text(launcher.update), "Checking");
  EXPECT_EQ(launcher.sign_in, credentials("ann"));
  EXPECT_TRUE(launcher.remember);
  EXPECT_FALSE(launcher.crash_reports_on);
  EXPECT_FALSE(launcher.editor_channel.has_value());
  EXPECT_FALSE(launcher.settled);
  EXPECT_EQ(launcher.started, now);

  // Each step passes the instant of the start, so the elapsed time stays 0 s, below the 3 s after
  // which step would settle.
  tovik::test_support::wait_until(
      [&] {
        if (!launcher.checking) return true;
        EXPECT_EQ(launcher.step(now, LauncherFolder::wall), Launcher::carry_on);
        return false;
      },
      std::chrono::steady_clock::now() + 10s);
  EXPECT_FALSE(launcher.checking.has_value());
  EXPECT_EQ(to_text(launcher.update), "Ready");
  EXPECT_EQ(launcher.latest, json(latest));
  EXPECT_TRUE(fs::exists(folder.game() / "attempts")) << "settled only after three seconds";

  // Looks for the request in the portal's log, so the Ready state is known to rest on a real
  // fetch.
  bool asked = false;
  for (const auto& request : portal->requests()) asked |= request.target == "/test/latest.json";
  EXPECT_TRUE(asked);
}

}  // namespace
}  // namespace tovik_launcher
