/*
 * Drives the portal client against testbed portals whose answers are scripted per path, then
 * checks both what the caller gets back and what the portal saw arrive. The usual path is to start
 * a portal, script a path, call get, post or request with a client aimed at it, and compare the
 * body, or the error's text, kind, errno and payload. Parameterised tests run over plain HTTP and
 * HTTPS, because the limits are shared while the wording of connection errors differs. Timing
 * tests shorten one deadline and bound the elapsed time, so that the limit under test, and not a
 * longer one, must have ended the call.
 */
#include "update/http/http.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <thread>

#include "platform/system_error.hpp"
#include "platform/tests/loopback.hpp"
#include "testbed/portal/portal.hpp"
#include "update/http/tests/testbed_client.hpp"

namespace tovik_update::http {
namespace {

using namespace std::chrono_literals;
using testing::testbed_client;
using tovik::testbed::Answer;
namespace testbed = tovik::testbed;

// Reads a whole body in small pieces, so that pausing and resuming the
// transfer is exercised; `between_reads` makes a reader slower than the
// portal.
tovik::Result<std::string> drain(Reader& reader, std::chrono::milliseconds between_reads = 0ms) {
  // An error in the middle of the body leaves through TRY and drops the bytes gathered so far, so
  // callers see either the whole body or an error.
  std::string out;
  std::array<std::uint8_t, 1000> buffer{};
  for (;;) {
    std::this_thread::sleep_for(between_reads);
    const std::size_t n = TRY(reader.read(buffer));
    // Zero bytes mark the end of the body, and a cut body has to come back as an error instead.
    // CutBodyIsAReadErrorNotAnEnd relies on this difference.
    if (n == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), n);
  }
}

// Every test of this suite runs against a plain and an HTTPS portal.
class BothTransports : public ::testing::TestWithParam<bool> {
 protected:
  // A fresh portal for each test makes requests() and connections() start from nothing, which the
  // exact counts in the tests below depend on.
  void SetUp() override { portal = testbed::Portal::start({.https = GetParam()}).value(); }
  std::string address() const { return portal->address(); }
  // Builds a new client per call, so a test can use different deadlines against the same portal.
  Client client(Deadlines deadlines = {}) const { return testbed_client(address(), deadlines); }
  std::unique_ptr<testbed::Portal> portal;
};

// The lambda turns the flag into the test name suffix, so a failure shows which transport it came
// from.
INSTANTIATE_TEST_SUITE_P(Portal, BothTransports, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "https" : "plain"; });

// Trailing slashes are dropped from the authority, but the port's spelling is kept: ":0080" parses
// to port 80 while the authority still reads "0080". An IPv6 host loses its brackets in `host` and
// keeps them in `authority`. HTTPS without a port means 443, and the default is not added to the
// authority.
TEST(PortalParse, Table) {
  struct Case {
    std::string text;
    Scheme scheme;
    std::string host;
    std::uint16_t port;
    std::string authority;
  };
  const Case cases[] = {
      {"https://host", Scheme::https, "host", 443, "host"},
      {"https://host/", Scheme::https, "host", 443, "host"},
      {"https://host//", Scheme::https, "host", 443, "host"},
      {"https://host:8443", Scheme::https, "host", 8443, "host:8443"},
      {"https://[::1]", Scheme::https, "::1", 443, "[::1]"},
      {"https://[::1]:8443/", Scheme::https, "::1", 8443, "[::1]:8443"},
      {"http://127.0.0.1:80", Scheme::http, "127.0.0.1", 80, "127.0.0.1:80"},
      {"http://127.0.0.1:0080//", Scheme::http, "127.0.0.1", 80, "127.0.0.1:0080"},
      {"http://[::1]:65535", Scheme::http, "::1", 65535, "[::1]:65535"},
      {"http://name.example:1", Scheme::http, "name.example", 1, "name.example:1"},
  };
  for (const Case& c : cases) {
    const auto portal = Portal::parse(c.text);
    ASSERT_TRUE(portal) << c.text << ": " << portal.error().to_string();
    EXPECT_EQ(portal->scheme, c.scheme) << c.text;
    EXPECT_EQ(portal->host, c.host) << c.text;
    EXPECT_EQ(portal->port, c.port) << c.text;
    EXPECT_EQ(portal->authority, c.authority) << c.text;
    // The text stays exactly as given, slashes included, even where the authority was trimmed.
    EXPECT_EQ(portal->text, c.text);
  }
}

