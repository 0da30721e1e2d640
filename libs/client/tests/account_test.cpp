/*
 * Runs account sessions against a scripted server and checks both ends of the exchange. A test
 * hands serve a list of steps, opens a session through one of the sign-in forms or a door, and
 * compares the result or error chain, the player's text and often the time taken. It then reads
 * what the server saw: frames, closes and handshakes. A close reaches the server some time after
 * the client's call, so closed_with waits for it, and tests that compare frames after a close call
 * it first.
 */
#include "client/account.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "client/lobby.hpp"
#include "client/sign_in_errors.hpp"
#include "platform/tests/loopback.hpp"
#include "protocol/account.hpp"
#include "realm-trust/trust.hpp"
#include "testbed/certs/certs.hpp"
#include "testbed/realm/realm.hpp"

namespace tovik_client::account {
namespace {

using namespace std::chrono_literals;
namespace tb = tovik::testbed;
namespace tr = tovik::testbed::realm;
using tovik::Clock;
using tovik::Error;
using tovik::Kind;
using tovik_transport::SocketAddress;
using Request = tovik_protocol::account::AccountRequest;
using Response = tovik_protocol::account::AccountResponse;

// Compared byte for byte with the first frame the client sends, so a change of version, build or
// member order shows up as a failed test.
constexpr std::string_view hello_frame = R"({"type":"AccountHello","version":165,"build":"rc-2026-12-07.1"})";
// A session token of 64 bytes whose content the client never looks into.
const std::string session_token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789ABCDE!";
// Besides being an expected text, this marks the cases of AnswersThatRefuseTheSignIn that skip the
// check of the close.
constexpr std::string_view unreachable_text = "Can't reach the server. Check your connection and try again.";
constexpr std::string_view failed_text = "Sign-in failed. Try again in a moment.";

const tb::RealmCerts& certs() {
  // Made once, on first use, so that trust() and the servers started by serve() work with the same
  // CA.
  static const tb::RealmCerts made = tb::make_realm_certs().value();
  return made;
}

// The realm trust of a launcher folder that holds the realm CA.
std::string trust() {
  // The first two members stay empty; only the CA is given.
  return tovik_realm_trust::Trust::encode(tovik_realm_trust::Trust{{}, std::nullopt, certs().ca.der});
}

// Starts a server that plays the script. A failed start is reported with EXPECT_TRUE because
// ASSERT_TRUE cannot be used in a function that returns a value.
std::unique_ptr<tr::Server> serve(std::vector<tr::Step> script, const tb::Cert& cert = certs().v4) {
  tr::Options options;
  options.cert_pem = cert.pem;
  options.key_pem = cert.key.pem;
  options.script = std::move(script);
  auto server = tr::Server::start(std::move(options));
  EXPECT_TRUE(server.has_value()) << server.error().to_string();
  return std::move(server).value();
}

// Writes the answer that accepts a sign-in. The texts go into the JSON unescaped, so they must
// hold no quotes or backslashes. The form with `remember` also carries a "debug" member, so the
// client is tested with the longer record too.
std::string authenticated(const std::string& token, const char* remember = nullptr) {
  if (!remember) return fmt::format(R"({{"type":"Authenticated","token":"{}"}})", token);
  return fmt::format(R"({{"type":"Authenticated","token":"{}","remember":"{}","debug":"staff"}})", token,
                     remember);
}

// The hello and the sign-in are read, then `answer` is played.
std::vector<tr::Step> sign_in_then(std::vector<tr::Step> answer) {
  std::vector<tr::Step> script{tr::Receive{}, tr::Receive{}};
  script.insert(script.end(), answer.begin(), answer.end());
  return script;
}

// True when the server saw exactly one close, made by the application with code 0 and this reason.
// It waits up to 5 s for the first close and gives false on a timeout, so the caller's EXPECT_TRUE
// names the test line. A second connection that has closed as well makes it false.
bool closed_with(const tr::Server& server, std::string_view reason) {
  if (!server.wait_until([](const tr::Seen& s) { return !s.closes.empty(); }, Clock::now() + 5s)) {
    return false;
  }
  const tr::Seen seen = server.seen();
  return seen.closes.size() == 1 && seen.closes[0].application && seen.closes[0].code == 0 &&
         seen.closes[0].reason == reason;
}

Request logout() { return Request{Request::Logout{}}; }

// The deadline of a sign-in that only its steps' own limits bound.
tovik::Deadline sign_in_by() { return Clock::now() + sign_in_deadline; }

// Runs each sign-in form against a server of its own and compares the exact JSON of its request,
// then closes the session explicitly and expects the session's own close reason.
TEST(AccountSession, SignInFormsSendTheHelloAndTheirRequestThenClose) {
  using Open = std::function<tovik::Result<AccountSession>(SocketAddress, std::string)>;
  struct Case {
    const char* what;
    Open open;
    // Serves as the server's answer and as the expected result: null leaves the member out, and
    // the session must then report no remember token.
    const char* remember;
    std::string_view request;
  } cases[] = {
      {"login",
       [](SocketAddress a, std::string t) {
         // The quote in the password must arrive as \" in the frame, so this case checks the JSON
         // escaping as well.
         return AccountSession::login(a, t, "ada", "pa\"ss", sign_in_by());
       },
       nullptr, R"({"type":"Login","username":"ada","password":"pa\"ss","terms":0,"remember":false})"},
      {"login accepting",
       [](SocketAddress a, std::string t) {
         // This form asks to be remembered: its frame says true where the plain login says false.
         return AccountSession::login_accepting(a, t, "ada", "pw", 0, sign_in_by());
       },
       "keep-me", R"({"type":"Login","username":"ada","password":"pw","terms":0,"remember":true})"},
      {"remembered",
       [](SocketAddress a, std::string t) {
         return AccountSession::remembered(a, t, "saved", 0, sign_in_by());
       },
       nullptr, R"({"type":"Remembered","token":"saved","terms":0})"},
      {"resume",
       [](SocketAddress a, std::string t) { return AccountSession::resume(a, t, "once", sign_in_by()); },
       nullptr, R"({"type":"Resume","token":"once"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = serve(sign_in_then({tr::Send{authenticated(session_token, c.remember)}}));
    auto session = c.open(server->address(), trust());
    ASSERT_TRUE(session) << session.error().to_string();
    EXPECT_EQ(session->token(), session_token);
    EXPECT_EQ(session->remember(), c.remember ? std::optional<std::string>(c.remember) : std::nullopt);
    // A direct door gives a link of the session's own, which its close may end.
    EXPECT_FALSE(session->link().shared);

    const auto started = Clock::now();
    std::move(*session).close(Clock::now() + close_deadline);
    // The connection ends at once when closed here; close does not sit out
    // its 5 s.
    EXPECT_LT(Clock::now() - started, 2s);
    EXPECT_TRUE(closed_with(*server, "account control complete"));
    const tr::Seen seen = server->seen();
    // An ASSERT, because the next lines index both frames.
    ASSERT_EQ(seen.frames.size(), 2u);
    EXPECT_EQ(seen.frames[0], hello_frame);
    EXPECT_EQ(seen.frames[1], c.request);
    EXPECT_EQ(seen.handshakes, 1);
  }
}

// Sends two more requests on one session. The script alternates reading and answering, so each
// request must get the answer at its place. The session is never closed by hand: leaving the inner
// scope destroys it, and the server must see the same close reason as after an explicit close.
TEST(AccountSession, FurtherRequestsTicketAndTheCloseOnDestruction) {
  auto server =
      serve(sign_in_then({tr::Send{authenticated(session_token)}, tr::Receive{},
                          tr::Send{R"({"type":"Rejected","reason":"account_in_world"})"}, tr::Receive{},
                          tr::Send{R"({"type":"Renames","characters":[["c1","Hero1"]]})"}}));
  {
    auto session = AccountSession::remembered(server->address(), trust(), "saved", 0, sign_in_by());
    ASSERT_TRUE(session) << session.error().to_string();

    // A ticket is made without asking the server: the list of frames at the end has no entry for
    // either call. The empty character id is passed on as it is.
    const auto ticket = session->ticket("");
    EXPECT_EQ(ticket.token, session_token);
    EXPECT_EQ(ticket.character_id, "");

    // A refusal of a later request is an answer, not an error.
    auto answer = session->request(logout(), Clock::now() + request_deadline);
    ASSERT_TRUE(answer) << answer.error().to_string();
    // The same record would fail a sign-in with a Refused payload; here it comes back as a plain
    // response.
    const auto* rejected = std::get_if<Response::Rejected>(&answer->message);
    ASSERT_NE(rejected, nullptr);
    EXPECT_EQ(rejected->reason, "account_in_world");

    answer = session->request(Request{Request::Renames{}}, Clock::now() + request_deadline);
    ASSERT_TRUE(answer) << answer.error().to_string();
    const auto* renames = std::get_if<Response::Renames>(&answer->message);
    ASSERT_NE(renames, nullptr);
    EXPECT_EQ(renames->characters, (std::vector<std::pair<std::string, std::string>>{{"c1", "Hero1"}}));
    EXPECT_EQ(session->ticket("c1").character_id, "c1");
  }
  EXPECT_TRUE(closed_with(*server, "account control complete"));
  const tr::Seen seen = server->seen();
  EXPECT_EQ(seen.frames, (std::vector<std::string>{std::string(hello_frame),
                                                   R"({"type":"Remembered","token":"saved","terms":0})",
                                                   R"({"type":"Logout"})", R"({"type":"Renames"})"}));
}

// Plays one bad answer per case after the hello and the login, and looks at the failure from four
// sides: the text of the chain, the payload, the player's words and the close the server sees.
TEST(AccountSession, AnswersThatRefuseTheSignIn) {
  struct Case {
    const char* what;
    std::vector<tr::Step> answer;
    std::string message;  // the outermost message, or a part of the chain when `contains`
    bool contains;
    std::function<bool(const Error&)> typed;  // the payload test that must hold
    std::string_view words;                   // the player's text
  };
  const auto banned = [](const Error& e) {
    const auto* b = tovik::find_payload<Banned>(e);
    return b && b->until == "permanent" && b->reason == "cheating";
  };
  const auto credentials = [](const Error& e) {
    return tovik::find_payload<CredentialsRejected>(e) != nullptr;
  };
  const auto refused = [](std::string reason) {
    return [reason](const Error& e) {
      const auto* r = tovik::find_payload<Refused>(e);
      return r && r->reason == reason;
    };
  };
  const auto out_of_date = [](const Error& e) {
    return tovik::find_payload<realtime::OutOfDate>(e) != nullptr;
  };
  // Holds when no refusal payload is in the chain. The "Ok answer" case shows why the text alone
  // is not enough: its message equals that of wrong credentials, but without the payload the
  // player gets the general text and is not told that the password is wrong.
  const auto untyped = [](const Error& e) {
    return !tovik::find_payload<CredentialsRejected>(e) && !tovik::find_payload<Refused>(e) &&
           !tovik::find_payload<Banned>(e) && !tovik::find_payload<realtime::OutOfDate>(e);
  };
  const auto rejected = [](const char* reason) {
    return std::vector<tr::Step>{tr::Send{fmt::format(R"({{"type":"Rejected","reason":"{}"}})", reason)}};
  };
  // The token cases lie one byte below and one above the accepted 64. Raw frames start with a
  // four-byte length, highest byte first: 00 00 80 01 announces 32769 bytes and is refused by its
  // length, though only two follow, while 00 00 00 20 announces 32 and the stream ends after 7.
  // These strings are built with an explicit length because their bytes begin with NUL, which
  // would otherwise end them at once.
  const Case cases[] = {
      {"63-byte token",
       {tr::Send{authenticated(session_token.substr(1))}},
       "invalid session token",
       false,
       untyped,
       failed_text},
      {"65-byte token",
       {tr::Send{authenticated(session_token + "x")}},
       "invalid session token",
       false,
       untyped,
       failed_text},
      {"banned",
       {tr::Send{R"({"type":"Banned","until":"permanent","reason":"cheating"})"}},
       "banned (permanent): cheating",
       false,
       banned,
       "This account is banned permanently: cheating"},
      {"wrong credentials", rejected("authentication_required"), "authentication rejected", false,
       credentials, "That account name or password is wrong."},
      {"credentials reason in another case", rejected("Authentication_required"),
       "refused: Authentication_required", false, refused("Authentication_required"), failed_text},
      {"empty reason", rejected(""), "refused: ", false, refused(""), failed_text},
      {"terms", rejected("terms_required"), "refused: terms_required", false, refused("terms_required"),
       "Accept the updated terms of use to play."},
      {"wrong protocol version", rejected("protocol_version_or_authorization"),
       "account handshake rejected: protocol_version_or_authorization", false, out_of_date,
       "This version of the game is out of date. Update it to play."},
      {"build not allowed", rejected("build_not_allowed"), "account handshake rejected: build_not_allowed",
       false, out_of_date, "This version of the game is out of date. Update it to play."},
      {"Ok answer", {tr::Send{R"({"type":"Ok"})"}}, "authentication rejected", false, untyped, failed_text},
      {"Characters answer",
       {tr::Send{R"({"type":"Characters","characters":[]})"}},
       "authentication rejected",
       false,
       untyped,
       failed_text},
      {"unknown answer",
       {tr::Send{R"({"type":"Welcome"})"}},
       "unknown variant `Welcome`",
       true,
       untyped,
       failed_text},
      {"not JSON", {tr::Send{"hello"}}, " at line 1 column ", true, untyped, failed_text},
      {"member of another record",
       {tr::Send{R"({"type":"Authenticated","token":"t","user":1})"}},
       "unknown field `user`",
       true,
       untyped,
       failed_text},
      {"oversized frame",
       {tr::SendRaw{std::string("\x00\x00\x80\x01", 4) + "{}"}},
       "invalid frame size",
       false,
       untyped,
       failed_text},
      {"empty frame", {tr::SendRaw{std::string(4, '\0')}}, "invalid frame size", false, untyped, failed_text},
      {"stream ends inside a frame",
       {tr::SendRaw{std::string("\x00\x00\x00\x20{\"type\"", 11)}, tr::Finish{}},
       "",
       true,
       untyped,
       unreachable_text},
      {"server closes the connection", {tr::Close{9, "maintenance"}}, "", true, untyped, unreachable_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto server = serve(sign_in_then(c.answer));
    auto session = AccountSession::login(server->address(), trust(), "ada", "pw", sign_in_by());
    ASSERT_FALSE(session);
    const Error& e = session.error();
    if (c.contains) {
      // Used where only a part of the text is fixed. An empty part is found in every text, so the
      // cases that give one rest on the payload test and the player's words.
      EXPECT_NE(e.to_string().find(c.message), std::string::npos) << e.to_string();
    } else {
      EXPECT_EQ(e.to_string(), c.message);
    }
    EXPECT_TRUE(c.typed(e)) << e.to_string();
    EXPECT_EQ(lobby::sign_in_failure(e), c.words) << e.to_string();
    // In one of these cases the server closes the connection itself, so there is no plain close of
    // the client's to wait for.
    if (c.words == unreachable_text) continue;
    // The failed opening released its connection without a close of the
    // session's own: the transport's plain close, with no reason.
    EXPECT_TRUE(closed_with(*server, ""));
  }
}

// The script is empty because the handshake must fail first. The server has seen no frame at the
// end, so neither the hello nor the token was sent to a server whose certificate was refused.
TEST(AccountSession, RefusedServerCertificateIsAConnectionError) {
  auto server = serve({}, certs().expired);
  auto session = AccountSession::resume(server->address(), trust(), "once", sign_in_by());
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind(), Kind::quic_connection) << session.error().to_string();
  EXPECT_EQ(lobby::sign_in_failure(session.error()), unreachable_text);
  EXPECT_TRUE(server->seen().frames.empty());
}

// The server reads both frames and then has no step left, so the client waits on an open
// connection. The lower bound shows that it waited for the frame's own limit; the upper one leaves
// room for a slow machine.
TEST(AccountSession, ServerThatStopsAnsweringFailsAfterTheFrameDeadline) {
  auto server = serve({tr::Receive{}, tr::Receive{}});
  const auto started = Clock::now();
  auto session = AccountSession::remembered(server->address(), trust(), "saved", 0, sign_in_by());
  const auto took = Clock::now() - started;
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().message(), "read deadline exceeded");
  // The deadline kind sits in the cause, below the worded message; is_unreachable finds it because
  // it searches the whole chain.
  ASSERT_NE(session.error().cause(), nullptr);
  EXPECT_EQ(session.error().cause()->kind(), Kind::deadline_elapsed);
  EXPECT_EQ(lobby::sign_in_failure(session.error()), unreachable_text);
  EXPECT_GE(took, 5s);
  EXPECT_LT(took, 9s);
}

using tovik::test_support::SilentUdp;

// Nothing answers at this address, so the handshake itself runs into its limit and no frame is
// ever exchanged.
TEST(AccountSession, ServerThatNeverAnswersTheHandshakeFailsAfterFiveSeconds) {
  const SilentUdp silent;
  const auto started = Clock::now();
  auto session = AccountSession::login(silent.address, trust(), "ada", "pw", sign_in_by());
  const auto took = Clock::now() - started;
  ASSERT_FALSE(session);
  const Error& e = session.error();
  // The endpoint's own address: the unspecified address and its port.
  constexpr std::string_view prefix = "world connect deadline exceeded (local 0.0.0.0:";
  // An ASSERT, because the length computed next would wrap around if the message were shorter than
  // the prefix.
  ASSERT_TRUE(e.message().starts_with(prefix) && e.message().ends_with(")")) << e.message();
  const std::string port = e.message().substr(prefix.size(), e.message().size() - prefix.size() - 1);
  EXPECT_TRUE(!port.empty() && port.find_first_not_of("0123456789") == std::string::npos) << e.message();
  // Port 0 would pass the test for digits, but it is not the port of a bound socket.
  EXPECT_NE(e.message(), "world connect deadline exceeded (local 0.0.0.0:0)");
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->kind(), Kind::deadline_elapsed);
  EXPECT_EQ(lobby::sign_in_failure(e), unreachable_text);
  EXPECT_GE(took, 5s);
  EXPECT_LT(took, 9s);
}

