// The token exchange against the testbed website on loopback, with its
// /oauth/token answers scripted.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "launcher/web/web.hpp"
#include "testbed/website/website.hpp"

namespace tovik_launcher::web {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace tb = tovik::testbed;
using tb::website::Website;

// Each test starts its own fake website, scripts what /oauth/token will answer, calls exchange and
// compares the outcome as one line of text. The script has to be in place before the call, because
// exchange runs to its end before it returns. Two texts cover the failures: one when no whole JSON
// answer came back in time, the other when JSON came back but held no usable token. Later tests
// look at the request that was sent, the size cap, the deadline, the TLS trust and a port with no
// listener.
const std::string code = std::string(64, 'c');
const std::string verifier = std::string(64, 'v');
// The letters t and k are not hex digits, so the grants below also show that neither value is held
// to hex. Distinct letters make a mix-up of the two visible.
const std::string token(64, 't');
const std::string keep(64, 'k');

const std::string website_did_not = "The website didn't respond. Check your connection and press Play again.";
const std::string sign_in_did_not = "The sign-in didn't work. Press Play to try again.";

// Flattens both kinds of outcome into one comparable line. A remember value that was dropped
// prints as "none", so the cases can tell a grant without one from a refusal.
std::string described(const Outcome& outcome) {
  if (const auto* granted = std::get_if<Granted>(&outcome)) {
    return fmt::format("Granted({}, {})", granted->one_time, granted->remember.value_or("none"));
  }
  return std::get<std::string>(outcome);
}

TEST(Exchange, ReadsEveryKindOfAnswer) {
  auto site = Website::start({}).value();
  struct Case {
    std::string name;
    tb::Answer answer;
    std::string expected;
  };
  const std::string html = "<html><body>Oops</body></html>";
  // A token counts only as a string of the right length under status 200: 64 characters pass, 65
  // do not, and 201 is refused. A bad remember value costs only itself, never the grant. A ban is
  // read only under 403, and an until or reason that is missing or not a string becomes empty
  // text.
  const Case cases[] = {
      {"grant",
       {.body = fmt::format(R"({{"token":"{}","remember":"{}"}})", token, keep)},
       fmt::format("Granted({}, {})", token, keep)},
      {"grant without remember",
       {.body = fmt::format(R"({{"token":"{}"}})", token)},
       fmt::format("Granted({}, none)", token)},
      {"short remember",
       {.body = fmt::format(R"({{"token":"{}","remember":"{}"}})", token, keep.substr(1))},
       fmt::format("Granted({}, none)", token)},
      {"remember not a string",
       {.body = fmt::format(R"({{"token":"{}","remember":7}})", token)},
       fmt::format("Granted({}, none)", token)},
      {"last token counts",
       {.body = fmt::format(R"({{"token":"x","token":"{}"}})", token)},
       fmt::format("Granted({}, none)", token)},
      {"long token", {.body = fmt::format(R"({{"token":"{}x"}})", token)}, sign_in_did_not},
      {"token not a string", {.body = R"({"token":12})"}, sign_in_did_not},
      {"no token", {.body = R"({"remember":"x"})"}, sign_in_did_not},
      {"array", {.body = fmt::format(R"(["{}"])", token)}, sign_in_did_not},
      {"not JSON", {.body = html}, website_did_not},
      {"empty", {.body = ""}, website_did_not},
      {"JSON with trailing junk", {.body = fmt::format(R"({{"token":"{}"}} x)", token)}, website_did_not},
      {"500 with JSON", {.status = 500, .body = R"({"error":"oops"})"}, sign_in_did_not},
      {"500 with HTML", {.status = 500, .body = html}, website_did_not},
      {"token under another status",
       {.status = 201, .body = fmt::format(R"({{"token":"{}"}})", token)},
       sign_in_did_not},
      {"redirect not followed",
       {.status = 302, .body = "moved", .headers = {{"Location", "/elsewhere"}}},
       website_did_not},
      {"redirect with JSON",
       {.status = 302, .body = "{}", .headers = {{"Location", "/elsewhere"}}},
       sign_in_did_not},
      {"banned",
       {.status = 403, .body = R"({"error":"banned","until":"2030-01-01","reason":"cheating <b>"})"},
       "This account is banned (2030-01-01): cheating <b>"},
      {"banned without details",
       {.status = 403, .body = R"({"error":"banned"})"},
       "This account is banned (): "},
      {"banned with a numeric until",
       {.status = 403, .body = R"({"error":"banned","until":1893456000,"reason":"x"})"},
       "This account is banned (): x"},
      {"banned under 200", {.body = R"({"error":"banned","reason":"x"})"}, sign_in_did_not},
      {"forbidden", {.status = 403, .body = R"({"error":"forbidden"})"}, sign_in_did_not},
      {"cut short", {.body = fmt::format(R"({{"token":"{}"}})", token), .cut_at = 10}, website_did_not},
  };
  // The redirect's goal holds a good token, so following it could turn the expected failure into a
  // grant as well as leave a second target among the recorded requests.
  site->server().put("/elsewhere", fmt::format(R"({{"token":"{}"}})", token));
  for (const Case& c : cases) {
    site->server().script("/oauth/token", c.answer);
    EXPECT_EQ(described(exchange(site->address(), code, verifier, 4567, {})), c.expected) << c.name;
  }
  // No redirect was followed.
  for (const tb::Request& request : site->server().requests()) EXPECT_EQ(request.target, "/oauth/token");
}

TEST(Exchange, PostsTheFormOnce) {
  auto site = Website::start({}).value();
  site->server().script("/oauth/token", {.body = fmt::format(R"({{"token":"{}"}})", token)});
  ASSERT_TRUE(std::holds_alternative<Granted>(exchange(site->address(), code, verifier, 4567, {})));
  const std::vector<tb::Request> requests = site->server().requests();
  // Fatal on purpose: the lines below index the first request, which must exist.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  // Compared as a whole, so the order of the fields is fixed too. Code and verifier are plain
  // letters here and read the same with or without percent-encoding.
  EXPECT_EQ(requests[0].body, fmt::format("code={}&verifier={}&port=4567", code, verifier));
  EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST(Exchange, CapsTheAnswerAtItsLimit) {
  auto site = Website::start({}).value();
  // A body of exactly the cap is read; one byte more is not.
  const std::string head = fmt::format(R"({{"token":"{}","pad":")", token);
  // The 2 stands for the closing quote and brace. The head is 83 bytes (10 before the token, 64 of
  // token, 9 after it), so the padding is the cap less 85 and the body lands exactly on the cap.
  const std::string fits = head + std::string(max_answer_bytes - head.size() - 2, 'p') + R"("})";
  ASSERT_EQ(fits.size(), max_answer_bytes);
  site->server().script("/oauth/token", {.body = fits});
  EXPECT_EQ(described(exchange(site->address(), code, verifier, 1, {})),
            fmt::format("Granted({}, none)", token));
  // Subtracting 1 instead of 2 gives one more byte of padding. The body is still valid JSON, so
  // only its size can explain the refusal.
  const std::string over = head + std::string(max_answer_bytes - head.size() - 1, 'p') + R"("})";
  site->server().script("/oauth/token", {.body = over});
  EXPECT_EQ(described(exchange(site->address(), code, verifier, 1, {})), website_did_not);
}

