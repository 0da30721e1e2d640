/*
 * Fetches documents and body streams from a portal and posts to it, picking the transport anew on
 * every call from the address prefix. https_url answers none for an address without the https
 * prefix, and only then do request and post go on to plain_host, the path check, connect and
 * exchange. Both transports end in a status and a Reader. get goes through get_limited and that
 * through request, while post reads the answer body before it judges the status. The deadlines in
 * force are shared by all threads and are copied in and out under a mutex.
 */
#include "update/http.hpp"

#include <unistd.h>

#include <array>
#include <mutex>

#include "base/utf8.hpp"
#include "json/value.hpp"
#include "update/http_internal.hpp"
#include "update/names.hpp"

namespace tovik_update::http {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kGetLimit = 16384;
constexpr std::size_t kPostLimit = 307200;
constexpr std::uint64_t kPostAnswerLimit = 16384;
// Counts kept characters, not bytes: 160 of them can take up to 640 bytes of UTF-8.
constexpr std::size_t kRefusalCharacters = 160;
constexpr std::chrono::milliseconds kDocumentTimeout = 5s;

std::mutex deadlines_mutex;
Deadlines deadlines_in_force;

// Invisible, filler and direction characters that a refusal text must not
// carry into a message.
bool invisible(char32_t c) {
  // The ranges include both ends: U+200B to U+200F match, U+200A just below does not.
  return c == 0x00AD || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x180E ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) ||
         c == 0x3164 || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF9 && c <= 0xFFFB) ||
         (c >= 0xE0000 && c <= 0xE007F);
}

// A request path goes into the request line verbatim; a space or a control
// character in it could end the line early and smuggle header lines in.
tovik::Status check_plain_path(std::string_view path) {
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    // The unsigned value matters: where char is signed, a byte such as 0xC3 would be negative and
    // pass for a control character.
    if (b <= 0x20 || b == 0x7f)
      return tovik::fail("the path {} holds a space or a control character", tovik_json::quote(path));
  }
  return {};
}

// Reads the body to its end, but at most `cap` bytes.
tovik::Result<std::string> read_capped(Reader& reader, std::uint64_t cap) {
  std::string out;
  std::array<std::uint8_t, 8192> buffer{};
  while (out.size() < cap) {
    // With a cap of 16385 and full reads, the loop asks for 8192, 8192 and then 1 byte, so out
    // never grows past the cap.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), cap - out.size()));
    const std::size_t n = TRY(reader.read(std::span(buffer).first(want)));
    if (n == 0) break;
    out.append(reinterpret_cast<const char*>(buffer.data()), n);
  }
  return out;
}

// Stays at the maximum instead of wrapping to 0, a cap at which read_capped would read nothing and
// return an empty body.
std::uint64_t plus_one(std::uint64_t n) { return n == UINT64_MAX ? n : n + 1; }

}  // namespace

// Returns a copy, so the lock is not held while a caller uses the values on the network.
Deadlines current_deadlines() {
  std::lock_guard lock(deadlines_mutex);
  return deadlines_in_force;
}

void set_deadlines_for_tests(const Deadlines& deadlines) {
  std::lock_guard lock(deadlines_mutex);
  deadlines_in_force = deadlines;
}

tovik::Error Paused::error() const { return tovik::Error::with_payload(Paused{}, std::string(message)); }

Refused Refused::of(std::uint16_t status, std::string_view answer) {
  const std::string text = tovik::utf8::lossy(answer);
  std::string kept;
  std::size_t count = 0;
  std::string_view rest(text);
  while (!rest.empty() && count < kRefusalCharacters) {
    std::size_t length = 1;
    const char32_t c = tovik::utf8::decode(rest, length).value_or(0xFFFD);
    const std::string_view bytes = rest.substr(0, length);
    rest.remove_prefix(length);
    // Skipped before the count, so dropped characters use up none of the 160.
    if (invisible(c)) continue;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      kept += ' ';
    } else {
      kept.append(bytes);
    }
    ++count;
  }
  // Trimming comes last, because control characters have become spaces by then; an answer of
  // nothing but newlines ends up empty and message() shows the status alone.
  return Refused{status, std::string(tovik::utf8::trim(kept))};
}

std::string Refused::message() const {
  if (answer.empty()) return fmt::format("portal said {}", status);
  return fmt::format("portal said {}: {}", status, answer);
}

tovik::Error Refused::error() const { return tovik::Error::with_payload(*this, message()); }

std::string Refused::debug() const {
  return fmt::format("Refused {{ status: {}, answer: {} }}", status, tovik_json::quote(answer));
}

Reader::Reader(std::unique_ptr<Source> source) : source_(std::move(source)) {}
// The moves and the destructor are defined here because the header only declares Source, and
// unique_ptr needs the complete type to delete it.
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

tovik::Result<std::size_t> Reader::read(std::span<std::uint8_t> buffer) {
  // This 0 comes without asking the source, so for an empty buffer it does not mean that the body
  // ended.
  if (buffer.empty()) return 0;
  return source_->read(buffer);
}