TEST(PortalParse, Errors) {
  const std::string neither = "the portal must be http://host:port or https://host";
  const std::string https = "the portal must be https://host[:port] and the path absolute";
  const std::pair<std::string, std::string> cases[] = {
      {"HTTPS://host", neither},
      {"ftp://h", neither},
      {"http:/", neither},
      {"", neither},
      {"https:/x", neither},
      {"https://", https},
      {"https://host/x", https},
      {"https://host:x", https},
      {"https://[::1", https},
      {"https://[]", https},
      {"https://[]:443", https},
      {"https://:443", https},
      {"http://127.0.0.1", "invalid socket address"},
      {"http://[::1]", "invalid socket address"},
      {"http://[::1", "invalid socket address"},
      {"http://", "invalid socket address"},
      {"http://:80", "invalid socket address"},
      {"http://[]:80", "invalid socket address"},
      {"http://127.0.0.1:99999", "invalid port value"},
      {"http://127.0.0.1:000080", "invalid port value"},
      {"http://127.0.0.1:x", "invalid port value"},
      {"http://127.0.0.1:+80", "invalid port value"},
      {"http://127.0.0.1:", "invalid port value"},
  };
  for (const auto& [text, message] : cases) {
    const auto portal = Portal::parse(text);
    ASSERT_FALSE(portal) << text;
    EXPECT_EQ(portal.error().to_string(), message) << text;
  }
  // The socket address errors are invalid-argument system errors.
  EXPECT_EQ(Portal::parse("http://127.0.0.1").error().os_error(), EINVAL);
  EXPECT_EQ(Portal::parse("http://127.0.0.1:x").error().os_error(), EINVAL);
}

TEST(HttpsUrl, PathsMustBeAbsolute) {
  // The trailing slash is given on purpose: the joined URL below must have one slash before "a",
  // not two.
  const Portal portal = Portal::parse("https://host:8443/").value();
  EXPECT_EQ(https_url(portal, "/a/b?c").value(), "https://host:8443/a/b?c");
  for (const char* path : {"a", ""}) {
    auto r = https_url(portal, path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().message(), "the portal must be https://host[:port] and the path absolute");
    // The same paths must fail through get as well, so the rule also holds for callers who do not
    // build the URL themselves.
    EXPECT_FALSE(get(Client{portal}, path)) << path;
  }
}

// The "invalid" top-level domain is reserved and never resolves, so the lookup fails whatever
// network the test runs on.
TEST(PortalForms, UnknownHostIsASystemError) {
  auto nowhere = connect(Client{Portal::parse("http://no-such-host.invalid:80").value()}, 1s);
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().kind(), tovik::Kind::system_io);
}

TEST(Refused, CleansTheAnswer) {
  // CR and LF each turn into a space, which is why two spaces remain between the words. The
  // zero-width space at the end disappears, and the outer blanks are trimmed.
  const Refused r = Refused::of(400, "  Bad\r\nrequest\xe2\x80\x8b  ");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.answer, "Bad  request");
  EXPECT_EQ(r.message(), "portal said 400: Bad  request");
  EXPECT_EQ(r.debug(), "Refused { status: 400, answer: \"Bad  request\" }");
  // With nothing left after cleaning, the message ends at the status, without a colon and an empty
  // tail.
  EXPECT_EQ(Refused::of(400, "").message(), "portal said 400");
  EXPECT_EQ(Refused::of(400, " \t\r\n ").message(), "portal said 400");
  // The kept answer is limited to 160 characters.
  EXPECT_EQ(Refused::of(500, std::string(300, 'a')).answer, std::string(160, 'a'));
  // Invisible characters have to go before the cut. If the 20 soft hyphens counted towards the
  // 160, fewer than 160 letters would be left.
  std::string hyphens;
  for (int i = 0; i < 20; ++i) hyphens += "\xc2\xad";
  EXPECT_EQ(Refused::of(500, hyphens + std::string(200, 'a')).answer, std::string(160, 'a'));
  // Invalid UTF-8 (also cut off at the end) becomes U+FFFD; C1 controls spaces.
  EXPECT_EQ(Refused::of(500,
                        "a\xff"
                        "b\xc2\x85"
                        "c\xe2\x80")
                .answer,
            "a\xef\xbf\xbd"
            "b c\xef\xbf\xbd");
  // A text direction override and a byte order mark vanish without leaving a space, unlike the
  // control characters above.
  EXPECT_EQ(Refused::of(500,
                        "\xe2\x80\xae"
                        "evil\xef\xbb\xbf")
                .answer,
            "evil");
  EXPECT_EQ(Paused{}.error().message(), "the portal has paused downloads (503)");
  // Adding context must keep the payload reachable, since callers recognise a pause by its type
  // and not by its text.
  EXPECT_NE(tovik::find_payload<Paused>(Paused{}.error().context("update check failed")), nullptr);
}

