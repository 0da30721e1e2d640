#include "launcher/account/worker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "base/test_support/temp_dir.hpp"
#include "base/test_support/wait.hpp"
#include "client/lobby.hpp"
#include "launcher-choice/folder.hpp"
#include "realm-trust/trust.hpp"
#include "testbed/certs/certs.hpp"
#include "testbed/realm/realm.hpp"

namespace tovik_launcher::account {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace tb = tovik::testbed;
namespace tr = tovik::testbed::realm;
using tovik::Clock;
using tovik_transport::SocketAddress;

const std::string session_token(64, 's');
const std::string saved_token(64, 'a');
const std::string new_token(64, 'b');
const std::string one_time_token(64, 'o');
constexpr std::string_view unreachable = "Can't reach the server. Check your connection and try again.";
constexpr std::string_view wrong = "That account name or password is wrong.";
constexpr std::string_view ended = "Your saved sign-in has ended. Press Play to sign in again.";
constexpr std::string_view failed = "Sign-in failed. Try again in a moment.";

const tb::RealmCerts& certs() {
  static const tb::RealmCerts made = tb::make_realm_certs().value();
  return made;
}

std::string trust() {
  return tovik_realm_trust::Trust::encode(tovik_realm_trust::Trust{{}, std::nullopt, certs().ca.der});
}

// The hello and the sign-in request are read, then `answer` is played.
std::unique_ptr<tr::Server> serve(std::vector<tr::Step> answer) {
  std::vector<tr::Step> script{tr::Receive{}, tr::Receive{}};
  script.insert(script.end(), answer.begin(), answer.end());
  auto server =
      tr::Server::start({.cert_pem = certs().v4.pem, .key_pem = certs().v4.key.pem, .script = script});
  EXPECT_TRUE(server.has_value()) << server.error().to_string();
  return std::move(server).value();
}

tr::Send authenticated(std::optional<std::string> remember = std::nullopt,
                       const std::string& token = session_token) {
  if (!remember) return {fmt::format(R"({{"type":"Authenticated","token":"{}"}})", token)};
  return {fmt::format(R"({{"type":"Authenticated","token":"{}","remember":"{}"}})", token, *remember)};
}

tr::Send rejected(std::string_view reason) {
  return {fmt::format(R"({{"type":"Rejected","reason":"{}"}})", reason)};
}

SignIn credentials(std::string username, std::string password, std::string token, std::string one_time) {
  return {.username = std::move(username),
          .password = std::move(password),
          .token = std::move(token),
          .one_time = std::move(one_time)};
}

// A launcher folder at `realm` whose game folder holds a saved sign-in.
struct RealmFolder {
  tovik::test_support::TempDir dir{"worker"};

  folder::Folder at(std::string server, std::optional<std::string> gateway = std::nullopt) const {
    folder::Folder f{
        .root = dir.path(),
        .server = std::move(server),
        .gateway = std::move(gateway),
        .portal = "http://127.0.0.1:9",
        .site = "http://127.0.0.1:9",
        .platform = "test",
        .app = "pc-shell-2",
        .trust = trust(),
        .signers = tovik_update::signing::SignerSet::from_update_pub(std::string(32, '\x07')).value()};
    fs::create_directories(f.game());
    std::ofstream(saved_file()) << "sealed";
    return f;
  }
  fs::path saved_file() const { return dir.path() / "game" / tovik_launcher_choice::folder::sign_in_file; }
};

SignInOutcome run_at(const folder::Folder& f, SignIn c, bool remember,
                     std::chrono::milliseconds limit = 10s) {
  return run(f, std::move(c), remember, Clock::now() + limit);
}

TEST(SignInWorker, EachWaySendsItsRequestAndKeepsTheRightCredentials) {
  struct Case {
    const char* name;
    SignIn before;
    bool remember;
    std::optional<std::string> remember_sent;
    std::string request;
    SignIn after;
  };
  const Case cases[] = {
      {"a one-time token wins over the saved one", credentials("", "", saved_token, one_time_token), false,
       std::nullopt, fmt::format(R"({{"type":"Resume","token":"{}"}})", one_time_token),
       credentials("", "", saved_token, "")},
      {"a one-time token with a new remember token", credentials("", "", saved_token, one_time_token), false,
       new_token, fmt::format(R"({{"type":"Resume","token":"{}"}})", one_time_token),
       credentials("", "", new_token, "")},
      {"the saved sign-in", credentials("ann", "", saved_token, ""), false, std::nullopt,
       fmt::format(R"({{"type":"Remembered","token":"{}","terms":0}})", saved_token),
       credentials("ann", "", saved_token, "")},
      {"a password wins over the saved token", credentials("ann", "pw", saved_token, ""), false, std::nullopt,
       R"({"type":"Login","username":"ann","password":"pw","terms":0,"remember":false})",
       credentials("ann", "", saved_token, "")},
      {"remember on brings a token that replaces the password", credentials("ann", "pw", "", ""), true,
       new_token, R"({"type":"Login","username":"ann","password":"pw","terms":0,"remember":true})",
       credentials("ann", "", new_token, "")},
      {"remember off and no token keeps the password", credentials("ann", "pw", "", ""), false, std::nullopt,
       R"({"type":"Login","username":"ann","password":"pw","terms":0,"remember":false})",
       credentials("ann", "pw", "", "")},
  };
  const RealmFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = serve({authenticated(c.remember_sent)});
    const SignInOutcome outcome = run_at(dir.at(server->address().to_string()), c.before, c.remember);
    const auto* signed_in = std::get_if<Signed>(&outcome);
    ASSERT_NE(signed_in, nullptr) << std::get<SignInFailed>(outcome).text;
    EXPECT_EQ(signed_in->credentials, c.after);
    EXPECT_EQ(signed_in->ticket.token, session_token);
    EXPECT_EQ(signed_in->ticket.character_id, "");
    EXPECT_EQ(signed_in->address, server->address());
    ASSERT_TRUE(server->wait_until([](const tr::Seen& s) { return !s.closes.empty(); }, Clock::now() + 5s));
    const tr::Seen seen = server->seen();
    ASSERT_EQ(seen.frames.size(), 2u);
    EXPECT_EQ(seen.frames[1], c.request);
    EXPECT_EQ(seen.closes[0].reason, "account control complete");
    EXPECT_TRUE(fs::exists(dir.saved_file()));
  }
}