TEST(AccountSession, TheCallersDeadlineBoundsTheWholeCall) {
  // Every case would wait at least 5 s on a step's own limit; the caller's
  // deadline, 300 ms away, ends it first with the step's own words.
  struct Case {
    const char* what;
    std::vector<tr::Step> script;  // empty: a server that never answers the handshake
    std::function<tovik::Status(SocketAddress, tovik::Deadline)> call;
    std::string_view message;  // the outermost message starts with this
  };
  const auto sign_in = [](SocketAddress a, tovik::Deadline d) -> tovik::Status {
    // The session is dropped at once on success; TRY passes a failure on to the caller as a
    // Status.
    TRY(AccountSession::resume(a, trust(), "once", d));
    return {};
  };
  const Case cases[] = {
      {"handshake", {}, sign_in, "world connect deadline exceeded (local 0.0.0.0:"},
      {"answer to the sign-in", {tr::Receive{}, tr::Receive{}}, sign_in, "read deadline exceeded"},
      {"answer to a request", sign_in_then({tr::Send{authenticated(session_token)}}),
       [](SocketAddress a, tovik::Deadline d) -> tovik::Status {
         // The sign-in gets its usual long deadline, so that only the request can run into the
         // short one. The 300 ms already run during the sign-in, since `d` was fixed before the
         // call.
         auto session = TRY(AccountSession::resume(a, trust(), "once", sign_in_by()));
         TRY(session.request(logout(), d));
         return {};
       },
       "read deadline exceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Just one of the two is filled in each round. Both are declared out here so that the one in
    // use outlives the call.
    std::optional<SilentUdp> silent;
    std::unique_ptr<tr::Server> server;
    if (c.script.empty()) {
      silent.emplace();
    } else {
      server = serve(c.script);
    }
    const SocketAddress address = server ? server->address() : silent->address;
    const auto started = Clock::now();
    // Counted from `started`, so the lower bound below compares with the very moment of the
    // deadline.
    const auto result = c.call(address, started + 300ms);
    const auto took = Clock::now() - started;
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with(c.message)) << result.error().to_string();
    EXPECT_NE(tovik::find_kind(result.error(), Kind::deadline_elapsed), nullptr);
    EXPECT_GE(took, 300ms);
    // Well below the 5 s of a step's own limit, which shows that the caller's deadline ended the
    // call.
    EXPECT_LT(took, 2s);
  }
}