// The size caps are inclusive: 16384 bytes pass and 16385 fail. The JSON document is 14 bytes
// long, so a cap of 13 refuses it and a cap of 14 returns it whole.
TEST_P(BothTransports, GetStatusesAndCaps) {
  portal->put("/win/latest.json", "{\"build\":\"b1\"}");
  portal->put("/exact", std::string(16384, 'x'));
  portal->put("/over", std::string(16385, 'x'));
  portal->put("/empty", "");
  portal->script("/paused", Answer{.status = 503, .body = "maintenance"});
  portal->script("/moved", Answer{.status = 301, .headers = {{"Location", "/win/latest.json"}}});
  portal->script("/ok201", Answer{.status = 201, .body = "made"});

  EXPECT_EQ(get(client(), "/win/latest.json").value(), "{\"build\":\"b1\"}");
  EXPECT_EQ(get(client(), "/exact").value().size(), 16384u);
  EXPECT_EQ(get(client(), "/empty").value(), "");
  // Going over the cap is an error and not a shortened body, so a caller cannot mistake a
  // truncated document for a complete one.
  auto over = get(client(), "/over");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().to_string(), "/over is over 16384 bytes");
  auto capped = get_limited(client(), "/win/latest.json", 13);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().to_string(), "/win/latest.json is over 13 bytes");
  EXPECT_EQ(get_limited(client(), "/win/latest.json", 14).value().size(), 14u);

  // On a get, 503 has its own payload type, which lets the caller tell a pause from a failure.
  auto paused = get(client(), "/paused");
  ASSERT_FALSE(paused);
  EXPECT_NE(tovik::find_payload<Paused>(paused.error()), nullptr);
  EXPECT_EQ(paused.error().to_string(), "the portal has paused downloads (503)");
  // Other statuses carry neither payload, just the number. Even 201 with a body counts as a
  // failure here.
  for (const auto& [path, status] : {std::pair{"/moved", 301}, {"/nothing", 404}, {"/ok201", 201}}) {
    auto r = get(client(), path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().to_string(), fmt::format("portal said {}", status));
    EXPECT_EQ(tovik::find_payload<Paused>(r.error()), nullptr);
    EXPECT_EQ(tovik::find_payload<Refused>(r.error()), nullptr);
  }
  // No redirect was followed: one request per call.
  EXPECT_EQ(portal->requests().size(), 10u);
}

