// Play with nothing saved: the browser sign-in through the testbed website,
// then the realm sign-in with the one-time token, then the game.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/test_support/wait.hpp"
#include "launcher/account/sign_in.hpp"
#include "launcher/launcher.hpp"
#include "launcher/tests/fixture.hpp"
#include "launcher/words.hpp"
#include "realm-trust/trust.hpp"
#include "testbed/certs/certs.hpp"
#include "testbed/game/game.hpp"
#include "testbed/portal/portal.hpp"
#include "testbed/realm/realm.hpp"
#include "testbed/website/website.hpp"

namespace tovik_launcher {
namespace {

using namespace testing;
namespace tb = tovik::testbed;
namespace tr = tovik::testbed::realm;
namespace stand_in = tovik::testbed::game;

// Handed out by the scripted realm in its Authenticated answer.
const std::string session_token(64, 's');

// Steps the launcher frame by frame until `done` holds or 20 s pass.
template <class Done>
Launcher::Step step_until(Launcher& launcher, Done done) {
  // Real elapsed time is added to the fixture's fixed start, so the launcher's delays run at their
  // true speed although its clock begins at a made-up instant.
  const auto began = std::chrono::steady_clock::now();
  Launcher::Step step = Launcher::carry_on;
  tovik::test_support::wait_until(
      [&] {
        step = launcher.step(LauncherFolder::start + (std::chrono::steady_clock::now() - began),
                             std::chrono::system_clock::now());
        // Any step other than carry_on ends the wait, so a game_up is not lost by stepping again.
        return step != Launcher::carry_on || done();
      },
      began + 20s, 10ms);
  // After a timeout this is still carry_on, which fails a caller that expects game_up.
  return step;
}

// Runs the whole path against local servers: play opens the browser wait, the visit grants a
// token, the realm accepts it and the game starts.
TEST(BrowserPlay, WithNothingSavedSignsInOnTheWebsiteAndStartsTheGame) {
  auto site = tb::website::Website::start({.https = true, .accounts = {{"ann", "pw"}}}).value();
  const tb::RealmCerts certs = tb::make_realm_certs().value();
  // The realm follows a script: it takes two frames from the launcher and only then answers that
  // the sign-in succeeded.
  auto realm =
      tr::Server::start(
          {.cert_pem = certs.v4.pem,
           .key_pem = certs.v4.key.pem,
           .script = {tr::Receive{}, tr::Receive{},
                      tr::Send{fmt::format(R"({{"type":"Authenticated","token":"{}"}})", session_token)}}})
          .value();

  const LauncherFolder dir;
  folder::Folder folder = dir.folder();
  // Site, server and trust all have to point at the test servers before the launcher is built from
  // this folder.
  folder.site = site->address();
  folder.server = realm->address().to_string();
  folder.trust = tovik_realm_trust::Trust::encode(tovik_realm_trust::Trust{{}, std::nullopt, certs.ca.der});
  folder::Running running = dir.running(true, false);
  // copy_file refuses to overwrite an existing file by default, so the fixture's viewer has to go
  // first.
  fs::remove(running.dir / viewer_file);
  fs::copy_file(TOVIK_STAND_IN_GAME, running.dir / viewer_file);
  Context context = dir.context();
  // The website speaks HTTPS with a test certificate, so the launcher's portal client needs the
  // file of the authority behind it. The simulated browser below uses the same one.
  context.portal.trusted_ca_file = tb::process_ca_file().string();

  Launcher launcher = Launcher::from_parts(folder, running, context, LauncherFolder::start);
  // No check runs in this test, so the update state is set by hand.
  launcher.update = update::Ready{};
  // Drawing matters here: a game that never draws counts as up only after 60 s, longer than the 20
  // s that step_until allows.
  launcher.game_arguments = {std::string(stand_in::draw_option),
                             std::string(stand_in::stay_option) + "20000"};
  launcher.play();
  ASSERT_EQ(to_text(launcher.account), "Browser");
  ASSERT_TRUE(launcher.open_url.has_value());
  // Copied out of the launcher, because the address is used again after the checks on it.
  const std::string login_address = *launcher.open_url;
  ASSERT_TRUE(login_address.starts_with(site->address() + "/login?")) << login_address;

  // The player signs in on the website in the browser the window opened.
  const tb::website::Visit visit =
      tb::website::visit_as_browser(login_address, "ann", "pw", context.portal.trusted_ca_file).value();
  ASSERT_EQ(visit.done_status, 200) << visit.done_page;

  // Failed also ends the wait, so a refused sign-in shows its text at once instead of after 20 s.
  const Launcher::Step step =
      step_until(launcher, [&] { return std::holds_alternative<account_state::Failed>(launcher.account); });
  ASSERT_EQ(step, Launcher::game_up) << to_text(launcher.account);
  ASSERT_TRUE(launcher.game.has_value());
  (void)stand_in::kill(launcher.game->process.id());

  // The realm was offered the website's one-time token, which is spent; the
  // remember token it granted is kept for the next Play.
  const std::vector<tb::website::Grant> grants = site->grants();
  // Must hold before grants[0] is read further down.
  ASSERT_EQ(grants.size(), 1u);
  const tr::Seen seen = realm->seen();
  ASSERT_EQ(seen.frames.size(), 2u);
  // The second frame carries the sign-in itself: it resumes with the website's token and holds no
  // name or password.
  EXPECT_EQ(seen.frames[1], fmt::format(R"({{"type":"Resume","token":"{}"}})", grants[0].token));
  EXPECT_EQ(launcher.sign_in.one_time, "");
  // Holds only if take_browser_result stored the grant and the realm sign-in kept it.
  EXPECT_EQ(launcher.sign_in.token, grants[0].remember.value_or(""));
  EXPECT_TRUE(launcher.remember);
  EXPECT_FALSE(launcher.web.has_value());
}

TEST(BrowserPlay, CancelEndsTheWaitWithItsText) {
  const LauncherFolder dir;
  Launcher launcher = dir.launcher();
  launcher.update = update::Ready{};
  launcher.play();
  ASSERT_TRUE(launcher.web.has_value()) << to_text(launcher.account);
  *launcher.web->cancel = true;
  // The launcher drops web only once the outcome has arrived, so the frames have to go on after
  // the flag is raised.
  step_until(launcher, [&] { return !launcher.web.has_value(); });
  // This text comes from the wait itself; a wait that ended without an outcome would show the
  // general try-again text instead.
  EXPECT_EQ(to_text(launcher.account), R"(Failed("Sign-in cancelled."))");
}

TEST(BrowserPlay, AWebsiteThatMayNotHaveTheCodeIsRefusedBeforeAnythingOpens) {
  const LauncherFolder dir;
  folder::Folder folder = dir.folder();
  // In a URL everything before the @ is user information, so this names the host after it,
  // although it reads like a local address.
  folder.site = "http://127.0.0.1:80@elsewhere.example";
  Launcher launcher = Launcher::from_parts(folder, dir.running(), dir.context(), LauncherFolder::start);
  launcher.update = update::Ready{};
  launcher.play();
  EXPECT_EQ(
      to_text(launcher.account),
      R"(Failed("The launcher couldn't wait for the browser sign-in (The website didn't respond. Check your )"
      R"(connection and press Play again.)."))");
  // With neither a wait nor an address to open, the window has nothing to send to a browser.
  EXPECT_FALSE(launcher.web.has_value());
  EXPECT_FALSE(launcher.open_url.has_value());
}

}  // namespace
}  // namespace tovik_launcher