Stream& Stream::operator=(Stream&& other) noexcept {
  // Without this test a self-move would close the descriptor and still keep its number, to be
  // closed again by the destructor.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Stream::~Stream() {
  if (fd_ >= 0) ::close(fd_);
}

// The optional tells which transport applies, the Result inside it whether the address is usable.
// An HTTPS address with a bad path is therefore an error and never falls through to plain HTTP.
std::optional<tovik::Result<std::string>> https_url(std::string_view portal, std::string_view path) {
  constexpr std::string_view scheme = "https://";
  if (!portal.starts_with(scheme)) return std::nullopt;
  std::string_view host = portal.substr(scheme.size());
  while (host.ends_with('/')) host.remove_suffix(1);
  if (host.empty() || host.find('/') != std::string_view::npos || path.empty() || path.front() != '/') {
    return tovik::Result<std::string>(
        tovik::fail("the portal must be https://host[:port] and the path absolute"));
  }
  return fmt::format("https://{}{}", host, path);
}

// The result serves the Host header; connect is given the whole portal address instead.
tovik::Result<std::string> plain_host(std::string_view portal) {
  constexpr std::string_view scheme = "http://";
  if (!portal.starts_with(scheme)) return tovik::fail("the portal must be http://host:port or https://host");
  std::string_view host = portal.substr(scheme.size());
  while (host.ends_with('/')) host.remove_suffix(1);
  return std::string(host);
}

tovik::Result<Reader> request(std::string_view portal, std::string_view path,
                              std::chrono::milliseconds read_timeout) {
  if (auto url = https_url(portal, path)) {
    const std::string full = TRY(std::move(*url));
    const Deadlines d = current_deadlines();
    // The 5 s that get_limited passes selects the short body deadline, the 20 s of a store file
    // the long one.
    HttpsAnswer answer = TRY(https_exchange(full, false, {}, {}, read_timeout <= 5s ? d.body : d.long_body));
    if (answer.status == 200) return std::move(answer.body);
    if (answer.status == 503) return tovik::fail(Paused{}.error());
    return tovik::fail("portal said {}", answer.status);
  }
  const std::string host = TRY(plain_host(portal));
  TRY_VOID(check_plain_path(path));
  const std::string bytes =
      fmt::format("GET {} HTTP/1.0\r\nHost: {}\r\nConnection: close\r\n\r\n", path, host);
  Stream stream = TRY(connect(portal, read_timeout));
  auto [status, reader] = TRY(exchange(std::move(stream), bytes));
  if (status == 200) return std::move(reader);
  if (status == 503) return tovik::fail(Paused{}.error());
  return tovik::fail("portal said {}", status);
}

tovik::Result<std::string> get_limited(std::string_view portal, std::string_view path, std::uint64_t limit) {
  Reader reader = TRY(request(portal, path, kDocumentTimeout));
  // Asks for one byte more than allowed: with a limit of 16384, a body of 16384 bytes passes and a
  // 16385th byte proves it too long.
  std::string body = TRY(read_capped(reader, plus_one(limit)));
  if (body.size() > limit) return tovik::fail("{} is over {} bytes", path, limit);
  return body;
}

tovik::Result<std::string> get(std::string_view portal, std::string_view path) {
  return get_limited(portal, path, kGetLimit);
}

tovik::Result<std::string> post(std::string_view portal, std::string_view path, std::string_view content_type,
                                std::string_view body) {
  if (body.size() > kPostLimit) return tovik::fail("a post is at most {} bytes", kPostLimit);
  std::uint16_t status = 0;
  // Reader has no default constructor, so the optional stays empty until one of the two branches
  // fills it.
  std::optional<Reader> reader;
  if (auto url = https_url(portal, path)) {
    const std::string full = TRY(std::move(*url));
    HttpsAnswer answer = TRY(https_exchange(full, true, content_type, body, current_deadlines().body));
    status = answer.status;
    reader.emplace(std::move(answer.body));
  } else {
    const std::string host = TRY(plain_host(portal));
    TRY_VOID(check_plain_path(path));
    std::string bytes = fmt::format(
        "POST {} HTTP/1.0\r\nHost: {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n",
        path, host, content_type, body.size());
    bytes.append(body);
    Stream stream = TRY(connect(portal, current_deadlines().plain_post_read));
    auto answer = TRY(exchange(std::move(stream), bytes));
    status = answer.first;
    reader.emplace(std::move(answer.second));
  }
  // Read before the status is looked at, since a refusal takes its text from this body; a failed
  // read is returned in place of the status.
  std::string answer = TRY(read_capped(*reader, kPostAnswerLimit + 1));
  reader.reset();
  // Tested before the size, so a refusal with a very long body is still reported as Refused.
  if (status != 200) return tovik::fail(Refused::of(status, answer).error());
  if (answer.size() > kPostAnswerLimit)
    return tovik::fail("{} answered over {} bytes", path, kPostAnswerLimit);
  return answer;
}

}  // namespace tovik_update::http
