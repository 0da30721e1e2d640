// The plain transport: HTTP/1.0 over one TCP connection that the server
// closes after its answer. The body is everything after the head.

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "base/utf8.hpp"
#include "json/value.hpp"
#include "update/http_internal.hpp"
#include "update/names.hpp"

namespace tovik_update::http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBufferSize = 8192;
// Covers the status line, the header lines and the closing empty line together, so a server that
// keeps sending headers cannot make the head grow without end.
constexpr std::size_t kHeadBudget = 16384;

tovik::Error timed_out(std::string_view doing) {
  return tovik::Error::io(ETIMEDOUT, fmt::format("timed out {} the portal", doing));
}

// A blocking socket with SO_RCVTIMEO or SO_SNDTIMEO reports an expired timeout as EAGAIN.
// Translating it to ETIMEDOUT gives callers one errno to test for.
tovik::Error socket_error(int error, std::string_view doing) {
  if (error == EAGAIN || error == EWOULDBLOCK) return timed_out(doing);
  return tovik::Error::from_errno(error);
}

timeval to_timeval(std::chrono::milliseconds d) {
  // A zero timeout would mean none at all.
  const auto ms = std::max<std::int64_t>(d.count(), 1);
  // 1500 ms becomes 1 s and 500000 microseconds; the microsecond part has to stay below one
  // million.
  return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
}

tovik::Error address_error(std::string message) { return tovik::Error::io(EINVAL, std::move(message)); }

// The resolver's reading of "host:port": an IPv4 address, a bracketed IPv6
// address or a name, then the port after the last ':'.
tovik::Result<addrinfo*> resolve(const std::string& host) {
  std::string name;
  std::string_view port;
  // An IPv6 address contains colons itself, so the closing bracket marks where the port begins. In
  // "[::1]:80" the bracket is at index 4, the name is "::1" and the port starts at index 6.
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string::npos || host.size() <= close + 1 || host[close + 1] != ':') {
      return tovik::fail(address_error("invalid socket address"));
    }
    name = host.substr(1, close - 1);
    port = std::string_view(host).substr(close + 2);
  } else {
    const std::size_t colon = host.rfind(':');
    if (colon == std::string::npos) return tovik::fail(address_error("invalid socket address"));
    name = host.substr(0, colon);
    port = std::string_view(host).substr(colon + 1);
  }
  unsigned value = 0;
  // At most five digits keep the value below 100000, so the sum cannot overflow before the range
  // check. It also refuses "000080".
  if (port.empty() || port.size() > 5) return tovik::fail(address_error("invalid port value"));
  for (const char c : port) {
    if (c < '0' || c > '9') return tovik::fail(address_error("invalid port value"));
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return tovik::fail(address_error("invalid port value"));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(name.c_str(), std::to_string(value).c_str(), &hints, &found);
  // EAI_SYSTEM means that the real cause is in errno. The other codes have their own text and are
  // reported as invalid arguments.
  if (rc == EAI_SYSTEM) return tovik::fail(tovik::Error::from_errno(errno));
  if (rc != 0) {
    return tovik::fail(
        address_error(fmt::format("failed to look up address information: {}", gai_strerror(rc))));
  }
  // The caller owns the list and must release it with freeaddrinfo.
  return found;
}