TEST(AccountSession, LocalText) {
  EXPECT_EQ(realtime::local_text(SocketAddress::parse("0.0.0.0:5000").value()), "0.0.0.0:5000");
  EXPECT_EQ(realtime::local_text(SocketAddress::parse("[::]:5000").value()), "[::]:5000");
  // An error of whatever text gives the question mark; the text itself is dropped.
  EXPECT_EQ(realtime::local_text(tovik::fail("no socket")), "?");
}

// A closed session stays an object that can be asked: the request comes back as an error with its
// own message.
TEST(AccountSession, ClosedSessionRefusesRequests) {
  auto server = serve(sign_in_then({tr::Send{authenticated(session_token)}}));
  auto session = AccountSession::resume(server->address(), trust(), "once", sign_in_by());
  ASSERT_TRUE(session) << session.error().to_string();
  // The session is moved before the close to show that the object left behind does not end the
  // connection too: closed_with accepts exactly one close.
  AccountSession moved = std::move(*session);
  std::move(moved).close(Clock::now() + close_deadline);
  auto answer = moved.request(logout(), Clock::now() + request_deadline);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message(), "the account session is closed");
  EXPECT_TRUE(closed_with(*server, "account control complete"));
}

// Gateway doors: one connection for every session opened through the door.

realtime::Door gateway(const realtime::GatewayDoor& door) {
  // Copies the door, but the copy points to the same cache, so sessions opened by separate calls
  // find the same connection.
  return realtime::Door{realtime::Door::Gateway{door}};
}

