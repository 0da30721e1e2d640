// The plain transport: HTTP/1.0 over one TCP connection that the server
// closes after its answer. The body is everything after the head.

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "base/decimal.hpp"
#include "base/utf8.hpp"
#include "json/value.hpp"
#include "update/http/internal.hpp"

namespace tovik_update::http {
namespace {

using Clock = std::chrono::steady_clock;
using tovik::platform::Socket;

constexpr std::size_t buffer_bytes = 8192;
constexpr std::size_t max_head_bytes = 16384;
// Longer values are not read as a length, whatever their digits say.
constexpr std::size_t max_content_length_digits = 19;

tovik::Error timed_out(std::string_view doing) {
  return tovik::Error::io(ETIMEDOUT, fmt::format("timed out {} the portal", doing));
}

// A send or receive that moved nothing within the socket's timeout.
tovik::Result<std::size_t> in_time(tovik::Result<std::optional<std::size_t>> moved, std::string_view doing) {
  if (!moved) return tovik::fail(std::move(moved).error());
  if (!*moved) return tovik::fail(timed_out(doing));
  return **moved;
}

// A buffered reader over the connection; the body ends when the server
// closes it. Every read waits at most the socket's read timeout, and all of
// them together at most until `deadline`: a portal that sends a byte now and
// then must not hold the caller for hours.
struct PlainBody final : Reader::Source {
  explicit PlainBody(Socket s)
      : stream(std::move(s)), read_timeout(tovik::platform::receive_timeout(stream)) {}

  Socket stream;
  std::optional<std::chrono::milliseconds> read_timeout;
  Clock::time_point deadline;
  std::string too_late;  // the message when `deadline` passes
  std::array<std::uint8_t, buffer_bytes> buffer{};
  std::size_t start = 0;
  std::size_t end = 0;
  // The body length that the head announced, if it did.
  std::optional<std::uint64_t> announced;
  std::uint64_t delivered = 0;

  // From now on, all reads together end within `d` or fail with `message`.
  void limit(std::chrono::milliseconds d, std::string message) {
    deadline = Clock::now() + d;
    too_late = std::move(message);
  }

  // Until bytes (or the end) can be read without waiting.
  tovik::Status await_bytes() {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return tovik::fail(tovik::Error::io(ETIMEDOUT, too_late));
      const std::chrono::milliseconds wait = read_timeout ? std::min(*read_timeout, left) : left;
      tovik::platform::Readable input{&stream};
      const std::size_t n = TRY(tovik::platform::wait_readable(std::span(&input, 1), wait));
      if (n > 0) return {};
      if (wait < left) return tovik::fail(timed_out("reading from"));
    }
  }

  tovik::Result<std::size_t> receive(std::span<std::uint8_t> into) {
    TRY_VOID(await_bytes());
    return in_time(tovik::platform::receive_some(stream, into), "reading from");
  }

  // A connection closed before the announced length is a cut body: an
  // error, not the end of a shorter body.
  tovik::Result<std::size_t> read(std::span<std::uint8_t> into) override {
    const std::size_t n = TRY(read_raw(into));
    if (n == 0 && announced && delivered < *announced) {
      return tovik::fail(tovik::Error::io(
          EPIPE,
          fmt::format("the portal closed the connection after {} of {} body bytes", delivered, *announced)));
    }
    delivered += n;
    return n;
  }

  tovik::Result<std::size_t> read_raw(std::span<std::uint8_t> into) {
    if (start == end) {
      if (into.size() >= buffer.size()) return receive(into);
      start = 0;
      end = TRY(receive(buffer));
      if (end == 0) return 0;
    }
    const std::size_t n = std::min(into.size(), end - start);
    std::memcpy(into.data(), buffer.data() + start, n);
    start += n;
    return n;
  }

