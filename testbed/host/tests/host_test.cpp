// The testbed host as a Windows test program drives it: started as a
// program, called over its control connection, ended by closing it.

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "base/test_support/temp_dir.hpp"
#include "base/test_support/wait.hpp"
#include "platform/files.hpp"
#include "realm-trust/trust.hpp"
#include "testbed/certs/certs.hpp"
#include "testbed/portal/records.hpp"
#include "testbed/realm/accounts.hpp"
#include "testbed/realm/records.hpp"
#include "testbed/remote/remote.hpp"
#include "testbed/wire/wire.hpp"
#include "transport/frame.hpp"
#include "transport/quic.hpp"
#include "transport/reactor.hpp"
#include "update/http/http.hpp"

namespace tovik::testbed {
namespace {

using namespace std::chrono_literals;
using tovik_json::Object;
using tovik_json::Value;

// Each test starts a host process of its own, so peers and their numbers are not shared between
// tests.
std::unique_ptr<remote::Host> start_host() {
  auto host = remote::Host::start(TOVIK_TESTBED_HOST_PROGRAM, Clock::now() + 30s);
  EXPECT_TRUE(host) << host.error().to_string();
  return std::move(host).value();
}

// Makes the arguments of a call that takes a single named value, and a base to add more to.
Object with(std::string_view name, Value value) {
  Object o;
  wire::put_value(o, name, std::move(value));
  return o;
}

// Carries the number from a start reply into the arguments of a later call. The reply must hold a
// numeric "id", since it is read without a check.
Object with_id(const Value& started, Object more = {}) {
  wire::put_number(more, "id", *started.find("id")->u64());
  return more;
}

// Starts a portal in the host process and gives back the whole reply, because tests need its "id"
// for further calls and its "port" for a client.
Value start_portal(remote::Host& host, const Portal::Options& options) {
  auto started = host.call("portal.start", with("options", records::portal_options(options, "")));
  EXPECT_TRUE(started) << started.error().to_string();
  return std::move(started).value();
}

// Connects straight to the portal by its port, not through the control connection, which works
// because host and test share the loopback address. Without a CA file the client keeps its default
// trust.
tovik_update::http::Client client_of(const Value& started, bool https, const std::string& ca_file = {}) {
  const std::string address =
      fmt::format("{}://127.0.0.1:{}", https ? "https" : "http", *started.find("port")->u64());
  tovik_update::http::Options options;
  if (!ca_file.empty()) options.trusted_ca_file = ca_file;
  return tovik_update::http::Client{tovik_update::http::Portal::parse(address).value(), options};
}

// Shows the difference between the two ways to set an answer for one target: a queued answer is
// served once and first, and the scripted one after it.
TEST(Host, ServesAScriptedPortalAndReportsItsRequests) {
  auto host = start_host();
  const Value portal = start_portal(*host, {});
  // Bytes that are not text: every answer and request crosses as bytes.
  const std::string body("\0\xff\x80 binary\n", 12);
  Object script = with_id(portal);
  wire::put_bytes(script, "target", "/win/latest.json");
  wire::put_value(script, "answer", records::answer(Answer{.body = body}));
  ASSERT_TRUE(host->call("portal.script", std::move(script)));
  // Sent after the scripted answer, yet it is the one the first request gets.
  Object queued = with_id(portal);
  wire::put_bytes(queued, "target", "/win/latest.json");
  wire::put_value(queued, "answer", records::answer(Answer{.status = 503}));
  ASSERT_TRUE(host->call("portal.queue", std::move(queued)));

  const auto client = client_of(portal, false);
  // The first get meets the queued 503, which the client reports as a failure. The second finds
  // the queue empty and receives the scripted body.
  const auto refused = tovik_update::http::get(client, "/win/latest.json");
  EXPECT_FALSE(refused);
  const auto got = tovik_update::http::get(client, "/win/latest.json");
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(*got, body);

  const Value requests = host->call("portal.requests", with_id(portal)).value();
  ASSERT_NE(requests.array(), nullptr);
  // The request answered with 503 is recorded too, so there are two, and the last one belongs to
  // the successful get.
  ASSERT_EQ(requests.array()->size(), 2u);
  const Request seen = records::request_of(requests.array()->back()).value();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/win/latest.json");
  // Each get opened a connection of its own.
  EXPECT_EQ(host->call("portal.connections", with_id(portal)).value(), Value(std::uint64_t{2}));
}

// Fetches the authority from the host, because the certificate is made in that process and the
// test's own would not match it.
TEST(Host, HttpsPortalIsTrustedThroughTheHostsAuthority) {
  auto host = start_host();
  const Cert ca = records::cert_of(host->call("process_ca", {}).value()).value();
  ASSERT_NE(ca.pem.find("BEGIN CERTIFICATE"), std::string::npos);
  const test_support::TempDir temp;
  // The client takes its authority as a file, so the PEM text has to be written out first.
  ASSERT_TRUE(platform::write_plain(temp.path() / "ca.pem", ca.pem));
  const Value portal = start_portal(*host, {.https = true});
  Object put = with_id(portal);
  wire::put_bytes(put, "target", "/x");
  wire::put_value(put, "answer", records::answer(Answer{.body = "secure"}));
  ASSERT_TRUE(host->call("portal.script", std::move(put)));

  const auto got = tovik_update::http::get(client_of(portal, true, (temp.path() / "ca.pem").string()), "/x");
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(*got, "secure");
  // Another authority is not enough: the portal's leaf is the host's own.
  ASSERT_TRUE(platform::write_plain(temp.path() / "other.pem", make_ca().value().pem));
  // The same portal and target as before with only the authority changed, so the failure comes
  // from the trust check.
  EXPECT_FALSE(tovik_update::http::get(client_of(portal, true, (temp.path() / "other.pem").string()), "/x"));
}

// Runs a whole exchange over QUIC against a server in the host process, then compares what that
// server recorded with what was sent.
TEST(Host, RealmServerPlaysItsScriptAndTheAccountService) {
  const RealmCerts certs = make_realm_certs().value();
  auto host = start_host();
  // The certificate and its key travel to the host with the options. The script answers the first
  // frame with Hello and leaves later frames to the account service.
  const realm::Options options{.cert_pem = certs.v4.pem,
                               .key_pem = certs.v4.key.pem,
                               .script = realm::account_script({R"({"type":"Hello"})"})};
  const Value server =
      host->call("realm.start", with("options", records::realm_options(options).value())).value();
  const auto address = tovik_transport::SocketAddress::parse(*server.find("address")->string()).value();

  // The client trusts the authority in certs.ca, which never has to pass through the host.
  const std::string trust =
      tovik_realm_trust::Trust::encode(tovik_realm_trust::Trust{{}, std::nullopt, certs.ca.der});
  auto [endpoint, pending] = tovik_transport::client_connect(address, trust).value();
  auto link = pending.wait(Clock::now() + 5s).value();
  auto [send, receive] = link.open_bi(Clock::now() + 5s).value();
  ASSERT_TRUE(tovik_transport::send_bytes(send, "hello", Clock::now() + 5s));
  // Sent before any reply is read. The next two replies are Hello for the first frame and Ok for
  // the Logout, so Renames is shown to get no reply of its own.
  ASSERT_TRUE(tovik_transport::send_bytes(send, R"({"type":"Renames"})", Clock::now() + 5s));
  EXPECT_EQ(tovik_transport::receive_bytes(receive, Clock::now() + 5s).value(), R"({"type":"Hello"})");
  ASSERT_TRUE(tovik_transport::send_bytes(send, R"({"type":"Logout"})", Clock::now() + 5s));
  EXPECT_EQ(tovik_transport::receive_bytes(receive, Clock::now() + 5s).value(), R"({"type":"Ok"})");
  link.close(7, "bye");

  realm::Seen seen;
  const Deadline deadline = Clock::now() + 5s;
  // The close reaches the server some time after the call to close returns. Turning the reactor
  // lets this side send it and also spaces out the questions to the host, for 5 seconds at most.
  do {
    tovik_transport::Reactor::current().turn(Clock::now() + 10ms);
    seen = records::seen_of(host->call("realm.seen", with_id(server)).value()).value();
  } while (seen.closes.empty() && Clock::now() < deadline);
  // The frames must be there in the order sent, Renames included although it drew no reply.
  EXPECT_EQ(seen.frames,
            (std::vector<std::string>{"hello", R"({"type":"Renames"})", R"({"type":"Logout"})"}));
  EXPECT_EQ(seen.handshakes, 1);
  ASSERT_EQ(seen.closes.size(), 1u);
  // Both the code and the reason given to close must arrive, not just the end of the link.
  EXPECT_EQ(seen.closes[0].code, 7u);
  EXPECT_EQ(seen.closes[0].reason, "bye");
}

// Sends calls that fail in different places, then shows that the same connection still takes a
// call that works.
TEST(Host, RefusedCallsLeaveTheConnectionServing) {
  auto host = start_host();
  struct Case {
    const char* call;
    Object arguments;
    const char* error;
  };
  Object bad_options = with("options", Value(std::string("no")));
  Object missing_portal;
  wire::put_number(missing_portal, "id", 99);
  // The call's name appears twice in each message: the controller's side puts "testbed call" and
  // the name in front, and the host adds the name again as context. The unknown call carries a
  // number because the host reads that before it looks at the name.
  const Case cases[] = {
      {"portal.fly", with("id", Value(std::uint64_t{1})),
       "testbed call portal.fly: portal.fly: no call named portal.fly"},
      {"portal.start", bad_options, "testbed call portal.start: portal.start: portal options: not an object"},
      {"portal.requests", missing_portal, "testbed call portal.requests: portal.requests: no portal 99"},
  };
  for (const Case& c : cases) {
    const auto answered = host->call(c.call, c.arguments);
    ASSERT_FALSE(answered) << c.call;
    EXPECT_EQ(answered.error().to_string(), c.error);
  }
  // Dropping what is not there is no error; a portal still starts after all that.
  EXPECT_TRUE(host->call("drop", missing_portal));
  // Uses the host after three errors and an empty drop, so a refusal that broke the connection or
  // the peers would show here.
  const Value portal = start_portal(*host, {});
  EXPECT_TRUE(host->call("portal.requests", with_id(portal)));
}

// A reply is a function, and a function cannot be sent to another process. The refusal happens
// while the record is built, which is why this test starts no host.
TEST(Host, ARealmReplyOtherThanTheAccountServiceCannotCross) {
  const realm::Options options{.script = {realm::Reply{[](const std::string& frame) { return frame; }}}};
  const auto record = records::realm_options(options);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().to_string(), "a Reply other than account_answer cannot run in the testbed host");
}

// A program of the host's system (a Linux build's window beside a Windows
// one): its variables as asked, and ended when it is dropped or when the
// host ends, one that ignores the request to end included.
TEST(Host, RunsAProgramOfItsOwnUntilItIsDropped) {
  tovik::test_support::TempDir temp{"host-program"};
  // Signal 0 sends nothing and only checks the process. Only ESRCH means it is gone, since a
  // process that may not be signalled still exists. One that has ended but has not been waited for
  // counts as running.
  const auto running = [](pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; };
  // Runs a shell script through the host, with its standard error in a file of the given name,
  // which is how the test sees what the script saw.
  const auto start = [&](remote::Host& host, std::string_view name, std::string script) {
    Object arguments;
    wire::put_text(arguments, "program", "/bin/sh");
    wire::put_value(arguments, "arguments", wire::bytes_list_value({"-c", std::move(script)}));
    // The value has an equals sign of its own, to check that the host splits at the first one.
    wire::put_value(arguments, "environment", wire::bytes_list_value({"TOVIK_SEEN=a=b"}));
    // What is both removed and given is given.
    wire::put_value(arguments, "remove", wire::bytes_list_value({"HOME", "TOVIK_SEEN"}));
    wire::put_text(arguments, "error_file", (temp.path() / name).string());
    auto started = host.call("program.start", std::move(arguments));
    EXPECT_TRUE(started) << started.error().to_string();
    return std::move(started).value();
  };
  const auto pid_of = [](const Value& started) { return static_cast<pid_t>(*started.find("pid")->u64()); };
  // The 30 seconds leave room for the 10 that the host waits before it kills a program that will
  // not end.
  const auto gone = [&](pid_t pid) {
    return tovik::test_support::wait_until([&] { return !running(pid); },
                                           std::chrono::steady_clock::now() + 30s, 20ms);
  };

  auto host = start_host();
  // With exec, sleep takes over the shell's process id, so the request to end reaches it directly.
  // The form ${HOME-none} prints "none" only when HOME is unset, not when it is merely empty.
  const Value polite = start(*host, "polite", R"(echo "[$TOVIK_SEEN] [${HOME-none}]" >&2; exec sleep 600)");
  // Ignores the request to end, so only the kill can stop it. The word "up" is printed after the
  // trap is set and tells the test that the script is ready.
  const Value stubborn = start(*host, "stubborn", "trap '' TERM; echo up >&2; while :; do sleep 1; done");
  // Waits for the whole text, since the file may not exist yet or may be half written. A failed
  // read counts as empty.
  const auto written = [&](std::string_view name, std::string_view text) {
    return tovik::test_support::wait_until(
        [&] { return platform::read_capped(temp.path() / name, 64).value_or("") == text; },
        std::chrono::steady_clock::now() + 30s, 20ms);
  };
  EXPECT_TRUE(written("polite", "[a=b] [none]\n"))
      << platform::read_capped(temp.path() / "polite", 64).value_or("");
  // Must hold before the host closes, otherwise the request to end could arrive before the trap
  // and the kill would go untested.
  ASSERT_TRUE(written("stubborn", "up\n"));
  EXPECT_TRUE(running(pid_of(polite)));

  EXPECT_TRUE(host->call("drop", with_id(polite)));
  EXPECT_TRUE(gone(pid_of(polite)));
  // Dropping one program must leave the others alone.
  EXPECT_TRUE(running(pid_of(stubborn)));
  // No drop is sent for this one: the host ends it while clearing its peers after the connection
  // has closed.
  host->close();
  EXPECT_TRUE(gone(pid_of(stubborn))) << "killed when it ignored the request";
  EXPECT_TRUE(host->process().wait_until(Clock::now() + 30s));
}

// Closes the control connection while a portal is still up, then looks at both the host's exit and
// the portal's port.
TEST(Host, EndsWithItsControlConnectionAndStopsItsPeers) {
  auto host = start_host();
  const Value portal = start_portal(*host, {});
  const auto client = client_of(portal, false);
  // Shows that the port answers before the close, so that the refusal later on means the portal
  // has stopped.
  ASSERT_FALSE(tovik_update::http::get(client, "/nothing"));  // 404, but it answers

  host->close();
  const auto exit = host->process().wait_until(Clock::now() + 10s);
  ASSERT_TRUE(exit) << exit.error().to_string();
  // The controller going away is the normal end, so the host exits with 0.
  EXPECT_EQ(*exit, (platform::Exit{.code = 0}));
  const auto gone = tovik_update::http::get(client, "/nothing");
  ASSERT_FALSE(gone);
  // A refused connection shows that nothing listens on the port any more, where a bare failure
  // could also be the 404 from before.
  EXPECT_NE(gone.error().to_string().find("Connection refused"), std::string::npos)
      << gone.error().to_string();
  // A call after the close must come back with an error.
  EXPECT_FALSE(host->call("portal.requests", with_id(portal)));
}

}  // namespace
}  // namespace tovik::testbed