// The client hands over the bytes as they travel, still compressed, even when the answer declares
// a gzip Content-Encoding. Decoding on the way would change the bytes and break both comparisons.
TEST_P(BothTransports, GzipBodiesArriveAsSent) {
  const std::string content(50'000, 'g');
  const std::string sha = portal->put_store_file(content);
  portal->script("/encoded",
                 Answer{.body = tovik::testbed::gzip("doc"), .headers = {{"Content-Encoding", "gzip"}}});
  Reader reader = request(client(), "/files/" + sha, 20s).value();
  EXPECT_EQ(drain(reader).value(), tovik::testbed::gzip(content));
  EXPECT_EQ(get(client(), "/encoded").value(), tovik::testbed::gzip("doc"));
  // Not offering an encoding matters too, since an offer would invite the portal to choose a
  // different form of the file.
  for (const auto& asked : portal->requests()) EXPECT_FALSE(asked.header("Accept-Encoding").has_value());
}

TEST_P(BothTransports, LargeBodyStreamsWhole) {
  // The length is no multiple of the 100,000-byte pieces or the 32768-byte buffer, so reads and
  // pieces end at different places and the last read is a short one.
  std::string content(3 * 1024 * 1024 + 7, '\0');
  // The i / 1000 term keeps the pattern from repeating every 256 bytes. Without it two swapped
  // 32768-byte blocks would look alike and the comparison would still pass.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 1000);
  portal->script("/big", Answer{.body = content, .piece = 100'000});
  Reader reader = request(client(), "/big", 20s).value();
  std::string got;
  std::array<std::uint8_t, 32768> buffer{};
  while (const std::size_t n = reader.read(buffer).value())
    got.append(reinterpret_cast<char*>(buffer.data()), n);
  EXPECT_EQ(got, content);
  // The end stays the end.
  EXPECT_EQ(reader.read(buffer).value(), 0u);
}

TEST_P(BothTransports, CutBodyIsAReadErrorNotAnEnd) {
  // The connection ends halfway through the body, once by an ordinary close and once by a reset.
  // Neither may pass for the end of a shorter body.
  for (const bool reset : {false, true}) {
    portal->script("/cut", Answer{.body = std::string(200'000, 'c'), .cut_at = 100'000, .reset = reset});
    Reader reader = request(client(), "/cut", 20s).value();
    auto r = drain(reader);
    ASSERT_FALSE(r) << reset;
    EXPECT_EQ(r.error().kind(), tovik::Kind::system_io);
    // The cap of 1 MiB lies well above the 200,000 announced bytes, so the failure comes from the
    // cut and not from the size check.
    auto g = get_limited(client(), "/cut", 1 << 20);
    ASSERT_FALSE(g) << reset;
    EXPECT_EQ(g.error().kind(), tovik::Kind::system_io);
  }
}

TEST(Plain, WithoutALengthTheCloseEndsTheBody) {
  auto portal = testbed::Portal::start({}).value();
  // Without a Content-Length there is nothing to compare against, so the close is the normal end.
  // "/short" does announce 10 bytes, and a close after 4 is therefore an error.
  portal->script("/a", Answer{.body = "whole", .content_length = false});
  portal->script("/short", Answer{.body = "0123456789", .cut_at = 4});
  EXPECT_EQ(get(testbed_client(portal->address()), "/a").value(), "whole");
  auto cut = get(testbed_client(portal->address()), "/short");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().to_string(), "the portal closed the connection after 4 of 10 body bytes");
}

// Post failures differ from get failures: a refusal carries the status and the cleaned answer
// text, so the caller can show what the portal said.
TEST_P(BothTransports, Posts) {
  portal->script("/crash", Answer{.body = "{\"id\":7}"});
  portal->script("/busy", Answer{.status = 503, .body = "later"});
  portal->script("/moved", Answer{.status = 302, .body = "  see\r\nelsewhere  "});
  portal->script("/long", Answer{.body = std::string(16385, 'l')});
  portal->script("/longer-refusal", Answer{.status = 400, .body = std::string(20000, 'r')});

  EXPECT_EQ(post(client(), "/crash", "application/json", "{\"a\":1}").value(), "{\"id\":7}");
  auto asked = portal->requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].method, "POST");
  EXPECT_EQ(asked[0].header("content-type"), "application/json");
  EXPECT_EQ(asked[0].body, "{\"a\":1}");

  auto busy = post(client(), "/busy", "application/json", "{}");
  ASSERT_FALSE(busy);
  // A 503 on a post is an ordinary refusal. The pause payload is kept for gets, as
  // GetStatusesAndCaps shows.
  EXPECT_EQ(tovik::find_payload<Paused>(busy.error()), nullptr);
  const Refused* refused = tovik::find_payload<Refused>(busy.error());
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(busy.error().to_string(), "portal said 503: later");

  // The redirect is reported and not followed. CR and LF in its body become the two spaces in the
  // message.
  auto moved = post(client(), "/moved", "application/json", "{}");
  ASSERT_FALSE(moved);
  ASSERT_NE(tovik::find_payload<Refused>(moved.error()), nullptr);
  EXPECT_EQ(tovik::find_payload<Refused>(moved.error())->status, 302);
  EXPECT_EQ(moved.error().to_string(), "portal said 302: see  elsewhere");

  auto missing = post(client(), "/nothing", "application/json", "{}");
  ASSERT_FALSE(missing);
  ASSERT_NE(tovik::find_payload<Refused>(missing.error()), nullptr);
  EXPECT_EQ(tovik::find_payload<Refused>(missing.error())->status, 404);

  // A successful answer over the cap is an error, because the caller needs it whole. A refusal
  // over the cap, 20000 bytes here, still yields its status and the first 160 characters, which is
  // enough for a message.
  auto long_answer = post(client(), "/long", "application/json", "{}");
  ASSERT_FALSE(long_answer);
  EXPECT_EQ(long_answer.error().to_string(), "/long answered over 16384 bytes");
  auto long_refusal = post(client(), "/longer-refusal", "text/plain", "x");
  ASSERT_FALSE(long_refusal);
  EXPECT_EQ(tovik::find_payload<Refused>(long_refusal.error())->answer, std::string(160, 'r'));

  // The post limit is inclusive: 307200 bytes arrive unchanged, and one more is refused.
  const std::string most(307200, 'm');
  EXPECT_TRUE(post(client(), "/crash", "application/json", most));
  EXPECT_EQ(portal->requests().back().body, most);
  // Comparing connections and not requests shows that the oversized post did not even open a
  // connection.
  const std::size_t before = portal->connections();
  auto too_big = post(client(), "/crash", "application/json", most + "m");
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().to_string(), "a post is at most 307200 bytes");
  EXPECT_EQ(portal->connections(), before);
  // The size is checked before the portal is even looked at.
  EXPECT_EQ(
      post(Client{Portal::parse("http://192.0.2.1:1").value()}, "", "x", most + "m").error().to_string(),
      "a post is at most 307200 bytes");
}

