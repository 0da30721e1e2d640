/*
 * Carries out GET and POST calls for a Client, which brings the portal, deadlines and trust with
 * it, so calls share no changeable state here. request and post branch on the scheme: HTTPS builds
 * a URL and calls https_exchange, plain HTTP checks the path, writes the request text, connects
 * and gives the socket to exchange. Either way a status and a Reader come back. request passes the
 * Reader on to its caller, while get_limited and post drain it through read_capped.
 */
#include "update/http/http.hpp"

#include <array>

#include "base/utf8.hpp"
#include "json/value.hpp"
#include "update/http/internal.hpp"

namespace tovik_update::http {
namespace {

constexpr std::size_t read_chunk_bytes = 8192;

// Invisible, filler and direction characters that a refusal text must not
// carry into a message.
bool invisible(char32_t c) {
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
    // Carriage return, line feed and tab all lie below 0x20; bytes from 0x80 up, as in UTF-8
    // names, pass.
    if (b <= 0x20 || b == 0x7f)
      return tovik::fail("the path {} holds a space or a control character", tovik_json::quote(path));
  }
  return {};
}

// Reads the body to its end, but at most `cap` bytes.
tovik::Result<std::string> read_capped(Reader& reader, std::uint64_t cap) {
  std::string out;
  std::array<std::uint8_t, read_chunk_bytes> buffer{};
  // A read may return less than asked, so the loop runs until 0 or the cap. When out reaches the
  // cap, the end of the body has not been seen.
  while (out.size() < cap) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), cap - out.size()));
    const std::size_t n = TRY(reader.read(std::span(buffer).first(want)));
    if (n == 0) break;
    out.append(reinterpret_cast<const char*>(buffer.data()), n);
  }
  return out;
}

// Saturates, because a wrap to 0 would make read_capped return an empty body for the largest
// limit.
std::uint64_t plus_one(std::uint64_t n) { return n == UINT64_MAX ? n : n + 1; }

}  // namespace

std::chrono::milliseconds get_body_deadline(const Deadlines& deadlines,
                                            std::chrono::milliseconds read_timeout) {
  // The bound is inclusive: 5000 ms still gets the short deadline, 5001 ms the long one.
  return read_timeout <= document_read_timeout ? deadlines.body : deadlines.long_body;
}

std::string duration_text(std::chrono::milliseconds d) {
  // Whole seconds only are shortened: 5000 ms gives "5 s", while 1500 ms stays "1500 ms" and loses
  // nothing to rounding.
  if (d.count() % 1000 == 0) return fmt::format("{} s", d.count() / 1000);
  return fmt::format("{} ms", d.count());
}

std::string head_too_late(std::chrono::milliseconds deadline) {
  return "no answer head within " + duration_text(deadline);
}

std::string body_too_late(std::chrono::milliseconds deadline) {
  return "the answer body took over " + duration_text(deadline);
}

tovik::Error Paused::error() const { return tovik::Error::with_payload(Paused{}, std::string(message)); }

Refused Refused::of(std::uint16_t status, std::string_view answer) {
  const std::string text = tovik::utf8::lossy(answer);
  std::string kept;
  std::size_t count = 0;
  std::string_view rest(text);
  while (!rest.empty() && count < max_refusal_chars) {
    std::size_t length = 1;
    const char32_t c = tovik::utf8::decode(rest, length).value_or(0xFFFD);
    const std::string_view bytes = rest.substr(0, length);
    rest.remove_prefix(length);
    // Leaves count alone: 200 zero-width spaces followed by "no" still yield "no".
    if (invisible(c)) continue;
    // Each control character becomes one space, so words on separate lines stay apart; a CR LF
    // pair leaves two spaces.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      kept += ' ';
    } else {
      kept.append(bytes);
    }
    ++count;
  }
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
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
// Needs the complete Source, as do the moves above, so none of them can be defaulted in the
// header.
Reader::~Reader() = default;

tovik::Result<std::size_t> Reader::read(std::span<std::uint8_t> buffer) {
  // Answered without touching the source; a caller must pass a non-empty buffer to learn from 0
  // that the body ended.
  if (buffer.empty()) return 0;
  return source_->read(buffer);
}