TEST(Exchange, GivesUpOnASilentWebsiteAtTheDeadline) {
  auto site = Website::start({}).value();
  site->server().script("/oauth/token", {.body = fmt::format(R"({{"token":"{}"}})", token), .delay = 5s});
  const auto began = Clock::now();
  EXPECT_EQ(described(exchange(site->address(), code, verifier, 1,
                               {.trusted_ca_file = std::nullopt, .deadline = 400ms})),
            website_did_not);
  const auto took = Clock::now() - began;
  // The lower bound leaves 20 ms of slack under the 400 ms deadline; the upper one stays below the
  // 5 s delay, so sitting out the answer would fail.
  EXPECT_GE(took, 380ms);
  EXPECT_LT(took, 3s);

  // A slow body counts against the same single deadline.
  site->server().script("/oauth/token",
                        {.body = fmt::format(R"({{"token":"{}"}})", token), .piece = 10, .pause = 150ms});
  // The 76-byte body goes out in 10-byte pieces, eight in all, and the pauses add up to about a
  // second. Each pause alone is under 400 ms, so a deadline that started anew with every read
  // would wrongly let this one through.
  EXPECT_EQ(described(exchange(site->address(), code, verifier, 1,
                               {.trusted_ca_file = std::nullopt, .deadline = 400ms})),
            website_did_not);
}

TEST(Exchange, SpeaksTlsToAnHttpsSiteWithItsTrust) {
  auto site = Website::start({.https = true}).value();
  site->server().script("/oauth/token", {.body = fmt::format(R"({{"token":"{}"}})", token)});
  const std::string ca = tb::process_ca_file().string();
  // Only the trust file differs between this call and the next.
  EXPECT_EQ(described(exchange(site->address(), code, verifier, 1, {.trusted_ca_file = ca})),
            fmt::format("Granted({}, none)", token));
  // The system's authorities do not know the testbed's.
  EXPECT_EQ(described(exchange(site->address(), code, verifier, 1, {})), website_did_not);
}

TEST(Exchange, NobodyListeningIsNoAnswer) {
  std::uint16_t port = 0;
  {
    // The inner scope ends the site before the exchange, which leaves a port number that was real
    // a moment ago.
    auto site = Website::start({}).value();
    port = site->server().port();
  }
  EXPECT_EQ(described(exchange(fmt::format("http://127.0.0.1:{}", port), code, verifier, 1, {})),
            website_did_not);
}

}  // namespace
}  // namespace tovik_launcher::web