// The answer head has a limit of its own as a whole. The three paths defeat a mere read timeout in
// different ways: silence, header lines without end, and a head sent byte by byte.
TEST_P(BothTransports, HeadDeadline) {
  const Client quick = client({.answer_head = 300ms});
  portal->script("/late", Answer{.body = "x", .delay = 10s});
  // Header lines keep coming, each well within the read timeout.
  portal->script("/endless", Answer{.pause = 50ms, .endless_head = true});
  // A byte of head every 100 ms: no read waits long, the head takes 6 s.
  portal->script("/drip", Answer{.body = "x", .piece = 1, .pause = 100ms, .drip_head = true});
  for (const char* path : {"/late", "/endless", "/drip"}) {
    for (const bool posting : {false, true}) {
      const auto start = std::chrono::steady_clock::now();
      // Post and request return different result types. The lambda reduces both to an optional
      // error so that the same checks serve either verb.
      const std::optional<tovik::Error> error = [&]() -> std::optional<tovik::Error> {
        if (posting) {
          if (auto r = post(quick, path, "application/json", "{}"); !r) return r.error();
        } else if (auto r = request(quick, path, 5s); !r) {
          return r.error();
        }
        return std::nullopt;
      }();
      const auto took = std::chrono::steady_clock::now() - start;
      ASSERT_TRUE(error) << path << " post " << posting;
      // Three seconds is below the 5 s read timeout given to request and the 6 s that "/drip"
      // needs, so only the 300 ms head limit can explain an end this early.
      EXPECT_LT(took, 3s) << path << " post " << posting;
      // Over HTTPS the elapsed deadline is a cause below a "cannot reach" error, so it is searched
      // for by kind. Over plain HTTP the error itself is the timeout and names the limit.
      if (GetParam()) {
        EXPECT_EQ(error->message(), "cannot reach " + address() + path);
        EXPECT_NE(tovik::find_kind(*error, tovik::Kind::deadline_elapsed), nullptr) << error->to_string();
      } else {
        EXPECT_EQ(error->kind(), tovik::Kind::system_io) << error->to_string();
        EXPECT_EQ(error->os_error(), ETIMEDOUT) << error->to_string();
        EXPECT_EQ(error->to_string(), "no answer head within 300 ms") << path << " post " << posting;
      }
    }
  }
}

// The whole body has one limit, 20 s for documents and posts, 1800 s for
// store files, whatever the pace of its bytes.
TEST_P(BothTransports, BodyDeadline) {
  // The slow body comes as 10 pieces of 4 bytes with 100 ms pauses, about a second in total. That
  // is over the 300 ms limit and far below the 30 s one, while each pause alone is well within the
  // read timeout.
  const Client quick = client({.body = 300ms, .long_body = 30s});
  portal->script("/slow", Answer{.body = std::string(40, 's'), .piece = 4, .pause = 100ms});
  portal->script("/stall", Answer{.body = std::string(40, 's'), .cut_at = 10, .hang = true});
  Reader doc = request(quick, "/slow", 5s).value();
  auto late = drain(doc);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind(), tovik::Kind::system_io);
  EXPECT_EQ(late.error().os_error(), ETIMEDOUT);
  EXPECT_EQ(late.error().to_string(), "the answer body took over 300 ms");
  // A post is held to the same short body limit as a document.
  auto posted = post(quick, "/slow", "application/json", "{}");
  ASSERT_FALSE(posted);
  EXPECT_EQ(posted.error().os_error(), ETIMEDOUT) << posted.error().to_string();
  // The read timeout passed to request selects the limit: 5 s gets `body`, and 5001 ms already
  // gets `long_body`. That is why the same slow path now arrives whole.
  Reader file = request(quick, "/slow", 5001ms).value();
  EXPECT_EQ(drain(file).value(), std::string(40, 's'));
  // A reader slower than the portal finds the next bytes there whenever it
  // asks, and the limit holds all the same.
  Reader behind = request(quick, "/slow", 5s).value();
  // Sleeping 200 ms before each read puts the second read about 400 ms in, past the limit,
  // although bytes are waiting by then.
  auto slow_reader = drain(behind, 200ms);
  ASSERT_FALSE(slow_reader);
  EXPECT_EQ(slow_reader.error().to_string(), "the answer body took over 300 ms");

  // The portal sends 10 of 40 bytes and then holds the connection open. The two read timeouts
  // select the 300 ms and the 600 ms limit, and both run out long before the read timeout would.
  for (const auto read_timeout : {5s, 20s}) {
    const auto start = std::chrono::steady_clock::now();
    Reader stalled = request(client({.body = 300ms, .long_body = 600ms}), "/stall", read_timeout).value();
    auto r = drain(stalled);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().os_error(), ETIMEDOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  }
}

