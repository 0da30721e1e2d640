// The loopback listener and the wait, with real sockets on 127.0.0.1 and
// the clock passed in where the test needs time to move faster.

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "launcher/web/web.hpp"
#include "platform/socket.hpp"

namespace tovik_launcher::web {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The tests go from the inside out: first the answer page, the query parser and the judging of a
// request head as plain calls, then the whole wait. The wait is driven in two ways, on a real
// listener in its own thread with client sockets talking to it, or directly on the test's thread
// with an accept that never finds anyone. One state, code and query serve throughout, so a success
// must yield exactly that code. Timing bounds are chosen so that an end by deadline cannot pass
// for an end by the event under test.
const std::string state = "s0_Ab-cDeFgHiJkLmNoPqRsTuVwXyZ12";  // 32 characters of the base64url alphabet
// Lower and upper case hex digits together: both must be accepted, and the code must come back
// with its case unchanged.
const std::string code = std::string(32, 'a') + std::string(32, 'F');
const std::string query = fmt::format("code={}&state={}", code, state);

// Spelled out byte for byte, since the socket tests compare everything a client reads with it,
// headers included. A change to the page's wording also needs a new Content-Length here.
const std::string refused_page =
    "HTTP/1.1 400 Bad Request\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "Cache-Control: no-store\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Content-Length: 166\r\n"
    "Connection: close\r\n"
    "\r\n"
    "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\"><title>Corravel</title><p>"
    "This isn't the sign-in the Corravel launcher is waiting for. Close this tab.</p></html>";

TEST(Reply, IsExactlyTheAgreedBytes) {
  EXPECT_EQ(reply(false), refused_page);
  const std::string accepted = reply(true);
  const std::string body =
      "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\"><title>Corravel</title><p>"
      "You're signed in. Go back to the Corravel launcher: the game opens by itself.</p></html>";
  EXPECT_EQ(accepted, fmt::format("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                  "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n"
                                  "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                                  body.size(), body));
  // The refused page's announced length is its real length.
  EXPECT_EQ(refused_page.size() - refused_page.find("\r\n\r\n") - 4, 166u);
}

TEST(CodeFrom, TakesTheCodeOnlyWithTheRightState) {
  // Zeros are hex digits too, so this code is as well formed as the other one and only its
  // position can decide between them.
  const std::string other_code = std::string(64, '0');
  struct Case {
    std::string query;
    std::optional<std::string> code;
  };
  // Names are matched with their case, and values are taken as they stand: a state with %5F for
  // its underscore is not decoded and fails. A parameter without '=' is skipped. Where the first
  // character of the code is cut and a 'g' or a space makes up the length, the value has 64
  // characters again, so it is the hex check that turns it down, not the size check.
  const Case cases[] = {
      {query, code},
      {fmt::format("state={}&code={}", state, code), code},
      {fmt::format("x=1&code={}&y&state={}&z=", code, state), code},
      // The last valid code wins; an invalid one later changes nothing.
      {fmt::format("code={}&code={}&state={}", other_code, code, state), code},
      {fmt::format("code={}&code=zz&state={}", code, state), code},
      // The last state decides.
      {fmt::format("code={}&state={}&state=wrong", code, state), std::nullopt},
      {fmt::format("code={}&state=wrong&state={}", code, state), code},
      {fmt::format("code={}&state={}", code, state.substr(0, 31)), std::nullopt},
      {fmt::format("code={}&state={}x", code, state), std::nullopt},
      {fmt::format("code={}&state={}", code, "s0%5FAb-cDeFgHiJkLmNoPqRsTuVwXyZ12"), std::nullopt},
      {fmt::format("code={}", code), std::nullopt},
      {fmt::format("state={}", state), std::nullopt},
      {fmt::format("code={}&state=", code), std::nullopt},
      {fmt::format("code={}&STATE={}", code, state), std::nullopt},
      {fmt::format("Code={}&state={}", code, state), std::nullopt},
      {fmt::format("code={}0&state={}", code, state), std::nullopt},
      {fmt::format("code={}&state={}", code.substr(1), state), std::nullopt},
      {fmt::format("code={}g&state={}", code.substr(1), state), std::nullopt},
      {fmt::format("code= {}&state={}", code.substr(1), state), std::nullopt},
      {fmt::format("code{}&state={}", code, state), std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_from(c.query, state), c.code) << c.query;
  }
  // A state that holds '=' keeps it: the split is at the first '='.
  EXPECT_EQ(code_from(fmt::format("code={}&state=a=b", code), "a=b"), code);
}

TEST(Judge, AcceptsOnlyTheRedirectOfThisSignIn) {
  // The heads below spell this number out in their Host lines, so the two must change together.
  constexpr std::uint16_t port = 50123;
  const std::string target = "/done?" + query;
  struct Case {
    std::string head;
    bool accepted;
  };
  // Host names match in any case and with blanks around them, and the split is at the first colon,
  // so the port stays in the value. The first Host line decides even if a later one is right. The
  // method must be exactly "GET" up to the first space of the request line: a leading space makes
  // it empty, and "GET" alone has no space to find. The target must begin with "/done?", which
  // rules out "/done/?" and a full http address.
  const Case cases[] = {
      {fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:50123\r\n\r\n", target), true},
      {fmt::format("GET {} HTTP/1.1\r\nUser-Agent: x\r\nhost:127.0.0.1:50123 \r\n\r\n", target), true},
      {fmt::format("GET {} HTTP/1.1\r\n  HOST  :  127.0.0.1:50123\r\n\r\n", target), true},
      // No version: the target runs to the end of the line.
      {fmt::format("GET {}\r\nHost: 127.0.0.1:50123\r\n\r\n", target), true},
      // Cut short before the empty line: what arrived is judged.
      {fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:50123", target), true},
      {fmt::format("GET {} HTTP/1.1\r\nHost: localhost:50123\r\n\r\n", target), false},
      {fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:50124\r\n\r\n", target), false},
      {fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", target), false},
      {fmt::format("GET {} HTTP/1.1\r\nHost: evil.example\r\nHost: 127.0.0.1:50123\r\n\r\n", target), false},
      {fmt::format("GET {} HTTP/1.1\r\nHostname: 127.0.0.1:50123\r\n\r\n", target), false},
      {fmt::format("GET {} HTTP/1.1\r\n\r\n", target), false},
      {fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1:50123\r\n\r\n", target), false},
      {fmt::format("get {} HTTP/1.1\r\nHost: 127.0.0.1:50123\r\n\r\n", target), false},
      {fmt::format("GETX {} HTTP/1.1\r\nHost: 127.0.0.1:50123\r\n\r\n", target), false},
      {fmt::format(" GET {} HTTP/1.1\r\nHost: 127.0.0.1:50123\r\n\r\n", target), false},
      {fmt::format("GET\r\nHost: 127.0.0.1:50123\r\n\r\n"), false},
      {fmt::format("GET /done HTTP/1.1\r\nHost: 127.0.0.1:50123\r\n\r\n"), false},
      {fmt::format("GET /done/?{} HTTP/1.1\r\nHost: 127.0.0.1:50123\r\n\r\n", query), false},
      {fmt::format("GET /login?{} HTTP/1.1\r\nHost: 127.0.0.1:50123\r\n\r\n", query), false},
      {fmt::format("GET http://127.0.0.1:50123/done?{} HTTP/1.1\r\nHost: 127.0.0.1:50123\r\n\r\n", query),
       false},
      {fmt::format("GET /done?code={}&state=wrong HTTP/1.1\r\nHost: 127.0.0.1:50123\r\n\r\n", code), false},
      {"", false},
      {"\r\n\r\n", false},
      {"\xff\xfe GET", false},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> got = judge(c.head, state, port);
    EXPECT_EQ(got.has_value(), c.accepted) << c.head;
    // EXPECT_EQ does not stop the test, so a missing code must be ruled out again before it is
    // dereferenced.
    if (c.accepted && got) {
      EXPECT_EQ(*got, code) << c.head;
    }
  }
}

using tovik::platform::Socket;

// A client of the listener on loopback.
Socket connect_to(std::uint16_t port) {
  auto socket = tovik::platform::connect(tovik::platform::SocketAddress::of_ip("127.0.0.1", port).value(),
                                         Clock::now() + 5s);
  EXPECT_TRUE(socket) << socket.error().to_string();
  // A fatal assertion needs a function that returns void, so a failed connect is recorded above
  // and an empty socket handed back.
  return socket ? std::move(*socket) : Socket();
}

// The text must go out in a single call; nothing sends a remainder, so a request has to fit the
// socket's send buffer.
void send_text(const Socket& socket, std::string_view text) {
  const auto sent = tovik::platform::send_some(
      socket, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  EXPECT_TRUE(sent && *sent == text.size());
}

// Everything the listener sends until it closes.
std::string read_all(const Socket& socket) {
  // Without these limits a listener that never closed the connection would hang the test.
  EXPECT_TRUE(tovik::platform::set_timeouts(socket, 20s, 20s));
  std::string out;
  std::uint8_t buffer[4096];
  for (;;) {
    const auto n = tovik::platform::receive_some(socket, buffer);
    // An error, no data and a closed connection all end the reading, and what came so far is
    // returned. A cut answer therefore shows up as a mismatch in the caller's comparison.
    if (!n || !*n || **n == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer), **n);
  }
}

// Returns only when the reading ends, normally because the listener has answered and closed, so by
// then the request has been judged.
std::string ask(std::uint16_t port, std::string_view request) {
  const Socket socket = connect_to(port);
  send_text(socket, request);
  return read_all(socket);
}

// A wait on a real listener, running on its own thread.
struct Running {
  // Declared before the future, because the thread behind it uses this socket by reference for as
  // long as the wait runs.
  Listener listener = listen().value();
  Pasted pasted;
  // Atomic because the test's thread sets it while the wait reads it on another.
  std::atomic<bool> cancel{false};
  std::atomic<std::size_t> accepted{0};  // connections taken from the listen queue so far
  // Must stay the last member. Members are destroyed in reverse order, and the destructor of a
  // future from std::async blocks until its thread is done, so the wait has finished before the
  // listener, paste and flags it uses go away. A test that leaves early therefore still sits until
  // the wait ends.
  std::future<WaitEnd> end;

  // The wait starts during construction. The async policy is needed: a deferred task would not run
  // until get(), and ended() would never see it ready.
  explicit Running(Timing timing) {
    end = std::async(std::launch::async, [this, timing] {
      const Accept counted = [this, accept = accept_on(listener.socket)]() -> Accepted {
        Accepted a = accept();
        // Only real connections count; an empty queue, reported on most idle turns, does not.
        if (std::holds_alternative<Socket>(a)) ++accepted;
        return a;
      };
      // Passing the real port matters, since the Host line of a request is compared with it.
      return wait(counted, timing, state, pasted, cancel, listener.port);
    });
  }
  // Polls without blocking. It may be called only before end.get(), which leaves the future
  // without a state to ask.
  bool ended() const { return end.wait_for(0s) == std::future_status::ready; }
};

TEST(Listen, BindsTheLoopbackAddressOnlyWithoutBlockingOrLeaking) {
  const Listener listener = listen().value();
  const tovik::platform::SocketAddress address = tovik::platform::local_address(listener.socket).value();
  EXPECT_EQ(address, tovik::platform::SocketAddress::of_ip("127.0.0.1", listener.port).value());
  // The port must be the one the system picked, not the 0 that asks it to pick; the browser is
  // sent to this number.
  EXPECT_NE(listener.port, 0);
  // An idle accept returns at once.
  EXPECT_TRUE(std::holds_alternative<WouldBlock>(accept_on(listener.socket)()));
}

TEST(Wait, ServesEveryWrongRequestWithTheRefusalAndWaitsOn) {
  Running running(Timing{.connection = 2s});
  const std::uint16_t port = running.listener.port;
  const std::string host = fmt::format("Host: 127.0.0.1:{}\r\n", port);
  const std::string target = "/done?" + query;
  // Most of these carry the right code and state and are wrong in just one other respect: the
  // host, its port, the method, the path, or a second state after the good one.
  const std::string requests[] = {
      fmt::format("GET {} HTTP/1.1\r\nHost: localhost:{}\r\n\r\n", target, port),
      fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", target, port + 1),
      fmt::format("POST {} HTTP/1.1\r\n{}Content-Length: 0\r\n\r\n", target, host),
      fmt::format("GET /favicon.ico?{} HTTP/1.1\r\n{}\r\n", query, host),
      fmt::format("GET /done?code={}&state=wrong HTTP/1.1\r\n{}\r\n", code, host),
      fmt::format("GET {}&state=wrong HTTP/1.1\r\n{}\r\n", target, host),
      fmt::format("GET {} HTTP/1.1\r\n\r\n", target),
      "\r\n\r\n",
      // Over-long: reading stops at the cap, long before the deadline.
      std::string(max_head_bytes, 'a'),
  };
  for (const std::string& request : requests) {
    const auto asked = Clock::now();
    EXPECT_EQ(ask(port, request), refused_page) << request.substr(0, 200);
    // Well under the 2 s a connection may take, so the refusal came from judging the head and not
    // from its time running out.
    EXPECT_LT(Clock::now() - asked, 1500ms) << request.substr(0, 200);
    EXPECT_FALSE(running.ended());
  }

  // A client that says nothing gets the refusal once its time is up.
  {
    const Socket silent = connect_to(port);
    const auto asked = Clock::now();
    EXPECT_EQ(read_all(silent), refused_page);
    // The deadline starts at accept, which can happen shortly before the clock is read here, hence
    // 100 ms of slack below 2 s.
    EXPECT_GE(Clock::now() - asked, 1900ms);
  }
  // A flood of connections that go away at once, some after a few bytes.
  for (int i = 0; i < 200; ++i) {
    // The socket closes at the end of each turn, so the wait meets connections that are already
    // gone, half of them with a head cut off after "GET /done?".
    const Socket socket = connect_to(port);
    if (i % 2 == 0) send_text(socket, "GET /done?");
  }
  EXPECT_FALSE(running.ended());

  // After all the refusals the right request must still get through, on the same listener and in
  // the same wait.
  EXPECT_EQ(ask(port, fmt::format("GET {} HTTP/1.1\r\nhost: 127.0.0.1:{}\r\n\r\n", target, port)),
            reply(true));
  ASSERT_EQ(running.end.wait_for(10s), std::future_status::ready);
  const WaitEnd end = running.end.get();
  ASSERT_TRUE(std::holds_alternative<Code>(end));
  EXPECT_EQ(std::get<Code>(end).text, code);
}

TEST(Wait, ACancelEndsTheWaitWithoutWaitingForAConnection) {
  // The 5 s a connection may take is longer than the 2 s allowed below, so only the cancel can end
  // the wait in time.
  Running running(Timing{.connection = 5s});
  const Socket silent = connect_to(running.listener.port);
  // Let the wait pick the connection up before cancelling.
  std::this_thread::sleep_for(250ms);
  const auto cancelled = Clock::now();
  running.cancel = true;
  // The flag is read once a turn, and a turn sleeps no longer than idle_pause even with a silent
  // connection open.
  ASSERT_EQ(running.end.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(std::get<std::string>(running.end.get()), "Sign-in cancelled.");
  // The connection still sending its head is told this is not the sign-in.
  EXPECT_EQ(read_all(silent), refused_page);
  EXPECT_LT(Clock::now() - cancelled, 2s);
}

// Local programs that connect and say nothing (or too little) must not hold
// back the browser's redirect behind their deadlines.
TEST(Wait, IdleConnectionsDoNotDelayTheRedirect) {
  // The 4 s deadline is far above the 1 s allowed for the answer, so a redirect served only after
  // an idle connection timed out would fail.
  Running running(Timing{.connection = 4s});
  const std::uint16_t port = running.listener.port;
  std::vector<Socket> idle;
  // These eight and the redirect must fit within max_connections together; otherwise the redirect
  // would sit in the listen queue until a deadline passed.
  for (int i = 0; i < 8; ++i) {
    idle.push_back(connect_to(port));
    if (i % 2 == 0) send_text(idle.back(), "GET /done?");
  }
  std::this_thread::sleep_for(300ms);
  const auto asked = Clock::now();
  EXPECT_EQ(ask(port, fmt::format("GET /done?{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", query, port)),
            reply(true));
  EXPECT_LT(Clock::now() - asked, 1s);
  ASSERT_EQ(running.end.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(std::get<Code>(running.end.get()).text, code);
  // They are still open when the code arrives, so the end of the wait refuses them without letting
  // their deadlines run out.
  for (const Socket& socket : idle) EXPECT_EQ(read_all(socket), refused_page);
}

// Connections past the bound stay in the listen queue until a place frees.
TEST(Wait, ReadsAtMostTheBoundOfConnectionsAtOnce) {
  Running running(Timing{.connection = 1s});
  const std::uint16_t port = running.listener.port;
  std::vector<Socket> idle;
  // The system completes these connects by itself, so the five past the bound succeed on the
  // client's side before anyone accepts them.
  for (std::size_t i = 0; i < max_connections + 5; ++i) idle.push_back(connect_to(port));
  std::this_thread::sleep_for(500ms);
  // Looked at after 500 ms, half of the 1 s deadline: time enough to take all that fit, but too
  // early for any place to have been freed.
  EXPECT_EQ(running.accepted, max_connections);
  // Those read first run out of time and are refused; then the rest are taken.
  EXPECT_EQ(read_all(idle.front()), refused_page);
  // This connection queues behind the five left over, so it is reached only once timed-out ones
  // have made room.
  EXPECT_EQ(ask(port, fmt::format("GET /done?{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", query, port)),
            reply(true));
  ASSERT_EQ(running.end.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(std::get<Code>(running.end.get()).text, code);
  // The idle ones, max_connections + 5, and the one that brought the redirect.
  EXPECT_EQ(running.accepted, max_connections + 6);
}

// A wait whose listener never has anyone, with a clock the test moves.
struct Idle {
  std::atomic<int> accepts{0};
  // The lambda holds a pointer to its own object, so an Idle must stay where it was made; the
  // atomic member already rules out copies and moves.
  Accept accept = [this]() -> Accepted {
    ++accepts;
    return WouldBlock{};
  };
};

TEST(Wait, EndsWhenTheLimitIsReachedAndNotBefore) {
  Idle idle;
  Pasted pasted;
  const std::atomic<bool> cancel{false};
  // Every look at the clock is 100 s after the previous one.
  const auto start = Clock::now();
  // Shared, so that copies of the clock function would go on counting together instead of each
  // starting at zero.
  auto looks = std::make_shared<int>(0);
  // The first look gives 0 s and marks the beginning of the wait. Each turn then looks once, so
  // the nth turn sees n times 100 s gone by, and the limit is tested before anything is accepted.
  const Timing timing{.now = [start, looks] { return start + std::chrono::seconds(100 * (*looks)++); }};
  const WaitEnd end = wait(idle.accept, timing, state, pasted, cancel, 1);
  EXPECT_EQ(std::get<std::string>(end),
            "Signing in through the browser took too long. Press Play to try again.");
  // Turns at 100 s .. 500 s accepted; the turn at 600 s ended the wait.
  EXPECT_EQ(idle.accepts, 5);
}

TEST(Wait, EndsOnTheCancelFlagBeforeLookingAnywhereElse) {
  Idle idle;
  Pasted pasted;
  // A paste that would succeed is already there, so the result shows that the cancel is checked
  // first.
  pasted.text = "/done?" + query;
  const std::atomic<bool> cancel{true};
  EXPECT_EQ(std::get<std::string>(wait(idle.accept, {}, state, pasted, cancel, 1)), "Sign-in cancelled.");
  EXPECT_EQ(idle.accepts, 0);
  // Still there, because the cancel returned before the turn in which the text is swapped out.
  EXPECT_TRUE(pasted.text.has_value());
}

TEST(Wait, EndsOnAnAcceptErrorWithItsText) {
  Pasted pasted;
  const std::atomic<bool> cancel{false};
  // Fails on the very first call: an accept error is not retried but ends the wait at once.
  const Accept failing = []() -> Accepted { return tovik::Error::from_errno(EMFILE); };
  const WaitEnd end = wait(failing, {}, state, pasted, cancel, 1);
  EXPECT_EQ(std::get<std::string>(end), tovik::Error::from_errno(EMFILE).to_string());
}

TEST(Wait, TakesAPastedAddressOfAnyHostOrRefusesIt) {
  const std::string wrong = "That isn't the address the sign-in gave. Sign in again.";
  struct Case {
    std::string pasted;
    std::optional<std::string> wrong_text;  // none: the code
  };
  // Blanks around the text are trimmed, then everything up to and including "/done?" is dropped.
  // Scheme, host and port are not looked at; the state decides. A bare query works too, having
  // nothing to drop. Empty text still counts as a paste and is refused, since what matters is that
  // the optional is set.
  const Case cases[] = {
      {fmt::format("  http://127.0.0.1:1/done?{}\n", query), std::nullopt},
      {fmt::format("https://elsewhere.example:8443/done?{}", query), std::nullopt},
      {fmt::format("\t{} ", query), std::nullopt},
      {fmt::format("http://x/done?code={}&state=wrong", code), wrong},
      {fmt::format("http://x/login?{}", query),
       wrong},  // the whole text is the query: its first name is no "code"
      {fmt::format("http://x/done?{}&state=wrong", query), wrong},
      {fmt::format("http://x/done?code={}", code), wrong},
      {"", wrong},
      {"   ", wrong},
      {"not an address at all", wrong},
      {"http://x/done?", wrong},
  };
  for (const Case& c : cases) {
    Idle idle;
    Pasted pasted;
    pasted.text = c.pasted;
    const std::atomic<bool> cancel{false};
    const WaitEnd end = wait(idle.accept, {}, state, pasted, cancel, 1);
    if (c.wrong_text) {
      // Fatal, because std::get on the wrong alternative would throw and hide which case failed.
      ASSERT_TRUE(std::holds_alternative<std::string>(end)) << c.pasted;
      EXPECT_EQ(std::get<std::string>(end), *c.wrong_text) << c.pasted;
    } else {
      ASSERT_TRUE(std::holds_alternative<Code>(end)) << c.pasted;
      EXPECT_EQ(std::get<Code>(end).text, code) << c.pasted;
    }
    // A paste is handled before the listener is asked, and a bad one ends the wait just as a good
    // one does.
    EXPECT_EQ(idle.accepts, 0) << c.pasted;
    // The wait takes the text out as it reads it, so the same paste cannot be read a second time.
    EXPECT_FALSE(pasted.text.has_value()) << c.pasted;
  }
}

TEST(Wait, APasteArrivingWhileIdleEndsTheWait) {
  Running running(Timing{});
  std::this_thread::sleep_for(150ms);
  EXPECT_FALSE(running.ended());
  {
    // The wait takes this same lock on each turn to fetch the text. The block gives it back before
    // the test waits for the end; holding it longer would stall the wait.
    const std::lock_guard lock(running.pasted.lock);
    running.pasted.text = "http://127.0.0.1:9/done?" + query;
  }
  // Nothing wakes the wait for a paste; it finds the text on its next turn, after at most one
  // idle_pause of sleep.
  ASSERT_EQ(running.end.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(std::get<Code>(running.end.get()).text, code);
}

}  // namespace
}  // namespace tovik_launcher::web