// Connects with a deadline: non-blocking connect, then a wait for it.
tovik::Result<Stream> connect_first(const addrinfo& address, std::chrono::milliseconds deadline) {
  Stream stream(::socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (stream.fd() < 0) return tovik::fail(tovik::Error::from_errno(errno));
  if (::connect(stream.fd(), address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return tovik::fail(tovik::Error::from_errno(errno));
    // The end is fixed once, so a poll interrupted by a signal resumes with the time that is left
    // and does not start the wait again.
    const Clock::time_point end = Clock::now() + deadline;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) return tovik::fail(tovik::Error::from_errno(ETIMEDOUT));
      pollfd p{stream.fd(), POLLOUT, 0};
      const int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return tovik::fail(tovik::Error::from_errno(errno));
      // A poll that returns 0 goes round once more, and the check at the top then reports
      // ETIMEDOUT.
      if (n > 0) break;
    }
    // A socket becomes writable when the connect fails as well as when it succeeds, so SO_ERROR
    // has to tell which it was.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(stream.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error != 0) return tovik::fail(tovik::Error::from_errno(error));
  }
  // Blocking mode must come back, because the read and write timeouts rely on it. On a
  // non-blocking socket recv would return EAGAIN at once, and socket_error would call that a
  // timeout.
  const int flags = ::fcntl(stream.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(stream.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return tovik::fail(tovik::Error::from_errno(errno));
  }
  return stream;
}

// A buffered reader over the connection; the body ends when the server
// closes it.
struct PlainBody final : Reader::Source {
  explicit PlainBody(Stream s) : stream(std::move(s)) {}

  Stream stream;
  std::array<std::uint8_t, kBufferSize> buffer{};
  // The unread bytes are buffer[start, end), and start == end means that the buffer is empty. Head
  // lines and body share it, so body bytes that arrived with the head are not lost.
  std::size_t start = 0;
  std::size_t end = 0;
  // The body length that the head announced, if it did.
  std::optional<std::uint64_t> announced;
  // Counts body bytes alone: head lines are taken through line(), which does not touch it.
  std::uint64_t delivered = 0;

  tovik::Result<std::size_t> receive(std::span<std::uint8_t> into) {
    for (;;) {
      // The socket timeout applies to each recv on its own, not to the body as a whole. A result
      // of 0 means that the server has closed its side.
      const ssize_t n = ::recv(stream.fd(), into.data(), into.size(), 0);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return tovik::fail(socket_error(errno, "reading from"));
    }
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
      // A large read goes straight into the caller's memory and saves a copy. This is allowed only
      // with an empty buffer, or the bytes still held there would be overtaken by later ones.
      if (into.size() >= buffer.size()) return receive(into);
      start = 0;
      end = TRY(receive(buffer));
      if (end == 0) return 0;
    }
    // May hand out fewer bytes than asked for: what is buffered is returned without waiting for
    // more.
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
      // Nothing after the LF is taken, so the next line or the start of the body stays in the
      // buffer.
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
    // Header names are case-insensitive, hence the lower-casing. The colon is part of the compared
    // name, so it has to follow directly.
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return std::nullopt;
  }
  std::string_view value = line.substr(name.size());
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() &&
         (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' || value.back() == '\n')) {
    value.remove_suffix(1);
  }
  // The largest number of 19 digits still fits in 64 bits, so the loop below cannot overflow.
  if (value.empty() || value.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// Digits with one optional leading '+', at most 65535.
std::optional<std::uint16_t> status_number(std::string_view field) {
  if (field.starts_with('+')) field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking after each digit keeps the value small however long the field is, so leading zeros
    // are fine and a long number cannot wrap round to a valid status.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// The second white-space separated field of the status line.
tovik::Result<std::uint16_t> parse_status(std::string_view line) {
  // Invalid bytes are replaced first, so the line can be decoded and quoted in the error. The
  // views below point into this string.
  const std::string text = tovik::utf8::lossy(line);
  std::string_view rest = tovik::utf8::trim(text);
  const std::string_view trimmed = rest;
  std::vector<std::string_view> fields;
  // Stops after two fields, so the reason phrase is not looked at. "HTTP/1.0 200 OK" gives
  // "HTTP/1.0" and "200".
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

// Looks up the host, connects to the first address found and sets the timeouts for the exchange
// that follows. Further addresses are not tried, so one connect deadline bounds the connecting.
tovik::Result<Stream> connect(std::string_view portal, std::chrono::milliseconds read_timeout) {
  const std::string host = TRY(plain_host(portal));
  addrinfo* found = TRY(resolve(host));
  // Takes ownership at once, so the list is freed on each return below.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
  if (found == nullptr) return tovik::fail("{} has no address", host);
  const Deadlines d = current_deadlines();
  Stream stream = TRY(connect_first(*found, d.connect));
  const timeval read = to_timeval(read_timeout);
  const timeval write = to_timeval(d.plain_write);
  if (::setsockopt(stream.fd(), SOL_SOCKET, SO_RCVTIMEO, &read, sizeof read) != 0 ||
      ::setsockopt(stream.fd(), SOL_SOCKET, SO_SNDTIMEO, &write, sizeof write) != 0) {
    return tovik::fail(tovik::Error::from_errno(errno));
  }
  return stream;
}

tovik::Result<std::pair<std::uint16_t, Reader>> exchange(Stream stream, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a connection closed by the server into an EPIPE error; otherwise SIGPIPE
    // could end the process. A send may take part of the bytes, so the loop continues with the
    // rest.
    const ssize_t n = ::send(stream.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tovik::fail(socket_error(errno, "writing to"));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // The reader exists before the head is read, because the bytes it buffers past the head already
  // belong to the body.
  auto body = std::make_unique<PlainBody>(std::move(stream));
  std::size_t budget = kHeadBudget;
  std::string status_line;
  for (bool first = true;; first = false) {
    const std::string line = TRY(body->line(budget));
    // Covers a close before or inside a line and a used-up budget: with 0 bytes left line()
    // returns an empty string. A head of exactly 16384 bytes still passes.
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
  // The status is parsed after the whole head has been read, so a broken head is reported as a
  // malformed response even when its status line is bad too.
  const std::uint16_t status = TRY(parse_status(status_line));
  return std::pair<std::uint16_t, Reader>(status, Reader(std::move(body)));
}

}  // namespace tovik_update::http