// Plain HTTP keeps its per-read timeout inside the whole-body limit: a body
// that stalls fails after the read timeout, long before its body deadline.
TEST(Plain, AStallEndsAtTheReadTimeout) {
  auto portal = testbed::Portal::start({}).value();
  portal->script("/stall", Answer{.body = std::string(40, 's'), .cut_at = 10, .hang = true});
  const auto start = std::chrono::steady_clock::now();
  Reader stalled = request(testbed_client(portal->address()), "/stall", 300ms).value();
  auto r = drain(stalled);
  ASSERT_FALSE(r);
  // This is the wording of a single read that timed out. A body that runs over its total limit
  // says "the answer body took over" instead, so the text shows which of the two fired.
  EXPECT_EQ(r.error().to_string(), "timed out reading from the portal");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(Deadlines, ConnectDeadline) {
  // The listener is held for the whole test, so that connection attempts to its port keep waiting
  // until the connect deadline ends them.
  const tovik::test_support::FullListener full;
  for (const std::string scheme : {"http", "https"}) {
    const std::string portal = fmt::format("{}://127.0.0.1:{}", scheme, full.port);
    const auto start = std::chrono::steady_clock::now();
    auto r = get(testbed_client(portal, {.connect = 300ms}), "/a");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << scheme;
    ASSERT_FALSE(r) << scheme;
    // As with the head deadline, HTTPS reports the timeout as a cause of "cannot reach", while
    // plain HTTP reports a socket failure that is classified as timed out.
    if (scheme == "https") {
      EXPECT_EQ(r.error().message(), "cannot reach " + portal + "/a");
      EXPECT_NE(tovik::find_kind(r.error(), tovik::Kind::deadline_elapsed), nullptr) << r.error().to_string();
    } else {
      EXPECT_EQ(tovik::platform::failure_of(r.error()), tovik::platform::Failure::timed_out)
          << r.error().to_string();
    }
  }
}

TEST(Deadlines, PlainPostReadDeadline) {
  auto portal = testbed::Portal::start({}).value();
  // The answer would come after 10 s, so the post has to give up on its own 300 ms read deadline
  // first.
  portal->script("/sessions", Answer{.body = "ok", .delay = 10s});
  auto r = post(testbed_client(portal->address(), {.plain_post_read = 300ms}), "/sessions",
                "application/json", "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().os_error(), ETIMEDOUT);
}

// The one test on the real clock: a document read over plain HTTP gives up
// after 5 s of silence.
TEST(RealDeadline, PlainDocumentReadTimesOutAfterFiveSeconds) {
  auto portal = testbed::Portal::start({}).value();
  // One of the two body bytes is sent before the silence, so the wait falls inside the body and
  // not in the head.
  portal->script("/win/latest.json", Answer{.body = "{}", .cut_at = 1, .hang = true});
  const auto start = std::chrono::steady_clock::now();
  auto r = get(testbed_client(portal->address()), "/win/latest.json");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().os_error(), ETIMEDOUT);
  // The lower bound leaves 100 ms for timer rounding. The upper one tolerates a slow machine and
  // still stays below the 20 s body limit.
  EXPECT_GE(took, 4900ms);
  EXPECT_LT(took, 15s);
}

TEST(Https, TrustIsCheckedAndHostsMatched) {
  // Each certificate is wrong in one respect: signed by an authority the client does not trust,
  // out of its validity period, or made out to another address. The other properties are right, so
  // one check cannot hide the lack of another.
  auto foreign_ca = tovik::testbed::make_ca("foreign").value();
  const auto foreign = tovik::testbed::make_leaf(foreign_ca, {"127.0.0.1"}).value();
  const auto expired = tovik::testbed::make_leaf(tovik::testbed::process_ca(), {"127.0.0.1"},
                                                 tovik::testbed::Validity::expired())
                           .value();
  const auto wrong = tovik::testbed::make_leaf(tovik::testbed::process_ca(), {"192.0.2.1"}).value();
  for (const auto& cert : {foreign, expired, wrong}) {
    auto portal = testbed::Portal::start({.https = true, .cert = cert}).value();
    portal->put("/a", "x");
    auto r = get(testbed_client(portal->address()), "/a");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "cannot reach " + portal->address() + "/a");
    EXPECT_NE(r.error().cause(), nullptr);
    // The connection must fail before the request goes out, so that no path or body reaches an
    // unverified server.
    EXPECT_TRUE(portal->requests().empty());
  }
  // The counterpart that must succeed: an IPv6 address with the testbed's own certificate. It
  // shows that the failures above come from the certificates and not from the client set-up.
  auto v6 = testbed::Portal::start({.https = true, .host = "::1"}).value();
  v6->put("/a", "six");
  EXPECT_EQ(get(testbed_client(v6->address()), "/a").value(), "six");
}

