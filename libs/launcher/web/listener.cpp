// The loopback side of the browser sign-in: the listener, the wait and the
// judging of one redirect. Anything on this machine can connect, so every
// request is judged by its method, Host, target and state before its code is
// believed, and no connection may hold back another for long.

#include <algorithm>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/deadline.hpp"
#include "base/hex.hpp"
#include "base/utf8.hpp"
#include "lang/table.hpp"
#include "launcher/web/web.hpp"

namespace tovik_launcher::web {
namespace {

constexpr std::string_view done_prefix = "/done?";
constexpr std::string_view head_end = "\r\n\r\n";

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

// A connection whose request head is still arriving.
struct Incoming {
  tovik::platform::Socket socket;
  tovik::Deadline deadline;
  std::string head;
};

// Reads what has arrived without waiting; true once the head is complete:
// ended, capped, cut short, failed or out of its time.
bool read_more(Incoming& c) {
  std::uint8_t buffer[read_piece_bytes];
  while (c.head.find(head_end) == std::string::npos && c.head.size() < max_head_bytes) {
    if (tovik::Clock::now() >= c.deadline) return true;
    const auto n = tovik::platform::receive_some(c.socket, buffer);
    if (n && !*n) return false;
    if (!n || **n == 0) return true;
    c.head.append(reinterpret_cast<const char*>(buffer), **n);
  }
  return true;
}

// The answer page, sent without waiting: it is far smaller than a new
// socket's send buffer, and the browser may have left already; nothing to
// do about a lost page.
void answer(const tovik::platform::Socket& socket, bool accepted) {
  const std::string page = reply(accepted);
  (void)tovik::platform::send_some(
      socket, std::span(reinterpret_cast<const std::uint8_t*>(page.data()), page.size()));
}

// Sleeps until a connection has bytes, the next one runs out of time, or
// `idle_pause` passes, whichever comes first.
void await(const std::vector<Incoming>& incoming) {
  if (incoming.empty()) {
    std::this_thread::sleep_for(idle_pause);
    return;
  }
  std::vector<tovik::platform::Readable> waits;
  auto wait = idle_pause;
  for (const Incoming& c : incoming) {
    waits.push_back({&c.socket});
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - tovik::Clock::now());
    wait = std::clamp(left, std::chrono::milliseconds(0), wait);
  }
  // A failed wait only makes the next look come sooner.
  (void)tovik::platform::wait_readable(waits, wait);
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
      if (name == "code" && value.size() == code_chars && std::ranges::all_of(value, tovik::hex::is_digit)) {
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
  tovik::platform::Socket socket = TRY(tovik::platform::listen_loopback());
  const tovik::platform::SocketAddress address = TRY(tovik::platform::local_address(socket));
  return Listener{std::move(socket), address.port()};
}

Accept accept_on(const tovik::platform::Socket& listener) {
  return [&listener]() -> Accepted {
    tovik::Result<std::optional<tovik::platform::Socket>> accepted = tovik::platform::accept(listener);
    if (!accepted) return std::move(accepted).error();
    if (!*accepted) return WouldBlock{};
    return std::move(**accepted);
  };
}

WaitEnd wait(const Accept& accept, const Timing& timing, std::string_view state, Pasted& pasted,
             const std::atomic<bool>& cancel, std::uint16_t port) {
  const auto began = timing.now();
  // Every connection is read side by side with its own deadline, so idle
  // ones cannot hold back the browser's redirect; at most max_connections
  // at once, the rest wait in the listen queue.
  std::vector<Incoming> incoming;
  // Connections still arriving when the wait ends are refused: this
  // sign-in takes nothing more.
  const auto end = [&](WaitEnd result) {
    for (const Incoming& c : incoming) answer(c.socket, false);
    return result;
  };
  while (true) {
    if (timing.now() - began >= timing.limit) return end(text_of("launcher.web.the_browser_took_too"));
    if (cancel.load()) return end(text_of("launcher.web.sign_in_cancelled"));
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
      if (std::optional<std::string> code = code_from(kept, state)) return end(Code{std::move(*code)});
      return end(text_of("launcher.web.that_address_is_not"));
    }
    while (incoming.size() < max_connections) {
      Accepted accepted = accept();
      if (std::holds_alternative<WouldBlock>(accepted)) break;
      if (auto* error = std::get_if<tovik::Error>(&accepted)) return end(error->to_string());
      incoming.push_back(Incoming{std::move(std::get<tovik::platform::Socket>(accepted)),
                                  tovik::Clock::now() + timing.connection,
                                  {}});
    }
    for (auto c = incoming.begin(); c != incoming.end();) {
      if (!read_more(*c)) {
        ++c;
        continue;
      }
      std::optional<std::string> code = judge(c->head, state, port);
      answer(c->socket, code.has_value());
      c = incoming.erase(c);
      if (code) return end(Code{std::move(*code)});
    }
    await(incoming);
  }
}

}  // namespace tovik_launcher::web
