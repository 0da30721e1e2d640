/*
 * Checks what keep does to a Launcher and to the sign-in file on disk: with a token that a real
 * job brought back, with none, and when the saving fails. The fixture gives each test its own game
 * folder, its own data home and a Launcher that already holds a saved token and a notice, so that
 * a change to either can be seen.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>

#include <fmt/format.h>

#include "base/test_support/temp_dir.hpp"
#include "base/test_support/variable.hpp"
#include "launcher-choice/folder.hpp"
#include "launcher/account/sign_in.hpp"
#include "launcher/signup/jobs.hpp"
#include "launcher/signup/tests/outcome.hpp"
#include "launcher/tests/fixture.hpp"
#include "platform/files.hpp"
#include "realm-trust/trust.hpp"
#include "testbed/certs/certs.hpp"
#include "testbed/realm/realm.hpp"

namespace tovik_launcher::signup {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace tr = tovik::testbed::realm;
using tovik::Clock;
using tovik_launcher::testing::LauncherFolder;

const std::string saved_token(64, 'a');
const std::string new_token(64, 'b');

// The sealing key of a user of this test's own, so that nothing of the
// machine's user is read or written.
class Keep : public ::testing::Test {
 protected:
  void SetUp() override { data_home_.emplace("XDG_DATA_HOME", (home_.path() / "data").string()); }

  LauncherFolder dir_;
  // Declared after dir_, because the initialiser calls it. The earlier notice is there to show
  // whether keep replaced it or left it alone.
  Launcher launcher_ = [this] {
    Launcher l = dir_.launcher();
    l.sign_in = tovik_launcher::testing::credentials("ann", "", saved_token);
    l.notice = "an earlier notice";
    return l;
  }();

 private:
  tovik::test_support::TempDir home_{"keep-home"};
  // Optional because it is set in SetUp, once home_ exists to give it a path.
  std::optional<tovik::test_support::Variable> data_home_;
};

fs::path sign_in_file(const LauncherFolder& dir) {
  return dir.game() / tovik_launcher_choice::folder::sign_in_file;
}

TEST_F(Keep, ATokenThatAChoiceBroughtBackIsSavedSealed) {
  const auto certs = tovik::testbed::make_realm_certs().value();
  // The first two Receives take the hello and the sign-in request, the third the choice of the
  // name. The new token travels with the answer to the sign-in, before the choice is made, and is
  // reported once the Ok has come.
  auto server =
      tr::Server::start(
          {.cert_pem = certs.v4.pem,
           .key_pem = certs.v4.key.pem,
           .script = {tr::Receive{}, tr::Receive{},
                      tr::Send{fmt::format(R"({{"type":"Authenticated","token":"{}","remember":"{}"}})",
                                           std::string(64, 's'), new_token)},
                      tr::Receive{}, tr::Send{R"({"type":"Ok"})"}}})
          .value();
  const Realm realm{server->address().to_string(),
                    tovik_realm_trust::Trust::encode({{}, std::nullopt, certs.ca.der})};
  const JobHandle job = choose_name(realm, launcher_.sign_in.token, "c-1", "Ada");
  const std::optional<Done> done = testing::outcome(job);
  ASSERT_TRUE(done.has_value());
  const auto* message = std::get_if<done::Message>(&*done);
  ASSERT_NE(message, nullptr);

  keep(launcher_, message->remember);
  // The whole sign-in is compared: the token is replaced and the account name stays. A successful
  // save returns no notice, so the earlier one is still there.
  EXPECT_EQ(launcher_.sign_in, tovik_launcher::testing::credentials("ann", "", new_token));
  EXPECT_EQ(launcher_.notice, "an earlier notice");
  // Read back with the same function that the launcher's start uses, so this is what the next run
  // would find. The setting is on because keep passes true.
  const auto [settings, saved] = account::remembered(dir_.game());
  EXPECT_EQ(settings, (account::Settings{.username = "ann", .remember = true}));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->token, new_token);
  // Sealed: the token itself is nowhere in the file.
  EXPECT_EQ(tovik::platform::read_text(sign_in_file(dir_), 4096).value().find(new_token), std::string::npos);
}

TEST_F(Keep, NoTokenChangesNothing) {
  keep(launcher_, std::nullopt);
  EXPECT_EQ(launcher_.sign_in.token, saved_token);
  EXPECT_EQ(launcher_.notice, "an earlier notice");
  // With no token keep returns before saving, so the file is not even created.
  EXPECT_FALSE(fs::exists(sign_in_file(dir_)));
}

TEST_F(Keep, AFailureToSaveReplacesTheNoticeButKeepsTheTokenForThisRun) {
  // A plain file now stands where the game folder was, so nothing can be saved below that path.
  fs::remove_all(dir_.game());
  tovik_launcher::testing::write_file(dir_.game(), "a file where the game folder belongs");
  keep(launcher_, new_token);
  // keep sets the token before it tries to save, so the failure does not undo it.
  EXPECT_EQ(launcher_.sign_in.token, new_token);
  ASSERT_TRUE(launcher_.notice.has_value());
  // Only the start is compared, since the bracket opens a part that is left free to vary.
  EXPECT_TRUE(launcher_.notice->starts_with("Remember me couldn't be saved on this PC ("))
      << *launcher_.notice;
}

}  // namespace
}  // namespace tovik_launcher::signup
