// The whole road of Play against real peers: a remembered sign-in at the
// testbed realm, then the stand-in game client started with the ticket.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/test_support/wait.hpp"
#include "launcher/account/sign_in.hpp"
#include "launcher/game/game.hpp"
#include "launcher/launcher.hpp"
#include "launcher/tests/fixture.hpp"
#include "launcher/words.hpp"
#include "realm-trust/trust.hpp"
#include "testbed/certs/certs.hpp"
#include "testbed/game/game.hpp"
#include "testbed/realm/realm.hpp"

namespace tovik_launcher {
namespace {

using namespace testing;
namespace tb = tovik::testbed;
namespace tr = tovik::testbed::realm;
namespace stand_in = tovik::testbed::game;

// Three different letters tell the tokens apart in a failed comparison: 's' is what the game must
// receive, 'a' is what the realm must be offered, and 'b' must replace 'a' in the saved sign-in.
const std::string session_token(64, 's');
const std::string saved_token(64, 'a');
const std::string new_token(64, 'b');

TEST(Play, FromARememberedSignInToARunningGame) {
  const tb::RealmCerts certs = tb::make_realm_certs().value();
  // Two frames are received before the answer goes out, because the saved token travels in the
  // second one; answering after the first would not wait for it.
  auto realm =
      tr::Server::start(
          {.cert_pem = certs.v4.pem,
           .key_pem = certs.v4.key.pem,
           .script = {tr::Receive{}, tr::Receive{},
                      tr::Send{fmt::format(R"({{"type":"Authenticated","token":"{}","remember":"{}"}})",
                                           session_token, new_token)}}})
          .value();

  const LauncherFolder dir;
  folder::Folder folder = dir.folder();
  // The fixture's folder names a closed port and has an empty trust, so both are replaced before
  // the launcher is built from it.
  folder.server = realm->address().to_string();
  folder.trust = tovik_realm_trust::Trust::encode(tovik_realm_trust::Trust{{}, std::nullopt, certs.ca.der});
  // The folder's own build carries the stand-in as its game client.
  folder::Running running = dir.running(true, false);
  // running() has already written a four-byte placeholder under this name, and copy_file without
  // options fails when its target exists.
  fs::remove(running.dir / viewer_file);
  fs::copy_file(TOVIK_STAND_IN_GAME, running.dir / viewer_file);

  ASSERT_EQ(account::remember(
                dir.game(), {.username = "ann", .password = "", .token = saved_token, .one_time = ""}, true),
            std::nullopt);
  auto [settings, saved] = account::remembered(dir.game());
  ASSERT_TRUE(saved.has_value());

  Launcher launcher = Launcher::from_parts(folder, running, dir.context(), LauncherFolder::start);
  // A launcher built from parts begins in Checking, which does not count as playable.
  launcher.update = update::Ready{};
  launcher.sign_in = *saved;
  launcher.remember = settings.remember;
  // The game draws at once and stays up until the test ends it.
  launcher.game_arguments = {std::string(stand_in::draw_option),
                             std::string(stand_in::stay_option) + "20000"};
  launcher.play();
  ASSERT_EQ(to_text(launcher.account), "SigningIn");

  // Launcher time is the made-up start plus the real time passed. The wait ends after 20 s, well
  // before the 60 s after which a game counts as up without drawing, so game_up here has to come
  // from the drawing marker.
  const auto began = std::chrono::steady_clock::now();
  Launcher::Step step = Launcher::carry_on;
  tovik::test_support::wait_until(
      [&] {
        step = launcher.step(LauncherFolder::start + (std::chrono::steady_clock::now() - began),
                             std::chrono::system_clock::now());
        // A failed sign-in or start also ends the wait, so the assertion below can print its text
        // without using up the 20 s.
        return step != Launcher::carry_on || std::holds_alternative<account_state::Failed>(launcher.account);
      },
      began + 20s, 10ms);
  ASSERT_EQ(step, Launcher::game_up) << to_text(launcher.account);
  ASSERT_TRUE(launcher.game.has_value());
  const auto game = launcher.game->process.id();

  // The stand-in records after its input has ended, which follows its
  // drawing marker closely.
  const fs::path record_path = running.dir / stand_in::record_file;
  tovik::test_support::wait_until([&] { return fs::exists(record_path); }, began + 20s, 10ms);
  const auto record = stand_in::read_record(record_path);
  (void)stand_in::kill(game);
  ASSERT_TRUE(record) << record.error().to_string();
  EXPECT_EQ(record->arguments, game::arguments(folder, running, realm->address(), launcher.game_arguments));
  EXPECT_EQ(record->working_folder, running.dir);
  EXPECT_EQ(record->input, R"({"token":")" + session_token + R"(","character_id":""})" + "\n");
  // Nothing beyond standard input, output and error may be inherited from the launcher.
  EXPECT_EQ(record->descriptors, (std::vector<int>{0, 1, 2}));

  // The realm saw the saved token, and the new one is what is kept now.
  const tr::Seen seen = realm->seen();
  // Has to stop the test on a mismatch: the next line indexes the second frame.
  ASSERT_EQ(seen.frames.size(), 2u);
  EXPECT_EQ(seen.frames[1], fmt::format(R"({{"type":"Remembered","token":"{}","terms":0}})", saved_token));
  EXPECT_EQ(launcher.sign_in.token, new_token);
  auto [settings_after, saved_after] = account::remembered(dir.game());
  ASSERT_TRUE(saved_after.has_value());
  EXPECT_EQ(saved_after->token, new_token);
  EXPECT_EQ(to_text(launcher.account), "Starting");
}

// The realm turns down a sign-in that has nothing but a one-time token. The token must be gone
// afterwards, or the next Play would send it again instead of opening the browser.
TEST(Play, ARefusedOneTimeTokenIsNotOfferedAgain) {
  const tb::RealmCerts certs = tb::make_realm_certs().value();
  auto realm =
      tr::Server::start({.cert_pem = certs.v4.pem,
                         .key_pem = certs.v4.key.pem,
                         .script = {tr::Receive{}, tr::Receive{},
                                    tr::Send{R"({"type":"Rejected","reason":"authentication_required"})"}}})
          .value();
  const LauncherFolder dir;
  folder::Folder folder = dir.folder();
  folder.server = realm->address().to_string();
  folder.trust = tovik_realm_trust::Trust::encode(tovik_realm_trust::Trust{{}, std::nullopt, certs.ca.der});
  Launcher launcher = Launcher::from_parts(folder, dir.running(), dir.context(), LauncherFolder::start);
  launcher.update = update::Ready{};
  launcher.sign_in = credentials("", "", "", std::string(64, 'o'));
  launcher.play();

  // The queue is looked at before stepping, so the loop ends without a further frame once step()
  // has taken the answer. Launcher time stands still at one second, as nothing checked here
  // depends on it.
  tovik::test_support::wait_until(
      [&] {
        if (!launcher.signing_in) return true;
        launcher.step(LauncherFolder::start + 1s, std::chrono::system_clock::now());
        return false;
      },
      std::chrono::steady_clock::now() + 20s, 10ms);
  EXPECT_EQ(to_text(launcher.account), R"(Failed("That account name or password is wrong."))");
  EXPECT_EQ(launcher.sign_in, credentials("", "", "", ""));
  // With nothing left to sign in with, the next Play goes to the browser.
  launcher.account = account_state::Idle{};
  launcher.play();
  EXPECT_FALSE(launcher.signing_in.has_value());
}

}  // namespace
}  // namespace tovik_launcher