Request resume() { return Request{Request::Resume{"once"}}; }

// Opens two sessions one after the other through one door and expects a single handshake. The
// server plays the script from the start for each session, and the first session uses only its
// opening steps.
TEST(AccountSession, GatewaySessionsShareOneConnection) {
  auto server = serve(
      sign_in_then({tr::Send{authenticated(session_token)}, tr::Receive{}, tr::Send{R"({"type":"Ok"})"}}));
  // Optional so that the test can let go of the door, and with it the cache, before the last
  // check.
  std::optional<realtime::GatewayDoor> door = realtime::GatewayDoor{server->address(), trust()};
  {
    auto first = AccountSession::open_at(gateway(*door), resume(), sign_in_by());
    ASSERT_TRUE(first) << first.error().to_string();
    EXPECT_TRUE(first->link().shared);
    // Destroying a session on a shared link leaves the connection open.
  }
  auto second = AccountSession::open_at(gateway(*door), resume(), sign_in_by());
  ASSERT_TRUE(second) << second.error().to_string();
  auto answer = second->request(logout(), Clock::now() + request_deadline);
  ASSERT_TRUE(answer) << answer.error().to_string();
  EXPECT_TRUE(std::holds_alternative<Response::Ok>(answer->message));
  {
    std::lock_guard lock(door->cache->mutex);
    ASSERT_TRUE(door->cache->pair);
    // Equal states mean that the cache and the session hold the same connection, not two to the
    // same address.
    EXPECT_EQ(door->cache->pair->second.state(), second->link().connection.state());
  }
  EXPECT_EQ(server->seen().handshakes, 1);
  // Two frames from the first session, its hello and its resume, and three from the second, which
  // adds the logout.
  EXPECT_EQ(server->seen().frames.size(), 5u);
  // The first session is already destroyed here, so a close caused by its end would be in this
  // list.
  EXPECT_TRUE(server->seen().closes.empty());

  // The connection ends only when its last holder, the door, lets it go.
  second = tovik::fail("released");
  door.reset();
  EXPECT_TRUE(closed_with(*server, ""));
}