  // One head line: the bytes up to and including the next LF, at most
  // `budget` of them. Empty when the stream ended before any byte; without
  // a final LF when the budget ran out or the stream ended inside the line.
  tovik::Result<std::string> line(std::size_t budget) {
    std::string out;
    while (out.size() < budget) {
      if (start == end) {
        start = 0;
        end = TRY(receive(buffer));
        if (end == 0) break;
      }
      const std::size_t room = std::min(end - start, budget - out.size());
      const auto* first = buffer.data() + start;
      const auto* lf = static_cast<const std::uint8_t*>(std::memchr(first, '\n', room));
      const std::size_t take = lf != nullptr ? static_cast<std::size_t>(lf - first) + 1 : room;
      out.append(reinterpret_cast<const char*>(first), take);
      start += take;
      if (lf != nullptr) break;
    }
    return out;
  }
};

// The value of a "Content-Length" header line, when the line is one and its
// value is plain decimal digits.
std::optional<std::uint64_t> content_length(std::string_view line) {
  constexpr std::string_view name = "content-length:";
  if (line.size() < name.size()) return std::nullopt;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return std::nullopt;
  }
  std::string_view value = line.substr(name.size());
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() &&
         (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' || value.back() == '\n')) {
    value.remove_suffix(1);
  }
  if (value.size() > max_content_length_digits) return std::nullopt;
  return tovik::parse_decimal<std::uint64_t>(value);
}

// Digits with one optional leading '+', at most 65535.
std::optional<std::uint16_t> status_number(std::string_view field) {
  return tovik::parse_decimal<std::uint16_t>(field, tovik::Plus::allowed);
}

// The second white-space separated field of the status line.
tovik::Result<std::uint16_t> parse_status(std::string_view line) {
  const std::string text = tovik::utf8::lossy(line);
  std::string_view rest = tovik::utf8::trim(text);
  const std::string_view trimmed = rest;
  std::vector<std::string_view> fields;
  while (!rest.empty() && fields.size() < 2) {
    std::size_t i = 0;
    std::size_t length = 1;
    while (i < rest.size()) {
      const char32_t c = tovik::utf8::decode(rest.substr(i), length).value_or(0xFFFD);
      if (tovik::utf8::is_white_space(c)) break;
      i += length;
    }
    fields.push_back(rest.substr(0, i));
    rest = tovik::utf8::trim(rest.substr(i));
  }
  if (fields.size() >= 2) {
    if (auto status = status_number(fields[1])) return *status;
  }
  return tovik::fail("malformed portal status {}", tovik_json::quote(trimmed));
}

}  // namespace

tovik::Result<Socket> connect(const Client& client, std::chrono::milliseconds read_timeout) {
  const Portal& portal = client.portal;
  const Deadlines& d = client.options.deadlines;
  const std::vector<tovik::platform::SocketAddress> found =
      TRY(tovik::platform::resolve(portal.host, portal.port));
  if (found.empty()) return tovik::fail("{} has no address", portal.authority);
  Socket stream = TRY(tovik::platform::connect(found.front(), Clock::now() + d.connect));
  TRY_VOID(tovik::platform::set_timeouts(stream, read_timeout, d.plain_write));
  return stream;
}

tovik::Result<std::pair<std::uint16_t, Reader>> exchange(Socket stream, std::string_view bytes,
                                                         AnswerDeadlines deadlines) {
  // A send timeout is worded as one.
  while (!bytes.empty()) {
    const std::size_t n =
        TRY(in_time(tovik::platform::send_some(
                        stream, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())),
                    "writing to"));
    bytes.remove_prefix(n);
  }
  auto body = std::make_unique<PlainBody>(std::move(stream));
  body->limit(deadlines.head, head_too_late(deadlines.head));
  std::size_t budget = max_head_bytes;
  std::string status_line;
  for (bool first = true;; first = false) {
    const std::string line = TRY(body->line(budget));
    if (line.empty() || !line.ends_with('\n')) return tovik::fail("malformed portal response");
    budget -= line.size();
    if (first) {
      status_line = line;
    } else if (line == "\n" || line == "\r\n") {
      break;
    } else if (!body->announced) {
      body->announced = content_length(line);
    }
  }
  const std::uint16_t status = TRY(parse_status(status_line));
  body->limit(deadlines.body, body_too_late(deadlines.body));
  return std::pair<std::uint16_t, Reader>(status, Reader(std::move(body)));
}

}  // namespace tovik_update::http
