#pragma once

// The browser sign-in: a loopback listener waits for the website's redirect
// (or an address the player pastes) and exchanges its code for tokens.
//
// `begin` binds 127.0.0.1 only and starts a worker that runs `wait` and then
// `exchange`; the worker sends exactly one Outcome. The steps are public so
// that tests drive them with their own listener, clock and deadlines:
//
//   auto listener = web::listen().value();
//   auto end = web::wait(web::accept_on(listener.socket), {}, state, pasted, cancel, listener.port);
//   if (auto* code = std::get_if<web::Code>(&end)) web::exchange(site, code->text, verifier, port, {});

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/channel.hpp"
#include "base/error.hpp"
#include "launcher/context.hpp"
#include "platform/socket.hpp"

namespace tovik_launcher::web {

// How long the player has to finish signing in on the website.
inline constexpr std::chrono::milliseconds wait_limit = std::chrono::seconds(600);
// How often an idle wait looks at the cancel flag, the pasted slot and the listener.
inline constexpr std::chrono::milliseconds idle_pause = std::chrono::milliseconds(100);
// All the time one connection gets to send its request head.
inline constexpr std::chrono::milliseconds connection_deadline = std::chrono::seconds(5);
// Connections read at once; more wait in the listen queue. Far more than a
// browser opens, so idle local ones do not hold back its redirect, and few
// enough to keep the process's descriptors.
inline constexpr std::size_t max_connections = 64;
inline constexpr std::size_t read_piece_bytes = 1024;
// Reading stops once this many bytes have arrived (the last read may pass it
// by up to read_piece_bytes - 1).
inline constexpr std::size_t max_head_bytes = 8192;
// The whole token exchange: connecting, sending, the answer head and body.
inline constexpr std::chrono::milliseconds exchange_deadline = std::chrono::seconds(20);
inline constexpr std::size_t max_answer_bytes = 16384;

inline constexpr unsigned state_random_bytes = 24;
inline constexpr unsigned verifier_random_bytes = 48;
inline constexpr std::size_t code_chars = 64;
inline constexpr std::size_t token_chars = 64;

struct Granted {
  std::string one_time;                 // 64 characters
  std::optional<std::string> remember;  // 64 characters, when the player chose to be remembered
};

// A grant, or the failure text for the player.
using Outcome = std::variant<Granted, std::string>;

// The slot through which the interface thread hands a pasted address to the
// waiting worker.
struct Pasted {
  std::mutex lock;
  std::optional<std::string> text;
};

// A running browser sign-in. Dropping it lets the worker end by itself.
struct Waiting {
  tovik::Receiver<Outcome> result;
  std::string login_address;  // the website's login page with the challenge
  std::shared_ptr<Pasted> pasted = std::make_shared<Pasted>();
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

// Starts the listener and its worker for the website at `site`; the failure
// text when it cannot wait.
std::variant<Waiting, std::string> begin(const std::string& site, const Context& context);

// Whether `site` may receive the code and verifier: any HTTPS site, or a
// plain one only when it is exactly this machine's 127.0.0.1 with a port.
bool site_allowed(std::string_view site);

// The base64url form (no padding) of `count` bytes from the system's random source.
tovik::Result<std::string> random(unsigned count);

// The S256 challenge of a verifier: base64url (no padding) of its SHA-256.
std::string challenge(std::string_view verifier);

// The code of a redirect's query when it carries the expected state; nothing
// is percent-decoded, the last "code" and the last "state" decide.
std::optional<std::string> code_from(std::string_view query, std::string_view state);

// "{site}/login?port=..&state=..&challenge=..&method=S256".
std::string login_address(std::string_view site, std::uint16_t port, std::string_view state,
                          std::string_view challenge);

// The loopback listener: non-blocking, close-on-exec, on 127.0.0.1 only.
struct Listener {
  tovik::platform::Socket socket;
  std::uint16_t port = 0;
};
tovik::Result<Listener> listen();

// One non-blocking accept: a connection, "would block", or another error.
struct WouldBlock {};
using Accepted = std::variant<tovik::platform::Socket, WouldBlock, tovik::Error>;
using Accept = std::function<Accepted()>;
// Accepts on `listener`, which must outlive the returned operation.
Accept accept_on(const tovik::platform::Socket& listener);

// The request head, as read, judged: the code when it is the redirect this
// sign-in waits for (GET /done?... with Host 127.0.0.1:{port}).
std::optional<std::string> judge(std::string_view head, std::string_view state, std::uint16_t port);

// The exact bytes of the listener's answer page.
std::string reply(bool accepted);

// The clock and deadlines of a wait; tests shorten them or move time on.
// `now` measures the wait's limit only: a connection's deadline is real time,
// because the wait sleeps on the connections' sockets until it.
struct Timing {
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  std::chrono::milliseconds limit = wait_limit;
  std::chrono::milliseconds connection = connection_deadline;
};

struct Code {
  std::string text;  // 64 hexadecimal digits
};
// The code, or the failure text for the player.
using WaitEnd = std::variant<Code, std::string>;

// Waits for the redirect, a pasted address, the cancel flag or the time
// limit, reading up to max_connections connections side by side, each
// within its own deadline. When the wait ends, connections still sending
// their head get the refusal.
WaitEnd wait(const Accept& accept, const Timing& timing, std::string_view state, Pasted& pasted,
             const std::atomic<bool>& cancel, std::uint16_t port);

// How the exchange reaches the website.
struct Reach {
  // A PEM file of the only certification authorities to trust; none: the system's.
  std::optional<std::string> trusted_ca_file;
  std::chrono::milliseconds deadline = exchange_deadline;
};

// Trades the code for tokens at "{site}/oauth/token".
Outcome exchange(const std::string& site, std::string_view code, std::string_view verifier,
                 std::uint16_t port, const Reach& reach);

}  // namespace tovik_launcher::web