TEST(Deadlines, PlainPortalOnAnHttpsAddressIsUnreachable) {
  // The TLS set-up never completes; it counts as connecting.
  auto plain = testbed::Portal::start({}).value();
  // The scheme says HTTPS while the port belongs to a plain portal, which does not answer a TLS
  // greeting. The 500 ms connect deadline has to cover that wait too.
  const std::string portal = fmt::format("https://127.0.0.1:{}", plain->port());
  auto r = get(testbed_client(portal, {.connect = 500ms}), "/a");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cannot reach " + portal + "/a");
}

TEST(Plain, RequestBytesAreExact) {
  auto portal = testbed::Portal::start({}).value();
  portal->put("/a", "body");
  portal->put("/crash", "");
  // The two trailing slashes must not show up in the request line or in the Host header.
  const Client address = testbed_client(fmt::format("http://127.0.0.1:{}//", portal->port()));
  EXPECT_EQ(get(address, "/a").value(), "body");
  EXPECT_TRUE(post(address, "/crash", "application/json", "{\"x\":1}"));
  auto asked = portal->requests();
  ASSERT_EQ(asked.size(), 2u);
  const std::string host = fmt::format("127.0.0.1:{}", portal->port());
  // The comparison covers the whole head, so an added, missing or reordered header fails the test.
  // The post's Content-Length of 7 is the size of {"x":1}.
  EXPECT_EQ(asked[0].head, "GET /a HTTP/1.0\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(asked[1].head,
            "POST /crash HTTP/1.0\r\nHost: " + host +
                "\r\nContent-Type: application/json\r\nContent-Length: 7\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(asked[1].body, "{\"x\":1}");
}

TEST(Plain, PathsThatWouldSplitTheRequestAreRefused) {
  auto portal = testbed::Portal::start({}).value();
  // The string with the NUL needs its explicit length of 4, since a C string would end at the NUL
  // and leave the harmless path "/a".
  for (const std::string& path :
       std::vector<std::string>{"/a b", "/a\r\nX-Evil: 1", std::string("/a\0b", 4), "/a\x7f", "/a\tb"}) {
    auto r = get(testbed_client(portal->address()), path);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().ends_with("holds a space or a control character")) << r.error().message();
    EXPECT_FALSE(post(testbed_client(portal->address()), path, "application/json", "{}"));
  }
  // Refusal happens before connecting, for gets and posts alike, so no part of such a path is
  // sent.
  EXPECT_EQ(portal->connections(), 0u);
  EXPECT_EQ(get(testbed_client(portal->address()), "/a b").error().message(),
            "the path \"/a b\" holds a space or a control character");
}