TEST(AccountSession, GatewayReplacesAConnectionTheServerClosed) {
  // The server closes the connection when the first session's next request
  // comes in.
  auto server = serve(
      sign_in_then({tr::Send{authenticated(session_token)}, tr::Receive{}, tr::Close{0, "going away"}}));
  const realtime::GatewayDoor door{server->address(), trust()};
  {
    auto first = AccountSession::open_at(gateway(door), resume(), sign_in_by());
    ASSERT_TRUE(first) << first.error().to_string();
    // The server answers this request with a close, so it must fail.
    EXPECT_FALSE(first->request(logout(), Clock::now() + request_deadline));
    // Waits until the client itself has noticed the close. Without this the next opening could
    // still find the cached connection without a close reason and take it again.
    ASSERT_TRUE(first->link().closed(Clock::now() + 5s));
  }
  auto second = AccountSession::open_at(gateway(door), resume(), sign_in_by());
  ASSERT_TRUE(second) << second.error().to_string();
  // The first handshake and the one that replaced the closed connection.
  EXPECT_EQ(server->seen().handshakes, 2);
  std::lock_guard lock(door.cache->mutex);
  ASSERT_TRUE(door.cache->pair);
  EXPECT_EQ(door.cache->pair->second.state(), second->link().connection.state());
}

