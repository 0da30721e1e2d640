// The browser sign-in from begin to its one message, with the testbed
// website and a helper that plays the player's browser.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "base/test_support/wait.hpp"
#include "launcher/web/web.hpp"
#include "testbed/website/website.hpp"

namespace tovik_launcher::web {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace tb = tovik::testbed;
using tb::website::Website;

// The expected words are written out, while begin looks them up by key in the language table, so a
// changed text shows up here.
const std::string website_did_not = "The website didn't respond. Check your connection and press Play again.";

// An empty text passes, because all_of holds for no characters; callers check the size separately.
// The cast matters because isalnum is undefined for a negative char.
bool base64url(std::string_view text) {
  return std::ranges::all_of(
      text, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_'; });
}

// The single message of a sign-in, waited for up to `limit`.
std::optional<Outcome> message(Waiting& waiting, std::chrono::milliseconds limit = 20s) {
  // Stays empty when the limit passes or when the channel reports Gone before a message came; the
  // callers assert on that before they read the text.
  std::optional<Outcome> outcome;
  tovik::test_support::wait_until(
      [&] {
        // One poll gives an Outcome, Empty or Gone. Stopping on Gone as well means a worker that
        // ended silently fails the test at once instead of after the full limit.
        auto got = waiting.result.try_receive();
        if (auto* sent = std::get_if<Outcome>(&got)) outcome = std::move(*sent);
        return outcome.has_value() || std::holds_alternative<tovik::Gone>(got);
      },
      Clock::now() + limit, 10ms);
  return outcome;
}

// The value of a query parameter of an address.
std::string parameter(std::string_view address, std::string_view name) {
  // Without a question mark find gives npos, and npos + 1 wraps to 0, so the whole text is read as
  // fields.
  const auto fields = tb::website::form_fields(address.substr(address.find('?') + 1));
  for (const auto& [n, v] : fields) {
    // The first field of that name decides; a missing one gives an empty string, which the size
    // checks of the callers catch.
    if (n == name) return v;
  }
  return {};
}

TEST(Site, OnlyHttpsOrThisMachineByAddressMayReceiveTheCode) {
  const std::pair<std::string, bool> cases[] = {
      {"https://corravel.example", true},
      {"https://corravel.example:8443/account", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.0.0.1:8080/account", true},
      {"http://127.0.0.1:80@elsewhere.example", false},
      {"http://127.0.0.1:80.elsewhere.example", false},
      {"http://127.0.0.1:", false},
      {"http://127.0.0.1:65536", false},
      {"http://127.0.0.1", false},
      {"http://localhost:8080", false},
      {"http://127.0.0.2:8080", false},
      {"http://corravel.example", false},
      {"HTTPS://corravel.example", false},
      {"ftp://corravel.example", false},
      {"", false},
  };
  for (const auto& [site, allowed] : cases) {
    EXPECT_EQ(site_allowed(site), allowed) << site;
    if (!allowed) {
      // Refused before anything is opened.
      auto begun = begin(site, {});
      ASSERT_TRUE(std::holds_alternative<std::string>(begun)) << site;
      EXPECT_EQ(std::get<std::string>(begun), website_did_not);
    }
  }
}

TEST(Challenge, IsTheS256OfTheVerifier) {
  // Worked out with Python's hashlib and base64.urlsafe_b64encode.
  EXPECT_EQ(challenge("dBjftJeZ4CVP-mJ0H1rxSZkCnG6nNZj8vbxu8VkrYm8"),
            "HwRlnfKfhrbBRZcktUgX2pYC46_flmbplJFmhLL5sdA");
  // A SHA-256 digest has 32 bytes whatever the input, so its base64url form has 43 characters
  // without padding.
  EXPECT_EQ(challenge(""), "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");
  const std::string verifier = random(verifier_random_bytes).value();
  // The website's own s256 serves as a second opinion on a fresh verifier, since both sides must
  // agree for an exchange to succeed.
  EXPECT_EQ(challenge(verifier), tb::website::s256(verifier));
}

TEST(Random, IsBase64UrlOfFreshBytes) {
  const std::string a = random(state_random_bytes).value();
  const std::string b = random(state_random_bytes).value();
  // Base64 turns 3 bytes into 4 characters: 24 bytes give 32 and 48 bytes give 64, with no
  // remainder to pad.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_TRUE(base64url(a)) << a;
  EXPECT_NE(a, b);
  EXPECT_EQ(random(verifier_random_bytes).value().size(), 64u);
}

TEST(BrowserSignIn, ThroughTheWebsiteToTokens) {
  auto site = Website::start({.https = true, .accounts = {{"ann", "correct horse"}}}).value();
  Context context;
  // begin copies this path into the worker's Reach, so it has to be set before the call. The
  // helper browser gets the same file below.
  context.portal.trusted_ca_file = tb::process_ca_file().string();
  auto begun = begin(site->address(), context);
  ASSERT_TRUE(std::holds_alternative<Waiting>(begun)) << std::get<std::string>(begun);
  // A reference into begun, which therefore has to live until the end of the test.
  Waiting& waiting = std::get<Waiting>(begun);

  const std::string& address = waiting.login_address;
  ASSERT_TRUE(address.starts_with(site->address() + "/login?port=")) << address;
  const std::string state = parameter(address, "state");
  EXPECT_EQ(state.size(), 32u);
  EXPECT_EQ(parameter(address, "challenge").size(), 43u);
  // Rebuilding the address from its own parameters shows that it holds nothing else and keeps
  // their order.
  EXPECT_EQ(address,
            login_address(site->address(), static_cast<std::uint16_t>(std::stoi(parameter(address, "port"))),
                          state, parameter(address, "challenge")));

  // A wrong password leaves the browser on the form: the wait goes on.
  const tb::website::Visit refused =
      tb::website::visit_as_browser(address, "ann", "wrong", context.portal.trusted_ca_file).value();
  EXPECT_EQ(refused.login_status, 200);
  EXPECT_EQ(refused.form_status, 200);
  EXPECT_EQ(refused.redirect, "");
  // Empty and not Gone: the worker still holds its sender and goes on listening, so the second
  // visit can use the same address.
  EXPECT_TRUE(std::holds_alternative<tovik::Empty>(waiting.result.try_receive()));

  const tb::website::Visit visit =
      tb::website::visit_as_browser(address, "ann", "correct horse", context.portal.trusted_ca_file).value();
  EXPECT_EQ(visit.form_status, 302);
  EXPECT_TRUE(
      visit.redirect.starts_with(fmt::format("http://127.0.0.1:{}/done?code=", parameter(address, "port"))))
      << visit.redirect;
  EXPECT_EQ(visit.done_status, 200);
  EXPECT_NE(visit.done_page.find("You're signed in."), std::string::npos) << visit.done_page;

  std::optional<Outcome> outcome = message(waiting);
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(std::holds_alternative<Granted>(*outcome)) << std::get<std::string>(*outcome);
  const std::vector<tb::website::Grant> grants = site->grants();
  ASSERT_EQ(grants.size(), 1u);
  // The tokens must be those the website recorded for its one grant, not merely well formed ones.
  EXPECT_EQ(std::get<Granted>(*outcome).one_time, grants[0].token);
  EXPECT_EQ(std::get<Granted>(*outcome).remember, grants[0].remember);
  // The website checked the verifier against the challenge it was shown.
  const std::vector<tb::website::Exchange> exchanges = site->exchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_TRUE(exchanges[0].verified);
  EXPECT_EQ(exchanges[0].port, parameter(address, "port"));
  // Ties the two halves together: the challenge of the latest login has to be the hash of the
  // verifier that arrived later with the code.
  EXPECT_EQ(site->logins().back().challenge, challenge(exchanges[0].verifier));
  // Exactly one message.
  EXPECT_TRUE(std::holds_alternative<tovik::Gone>(waiting.result.try_receive()));
}

TEST(BrowserSignIn, APastedAddressGoesOnToTheExchange) {
  auto site = Website::start({.accounts = {{"ann", "pw"}}}).value();
  // The scripted refusal stands in for tokens. Its text can only come from the exchange, so seeing
  // it proves that the pasted code got that far.
  site->script_token({.status = 403, .body = R"({"error":"banned","until":"forever","reason":"griefing"})"});
  auto begun = begin(site->address(), {});
  ASSERT_TRUE(std::holds_alternative<Waiting>(begun));
  Waiting& waiting = std::get<Waiting>(begun);
  // The browser got the code but could not reach the launcher; the player
  // pastes the address it shows, with spaces around it.
  const tb::website::Visit visit =
      tb::website::visit_as_browser(waiting.login_address, "ann", "pw", std::nullopt, false).value();
  ASSERT_FALSE(visit.redirect.empty());
  // The last argument kept the helper from following the redirect, so no done page was fetched and
  // the worker has received nothing yet.
  EXPECT_EQ(visit.done_status, 0);
  {
    // The worker reads this slot from its own thread. The inner scope releases the lock before the
    // test starts waiting for the message.
    const std::lock_guard lock(waiting.pasted->lock);
    waiting.pasted->text = "  " + visit.redirect + "\n";
  }
  std::optional<Outcome> outcome = message(waiting);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(std::get<std::string>(*outcome), "This account is banned (forever): griefing");
}

TEST(BrowserSignIn, CancelEndsItWithItsOwnText) {
  // No website is needed: begin only opens the local listener and starts the worker, and the site
  // is first contacted by the exchange, which a cancelled wait doesn't reach.
  auto begun = begin("https://corravel.example", {});
  ASSERT_TRUE(std::holds_alternative<Waiting>(begun));
  Waiting& waiting = std::get<Waiting>(begun);
  const std::string port = parameter(waiting.login_address, "port");
  *waiting.cancel = true;
  // Five seconds is far below the wait's own limit of 600, so the message can't be the result of
  // that limit running out.
  std::optional<Outcome> outcome = message(waiting, 5s);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(std::get<std::string>(*outcome), "Sign-in cancelled.");
  // Its thread has ended and closed the listener: nobody takes the port's
  // connections any more.
  const bool refused = tovik::test_support::wait_until(
      [&] {
        // The message is sent while the thread still owns the listener, so an early try may still
        // connect; hence the repeated visits.
        auto fetched = tb::website::visit_as_browser(fmt::format("http://127.0.0.1:{}/login", port), "", "",
                                                     std::nullopt);
        return !fetched.has_value();
      },
      Clock::now() + 5s, 20ms);
  EXPECT_TRUE(refused);
}

TEST(BrowserSignIn, AWrongPasteEndsIt) {
  auto begun = begin("https://corravel.example", {});
  ASSERT_TRUE(std::holds_alternative<Waiting>(begun));
  Waiting& waiting = std::get<Waiting>(begun);
  {
    const std::lock_guard lock(waiting.pasted->lock);
    // The code has the proper 64 hexadecimal digits, but the state has 12 characters where the
    // real one has 32, so it can never match by chance.
    waiting.pasted->text =
        fmt::format("http://127.0.0.1:1/done?code={}&state=not-this-one", std::string(64, 'a'));
  }
  std::optional<Outcome> outcome = message(waiting, 5s);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(std::get<std::string>(*outcome), "That isn't the address the sign-in gave. Sign in again.");
}

}  // namespace
}  // namespace tovik_launcher::web