// Only the second field of the status line counts. The protocol name is not checked, blanks around
// the fields are skipped, and a leading plus or zero is accepted, as is a bare LF as line end.
// "200OK" is not a number and 70000 is over 65535, so both are malformed.
TEST(Plain, StatusLines) {
  auto portal = testbed::Portal::start({}).value();
  // The literal with \x01 is split in two because a hex escape would otherwise take in the digits
  // that follow it. The error shows the control character escaped.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"HTTP/1.1 200\r\n\r\n", std::nullopt},
      {"HTTP/1.0 200 OK\r\n\r\n", std::nullopt},
      {"HTTP/1.0 +200 Fine\r\n\r\n", std::nullopt},
      {"XYZ 0200\r\n\r\n", std::nullopt},
      {"  HTTP/1.0\t200  \r\nA: b\nC: d\n\n", std::nullopt},
      {"HTTP/1.0 200OK\r\n\r\n", "malformed portal status \"HTTP/1.0 200OK\""},
      {"HTTP/1.0\r\n\r\n", "malformed portal status \"HTTP/1.0\""},
      {"HTTP/1.0 70000 Big\r\n\r\n", "malformed portal status \"HTTP/1.0 70000 Big\""},
      {"HTTP/1.0 + x\r\n\r\n", "malformed portal status \"HTTP/1.0 + x\""},
      {"HTTP/1.0 -200\r\n\r\n", "malformed portal status \"HTTP/1.0 -200\""},
      {"\r\n\r\n", "malformed portal status \"\""},
      {"HTTP/1.0 2\x01"
       "00\r\n\r\n",
       "malformed portal status \"HTTP/1.0 2\\u{1}00\""},
  };
  for (const auto& [head, error] : cases) {
    portal->script("/s", Answer{.body = "body", .raw_head = head});
    auto r = get(testbed_client(portal->address()), "/s");
    if (error) {
      ASSERT_FALSE(r) << head;
      EXPECT_EQ(r.error().to_string(), *error);
    } else {
      EXPECT_EQ(r.value(), "body") << head;
    }
  }
}

TEST(Plain, HeadBudget) {
  auto portal = testbed::Portal::start({}).value();
  const std::string status = "HTTP/1.0 200 OK\r\n";
  // Header lines that fill the head to exactly 16384 bytes with the final CR LF.
  auto head_of = [&](std::size_t total) {
    std::string head = status;
    // For a total of 16384, the 17-byte status line and the final 2 bytes leave 16365 for the
    // filler line. Its "X: " and CR LF take 5 of them, so 16360 letters go in.
    const std::size_t filler = total - status.size() - 2;
    head += "X: " + std::string(filler - 5, 'h') + "\r\n";
    head += "\r\n";
    EXPECT_EQ(head.size(), total);
    return head;
  };
  portal->script("/exact", Answer{.body = "b", .raw_head = head_of(16384)});
  portal->script("/over", Answer{.body = "b", .raw_head = head_of(16385)});
  portal->script("/short", Answer{.raw_head = "HTTP/1.0 200 OK\r\nA: b\r\n"});
  portal->script("/nothing", Answer{.raw_head = ""});
  EXPECT_EQ(get(testbed_client(portal->address()), "/exact").value(), "b");
  // One byte too many, a head that ends without its empty line, and a connection closed without an
  // answer give the same error.
  for (const char* path : {"/over", "/short", "/nothing"}) {
    auto r = get(testbed_client(portal->address()), path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().to_string(), "malformed portal response") << path;
  }
}

TEST(Plain, ExchangeOverAConnectedStream) {
  auto portal = testbed::Portal::start({.host = "::1"}).value();
  portal->put("/x", "over six");
  tovik::platform::Socket stream = connect(testbed_client(portal->address()), 5s).value();
  // The stream is moved into exchange, and the returned reader carries on with it. The status is
  // handed back as it is, since turning it into an error is left to the callers of exchange.
  auto [status, reader] = exchange(std::move(stream), "GET /x HTTP/1.0\r\n\r\n").value();
  EXPECT_EQ(status, 200);
  EXPECT_EQ(drain(reader).value(), "over six");
}

TEST(Https, PathsCannotSplitTheRequestEither) {
  auto portal = testbed::Portal::start({.https = true}).value();
  portal->put("/a", "x");
  for (const std::string& path : std::vector<std::string>{"/a b", "/a\r\nX-Evil: 1", "/a\x7f", "/a\tb"}) {
    auto r = get(testbed_client(portal->address()), path);
    EXPECT_FALSE(r) << path;
  }
  // The loop also passes when nothing arrived. What matters is that a request which did arrive has
  // no injected header and no blank or control character in its target.
  for (const auto& asked : portal->requests()) {
    EXPECT_FALSE(asked.header("X-Evil").has_value());
    EXPECT_EQ(asked.target.find_first_of(" \t\r\n\x7f"), std::string::npos);
  }
}

}  // namespace
}  // namespace tovik_update::http