tovik::Result<Reader> request(const Client& client, std::string_view path,
                              std::chrono::milliseconds read_timeout) {
  const Portal& portal = client.portal;
  const std::chrono::milliseconds body_deadline = get_body_deadline(client.options.deadlines, read_timeout);
  if (portal.scheme == Scheme::https) {
    const std::string url = TRY(https_url(portal, path));
    HttpsAnswer answer = TRY(https_exchange(client.options, url, false, {}, {}, body_deadline));
    if (answer.status == 200) return std::move(answer.body);
    if (answer.status == 503) return tovik::fail(Paused{}.error());
    return tovik::fail("portal said {}", answer.status);
  }
  TRY_VOID(check_plain_path(path));
  const std::string bytes =
      fmt::format("GET {} HTTP/1.0\r\nHost: {}\r\nConnection: close\r\n\r\n", path, portal.authority);
  tovik::platform::Socket stream = TRY(connect(client, read_timeout));
  // read_timeout limits each single read on the socket, while these deadlines limit the head and
  // the body as a whole. A portal that sends a few bytes now and then meets the first but still
  // runs into the second.
  auto [status, reader] =
      TRY(exchange(std::move(stream), bytes, {client.options.deadlines.answer_head, body_deadline}));
  if (status == 200) return std::move(reader);
  // Carries a payload, so callers can tell a pause from other failures with find_payload; other
  // statuses give only text.
  if (status == 503) return tovik::fail(Paused{}.error());
  return tovik::fail("portal said {}", status);
}

tovik::Result<std::string> get_limited(const Client& client, std::string_view path, std::uint64_t limit) {
  Reader reader = TRY(request(client, path, document_read_timeout));
  // The extra byte tells a body that just fits from one that is too long, without reading the rest
  // of it.
  std::string body = TRY(read_capped(reader, plus_one(limit)));
  if (body.size() > limit) return tovik::fail("{} is over {} bytes", path, limit);
  return body;
}

tovik::Result<std::string> get(const Client& client, std::string_view path) {
  return get_limited(client, path, max_get_bytes);
}

tovik::Result<std::string> post(const Client& client, std::string_view path, std::string_view content_type,
                                std::string_view body) {
  // Checked before any connection is opened; a body of exactly max_post_bytes is accepted.
  if (body.size() > max_post_bytes) return tovik::fail("a post is at most {} bytes", max_post_bytes);
  const Portal& portal = client.portal;
  std::uint16_t status = 0;
  std::optional<Reader> reader;
  if (portal.scheme == Scheme::https) {
    const std::string url = TRY(https_url(portal, path));
    HttpsAnswer answer =
        TRY(https_exchange(client.options, url, true, content_type, body, client.options.deadlines.body));
    status = answer.status;
    reader.emplace(std::move(answer.body));
  } else {
    TRY_VOID(check_plain_path(path));
    // Content-Length is the byte count of body, which is appended unchanged right after the blank
    // line; exchange expects the complete request in one piece.
    std::string bytes = fmt::format(
        "POST {} HTTP/1.0\r\nHost: {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n",
        path, portal.authority, content_type, body.size());
    bytes.append(body);
    tovik::platform::Socket stream = TRY(connect(client, client.options.deadlines.plain_post_read));
    const Deadlines& d = client.options.deadlines;
    auto answer = TRY(exchange(std::move(stream), bytes, {d.answer_head, d.body}));
    status = answer.first;
    reader.emplace(std::move(answer.second));
  }
  // Drained for every status, because Refused::of needs the text. Up to 16385 bytes are read, one
  // over the limit, so that the size test below can notice an overlong answer.
  std::string answer = TRY(read_capped(*reader, max_post_answer_bytes + 1));
  // Closes the connection now, before the answer is judged.
  reader.reset();
  // Goes before the size test, so that an overlong refusal keeps its status and the start of its
  // text.
  if (status != 200) return tovik::fail(Refused::of(status, answer).error());
  if (answer.size() > max_post_answer_bytes)
    return tovik::fail("{} answered over {} bytes", path, max_post_answer_bytes);
  return answer;
}

}  // namespace tovik_update::http
