// The loopback side of the browser sign-in: the listener, the wait and the
// judging of one redirect. Anything on this machine can connect, so every
// request is judged by its method, Host, target and state before its code is
// believed, and no connection may hold the wait for long.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "lang/table.hpp"
#include "launcher/web/web.hpp"

namespace tovik_launcher::web {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view done_prefix = "/done?";
constexpr std::string_view head_end = "\r\n\r\n";

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Every byte pair is looked at, so the time taken says nothing about how
// much of a guessed state was right.
bool same_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The head of one request, read within `deadline` of `started` and capped.
std::string read_head(int fd, Clock::time_point started, std::chrono::milliseconds deadline) {
  std::string data;
  char buffer[read_piece_bytes];
  while (data.find(head_end) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - (Clock::now() - started));
    // A zero time-out would mean none at all.
    if (left.count() <= 0) break;
    const timeval timeout{static_cast<time_t>(left.count() / 1'000'000),
                          static_cast<suseconds_t>(left.count() % 1'000'000)};
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) break;
    const ssize_t n =
        tovik::platform::retry_on_interrupt([&] { return ::recv(fd, buffer, sizeof buffer, 0); });
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
    if (data.size() >= max_head_bytes) break;
  }
  return data;
}

// One request, one answer; the code when the request was the redirect.
std::optional<std::string> serve(tovik::platform::UniqueFd connection, const Timing& timing,
                                 std::string_view state, std::uint16_t port) {
  const int fd = connection.get();
  // Accepted sockets do not inherit the listener's mode on Linux, but the
  // read time-outs below only work on a blocking socket, so make sure.
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  const Clock::time_point started = Clock::now();
  const std::string head = read_head(fd, started, timing.connection);
  std::optional<std::string> code = judge(head, state, port);
  // The browser may have left already; nothing to do about a lost page.
  const std::string page = reply(code.has_value());
  std::string_view left(page);
  while (!left.empty()) {
    const ssize_t sent = tovik::platform::retry_on_interrupt(
        [&] { return ::send(fd, left.data(), left.size(), MSG_NOSIGNAL); });
    if (sent <= 0) break;
    left.remove_prefix(static_cast<std::size_t>(sent));
  }
  return code;
}

std::string text_of(std::string_view key) { return std::string(tovik_lang::text(key)); }

}  // namespace

std::optional<std::string> code_from(std::string_view query, std::string_view state) {
  std::optional<std::string> code;
  bool state_matches = false;
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view parameter = query.substr(0, amp);
    if (const std::size_t equals = parameter.find('='); equals != std::string_view::npos) {
      const std::string_view name = parameter.substr(0, equals);
      const std::string_view value = parameter.substr(equals + 1);
      if (name == "code" && value.size() == code_chars && std::ranges::all_of(value, is_hex_digit)) {
        code = std::string(value);
      } else if (name == "state") {
        state_matches = same_in_constant_time(value, state);
      }
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  if (!state_matches) return std::nullopt;
  return code;
}

std::optional<std::string> judge(std::string_view head, std::string_view state, std::uint16_t port) {
  const std::string text = tovik::utf8::lossy(head);
  std::string_view rest(text);
  const std::size_t line_end = rest.find("\r\n");
  const std::string_view request_line = rest.substr(0, line_end);
  rest = line_end == std::string_view::npos ? std::string_view() : rest.substr(line_end + 2);

  const std::size_t space = request_line.find(' ');
  if (space == std::string_view::npos || request_line.substr(0, space) != "GET") return std::nullopt;
  std::string_view target = request_line.substr(space + 1);
  target = target.substr(0, target.find(' '));

  // Only the first Host line counts: a second one must not be able to
  // override what the browser put first.
  std::optional<std::string_view> host;
  while (!host) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      if (ascii_equal_ignoring_case(tovik::utf8::trim(line.substr(0, colon)), "host")) {
        host = tovik::utf8::trim(line.substr(colon + 1));
      }
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  // The Host check keeps a web page in the player's browser from reaching
  // the listener through a name that resolves to this machine.
  if (!host || *host != fmt::format("127.0.0.1:{}", port)) return std::nullopt;
  if (!target.starts_with(done_prefix)) return std::nullopt;
  return code_from(target.substr(done_prefix.size()), state);
}

std::string reply(bool accepted) {
  const std::string body = fmt::format(
      R"(<!doctype html><html lang="en"><meta charset="utf-8"><title>Corravel</title><p>{}</p></html>)",
      tovik_lang::text(accepted ? "launcher.web.signed_in_page" : "launcher.web.not_this_sign_in_page"));
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
      "Referrer-Policy: no-referrer\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
      accepted ? "200 OK" : "400 Bad Request", body.size(), body);
}

tovik::Result<Listener> listen() {
  tovik::platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return tovik::fail(tovik::Error::from_errno(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), SOMAXCONN) != 0) {
    return tovik::fail(tovik::Error::from_errno(errno));
  }
  socklen_t size = sizeof address;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return tovik::fail(tovik::Error::from_errno(errno));
  }
  return Listener{std::move(fd), ntohs(address.sin_port)};
}

Accept accept_on(int listener) {
  return [listener]() -> Accepted {
    const int fd = tovik::platform::retry_on_interrupt(
        [&] { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); });
    if (fd >= 0) return tovik::platform::UniqueFd(fd);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return WouldBlock{};
    // A client that gave up between connecting and our accept is its own
    // loss, not the wait's.
    if (errno == ECONNABORTED) return WouldBlock{};
    return tovik::Error::from_errno(errno);
  };
}

WaitEnd wait(const Accept& accept, const Timing& timing, std::string_view state, Pasted& pasted,
             const std::atomic<bool>& cancel, std::uint16_t port) {
  const Clock::time_point began = timing.now();
  while (true) {
    if (timing.now() - began >= timing.limit) return text_of("launcher.web.the_browser_took_too");
    if (cancel.load()) return text_of("launcher.web.sign_in_cancelled");
    std::optional<std::string> text;
    {
      const std::lock_guard lock(pasted.lock);
      text.swap(pasted.text);
    }
    if (text) {
      // The player may paste anything; trimming needs valid UTF-8.
      const std::string valid = tovik::utf8::lossy(*text);
      std::string_view kept = tovik::utf8::trim(valid);
      if (const std::size_t at = kept.find(done_prefix); at != std::string_view::npos) {
        kept.remove_prefix(at + done_prefix.size());
      }
      if (std::optional<std::string> code = code_from(kept, state)) return Code{std::move(*code)};
      return text_of("launcher.web.that_address_is_not");
    }
    Accepted accepted = accept();
    if (std::holds_alternative<WouldBlock>(accepted)) {
      std::this_thread::sleep_for(idle_pause);
      continue;
    }
    if (auto* error = std::get_if<tovik::Error>(&accepted)) return error->to_string();
    if (std::optional<std::string> code =
            serve(std::move(std::get<tovik::platform::UniqueFd>(accepted)), timing, state, port)) {
      return Code{std::move(*code)};
    }
  }
}

}  // namespace tovik_launcher::web