TEST(SignInWorker, RefusalsInThePlayersWords) {
  const SignIn saved = credentials("ann", "", saved_token, "");
  const SignIn password = credentials("ann", "pw", "", "");
  const SignIn one_time = credentials("", "", "", one_time_token);
  struct Case {
    const char* name;
    SignIn credentials;
    std::vector<tr::Step> answer;
    std::string text;
    bool saved_ended = false;
    bool one_time_rejected = false;
  };
  std::vector<Case> cases = {
      {"saved sign-in ended", saved, {rejected("authentication_required")}, std::string(ended), true},
      {"saved sign-in needs new terms", saved, {rejected("terms_required")}, std::string(ended), true},
      {"saved sign-in while the server is busy",
       saved,
       {rejected("server_busy")},
       std::string(tovik_client::lobby::refusal_words("server_busy"))},
      {"wrong password", password, {rejected("authentication_required")}, std::string(wrong)},
      {"password and new terms",
       password,
       {rejected("terms_required")},
       "Accept the updated terms of use to play."},
      {"one-time token refused",
       one_time,
       {rejected("authentication_required")},
       std::string(wrong),
       false,
       true},
      {"one-time token and new terms",
       one_time,
       {rejected("terms_required")},
       "Accept the updated terms of use to play."},
      {"banned for good",
       password,
       {tr::Send{R"({"type":"Banned","until":"permanent","reason":"cheating"})"}},
       "This account is banned permanently: cheating"},
      {"banned for a while",
       saved,
       {tr::Send{R"({"type":"Banned","until":"2030-01-01","reason":"spam"})"}},
       "This account is banned until 2030-01-01: spam"},
      {"out of date",
       password,
       {rejected("build_not_allowed")},
       "This version of the game is out of date. Update it to play."},
      {"a session token that is too short",
       password,
       {authenticated(std::nullopt, "short")},
       std::string(failed)},
      {"a frame that does not parse", password, {tr::Send{"not json"}}, std::string(failed)},
      {"an answer of the wrong kind", password, {tr::Send{R"({"type":"Ok"})"}}, std::string(failed)},
      {"the realm closes early",
       password,
       {tr::Close{.code = 1, .reason = "going away"}},
       std::string(unreachable)},
  };
  for (const char* reason :
       {"name_taken", "server_busy", "signup_limit", "signups_busy", "reset_invalid", "signups_closed",
        "username_taken", "rename_required", "username_invalid", "password_invalid", "name_not_allowed",
        "account_in_world", "too_many_attempts", "sign_in_throttled", "server_restarting",
        "confirmation_wrong", "something_new"}) {
    cases.push_back(
        {reason, password, {rejected(reason)}, std::string(tovik_client::lobby::refusal_words(reason))});
  }
  const RealmFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = serve(c.answer);
    const SignInOutcome outcome = run_at(dir.at(server->address().to_string()), c.credentials, true);
    const auto* failure = std::get_if<SignInFailed>(&outcome);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->text, c.text);
    EXPECT_EQ(failure->saved_sign_in_ended, c.saved_ended);
    EXPECT_EQ(failure->one_time_rejected, c.one_time_rejected);
    // Only the realm's word that the saved sign-in ended removes it.
    EXPECT_EQ(fs::exists(dir.saved_file()), !c.saved_ended);
  }
}