// Opens a session here, then one on a second thread through the same door. The second must make
// its own handshake, and the cache must still hold this thread's connection afterwards.
TEST(AccountSession, GatewayConnectionStaysWithTheThreadThatMadeIt) {
  auto server = serve(sign_in_then({tr::Send{authenticated(session_token)}}));
  const realtime::GatewayDoor door{server->address(), trust()};
  auto here = AccountSession::open_at(gateway(door), resume(), sign_in_by());
  ASSERT_TRUE(here) << here.error().to_string();

  // Another thread drives its own reactor: it makes its own connection and
  // leaves this thread's in the cache.
  std::string there;
  // The session lives and dies inside the thread, as its handles require. Only a string comes out:
  // the token, or the error's text, which the comparison below then prints. The join comes before
  // the string is read, so it needs no lock.
  std::thread([&] {
    auto session = AccountSession::open_at(gateway(door), resume(), sign_in_by());
    there = session ? session->token() : session.error().to_string();
  }).join();
  EXPECT_EQ(there, session_token);
  EXPECT_EQ(server->seen().handshakes, 2);
  std::lock_guard lock(door.cache->mutex);
  ASSERT_TRUE(door.cache->pair);
  EXPECT_EQ(door.cache->pair->second.state(), here->link().connection.state());
}

// The door still holds the connection and the script has no further step, so the deadline is what
// ends the wait. The lower bound expects the close to use all of its 300 ms, the upper one that it
// stops soon after.
TEST(AccountSession, CloseOfASharedLinkWaitsOnlyUntilTheCallersDeadline) {
  auto server = serve(sign_in_then({tr::Send{authenticated(session_token)}}));
  const realtime::GatewayDoor door{server->address(), trust()};
  auto session = AccountSession::open_at(gateway(door), resume(), sign_in_by());
  ASSERT_TRUE(session) << session.error().to_string();
  const auto started = Clock::now();
  std::move(*session).close(started + 300ms);
  EXPECT_GE(Clock::now() - started, 300ms);
  EXPECT_LT(Clock::now() - started, 2s);
}

}  // namespace
}  // namespace tovik_client::account