TEST(SignInWorker, AnEndedSavedSignInWhoseFileIsGoneEndsTheSame) {
  const RealmFolder dir;
  auto server = serve({rejected("authentication_required")});
  const folder::Folder f = dir.at(server->address().to_string());
  fs::remove(dir.saved_file());
  const SignInOutcome outcome = run_at(f, credentials("ann", "", saved_token, ""), false);
  ASSERT_TRUE(std::holds_alternative<SignInFailed>(outcome));
  EXPECT_EQ(std::get<SignInFailed>(outcome).text, ended);
  EXPECT_TRUE(std::get<SignInFailed>(outcome).saved_sign_in_ended);
}

TEST(SignInWorker, ARealmThatStallsEndsAtTheDeadline) {
  // The realm reads the sign-in and never answers.
  const RealmFolder dir;
  auto server = serve({});
  const auto began = Clock::now();
  const SignInOutcome outcome =
      run_at(dir.at(server->address().to_string()), credentials("ann", "pw", "", ""), false, 1500ms);
  EXPECT_LT(Clock::now() - began, 4s);
  ASSERT_TRUE(std::holds_alternative<SignInFailed>(outcome));
  EXPECT_EQ(std::get<SignInFailed>(outcome).text, unreachable);
  EXPECT_TRUE(fs::exists(dir.saved_file()));
}

TEST(SignInWorker, TheGatewayIsTheRealmAddressWhenNamed) {
  const RealmFolder dir;
  {
    auto server = serve({authenticated()});
    // The server text would not resolve; the gateway is what counts.
    const SignInOutcome outcome = run_at(dir.at("no port here", server->address().to_string()),
                                         credentials("ann", "pw", "", ""), false);
    ASSERT_TRUE(std::holds_alternative<Signed>(outcome)) << std::get<SignInFailed>(outcome).text;
    EXPECT_EQ(std::get<Signed>(outcome).address, server->address());
  }
  auto server = serve({authenticated()});
  const SignInOutcome outcome =
      run_at(dir.at(server->address().to_string(), "no port here"), credentials("ann", "pw", "", ""), false);
  ASSERT_TRUE(std::holds_alternative<SignInFailed>(outcome));
  EXPECT_EQ(std::get<SignInFailed>(outcome).text, unreachable);
  EXPECT_TRUE(server->seen().frames.empty());
}

TEST(SignInWorker, TheQueueCarriesOneOutcome) {
  const RealmFolder dir;
  auto server = serve({authenticated(new_token)});
  auto receiver = sign_in(dir.at(server->address().to_string()), credentials("ann", "pw", "", one_time_token),
                          true, Context{});
  std::optional<SignInOutcome> got;
  bool gone = false;
  tovik::test_support::wait_until(
      [&] {
        auto item = receiver.try_receive();
        if (auto* outcome = std::get_if<SignInOutcome>(&item)) got = std::move(*outcome);
        gone = std::holds_alternative<tovik::Gone>(item);
        return got.has_value() || gone;
      },
      Clock::now() + 10s);
  ASSERT_FALSE(gone);
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(std::holds_alternative<Signed>(*got));
  EXPECT_EQ(std::get<Signed>(*got).credentials, credentials("ann", "", new_token, ""));
  // The worker is gone after its one outcome.
  EXPECT_TRUE(tovik::test_support::wait_until(
      [&] { return std::holds_alternative<tovik::Gone>(receiver.try_receive()); }, Clock::now() + 10s));
}

TEST(Resolve, RealmAddressTexts) {
  struct Case {
    const char* text;
    std::optional<std::string> address;  // none: fails
  };
  const Case cases[] = {
      {"127.0.0.1:5000", "127.0.0.1:5000"}, {"[::1]:7", "[::1]:7"},
      {"127.0.0.1", std::nullopt},          {"127.0.0.1:http", std::nullopt},
      {"127.0.0.1:70000", std::nullopt},    {"[::1:7", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = resolve(c.text);
    if (c.address) {
      ASSERT_TRUE(got) << got.error().to_string();
      EXPECT_EQ(got->to_string(), *c.address);
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().to_string().starts_with(fmt::format("cannot resolve {}: ", c.text)))
          << got.error().to_string();
    }
  }
  // A host name goes through the name service.
  auto local = resolve("localhost:6000");
  ASSERT_TRUE(local) << local.error().to_string();
  EXPECT_EQ(local->port(), 6000);
}

}  // namespace
}  // namespace tovik_launcher::account
