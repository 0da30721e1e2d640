#pragma once

// The portal client. A portal address is "https://host[:port]" (libcurl) or
// "http://host:port" (our own HTTP/1.0 over TCP, for a portal on the
// player's own machine); it is parsed once into a Portal, and every call
// takes a Client: that portal and the caller's Options (deadlines, trust).
// Every call opens its own connection; nothing is reused, retried or
// redirected, and every call blocks its thread until it ends or one of its
// deadlines passes.
//
// Deadlines, both transports: connecting (TCP, and TLS) `connect_deadline`;
// the answer head `answer_head_deadline` after the request went out; the
// whole answer body `body_deadline`, or `long_body_deadline` for a GET whose
// read timeout is over `document_read_timeout`. HTTPS: sending the request
// head `send_head_deadline` and a POST body `send_body_deadline`. Plain HTTP
// besides: every write `plain_write_timeout`; every read the GET's read
// timeout, or `plain_post_read_timeout` for a POST. Tests pass shorter
// Deadlines; the program keeps the defaults.
//
// Trust: the system's certification authorities, unless the options name a
// file of authorities to trust instead (the testbed's, in tests).
//
// Errors: `Paused` and `Refused` travel as payloads (tovik::find_payload).
// A failure of the HTTPS transport before the answer head is "cannot reach
// <url>" over the transport's error; failures while reading a body are
// system I/O errors and never look like a clean end. A plain HTTP/1.0 body
// ends when the portal closes the connection; when the head announced a
// Content-Length, a close before that many bytes is such an error.
//
//   const http::Client client{TRY(http::Portal::parse(address))};
//   auto body = http::get(client, "/win/latest.json");             // <= max_get_bytes
//   auto pack = http::get_limited(client, "/packs/b1.json", 1 << 20);
//   auto reader = http::request(client, "/files/" + sha, std::chrono::seconds(20));
//   std::array<std::uint8_t, 32768> buffer;
//   while (size_t n = TRY(reader->read(buffer))) { ... }            // 0: the body ended
//   if (tovik::find_payload<http::Paused>(error)) { ... }
//
//   http::Client quick{portal, {.deadlines = {.connect = 300ms}, .trusted_ca_file = ca_pem_path}};

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "platform/socket.hpp"

namespace tovik_update::http {

inline constexpr std::chrono::milliseconds connect_deadline = std::chrono::seconds(5);
inline constexpr std::chrono::milliseconds send_head_deadline = std::chrono::seconds(5);
inline constexpr std::chrono::milliseconds send_body_deadline = std::chrono::seconds(20);
inline constexpr std::chrono::milliseconds answer_head_deadline = std::chrono::seconds(10);
inline constexpr std::chrono::milliseconds body_deadline = std::chrono::seconds(20);
inline constexpr std::chrono::milliseconds long_body_deadline = std::chrono::seconds(1800);
inline constexpr std::chrono::milliseconds plain_write_timeout = std::chrono::seconds(5);
inline constexpr std::chrono::milliseconds plain_post_read_timeout = std::chrono::seconds(5);
// The read timeout of a document GET; a GET with a longer one fetches a
// store file and gets the long body deadline over HTTPS.
inline constexpr std::chrono::milliseconds document_read_timeout = std::chrono::seconds(5);

inline constexpr std::uint16_t default_https_port = 443;

inline constexpr std::uint64_t max_get_bytes = 16384;
inline constexpr std::size_t max_post_bytes = 307200;
inline constexpr std::uint64_t max_post_answer_bytes = 16384;
inline constexpr std::size_t max_refusal_chars = 160;

struct Deadlines {
  std::chrono::milliseconds connect = connect_deadline;          // TCP (and TLS) set-up, both transports
  std::chrono::milliseconds send_head = send_head_deadline;      // HTTPS: the request head
  std::chrono::milliseconds send_body = send_body_deadline;      // HTTPS: a POST body
  std::chrono::milliseconds answer_head = answer_head_deadline;  // after the request went out
  std::chrono::milliseconds body = body_deadline;                // the whole answer body
  std::chrono::milliseconds long_body = long_body_deadline;      // a store file's whole body
  std::chrono::milliseconds plain_write = plain_write_timeout;   // plain: every write
  std::chrono::milliseconds plain_post_read =
      plain_post_read_timeout;  // plain: every read of a POST's answer
};

struct Options {
  Deadlines deadlines;
  // The path of a PEM file of the only certification authorities to trust;
  // none: the system's.
  std::optional<std::string> trusted_ca_file;
};

enum class Scheme { http, https };

// A portal address, read once. `authority` is "host[:port]" as written, with
// trailing '/' removed: it goes into the Host header and the HTTPS URL.
struct Portal {
  Scheme scheme = Scheme::https;
  std::string host;  // a name, or an IP address without brackets
  std::uint16_t port = 0;
  std::string authority;
  std::string text;  // the address as given, for messages

  // "the portal must be http://host:port or https://host" for any other
  // form; an HTTPS address with a path (or no host) fails with the HTTPS
  // form's message, a plain one without a port (or with a bad one) with the
  // socket address errors "invalid socket address" and "invalid port value".
  static tovik::Result<Portal> parse(std::string_view text);
};

// What every call takes: where to go and how.
struct Client {
  Portal portal;
  Options options = {};
};

// The portal answered a GET with 503: downloads are paused.
struct Paused {
  static constexpr std::string_view message = "the portal has paused downloads (503)";
  tovik::Error error() const;
  std::string debug() const { return "Paused"; }
};

// The portal answered a POST with another status than 200.
struct Refused {
  std::uint16_t status = 0;
  std::string answer;  // the cleaned start of the answer body; may be empty

  // Cleans `answer`: lossy UTF-8, invisible and direction characters
  // dropped, control characters made spaces, at most max_refusal_chars kept,
  // white space trimmed.
  static Refused of(std::uint16_t status, std::string_view answer);
  // "portal said {status}: {answer}", or "portal said {status}" without an answer.
  std::string message() const;
  tovik::Error error() const;
  std::string debug() const;
};

// An open answer body. read() fills the front of `buffer` and returns how
// many bytes it placed there; 0 means the body ended cleanly. A cut
// connection, a reset or a passed deadline is an error, never 0. Dropping
// the reader closes the connection.
class Reader {
 public:
  struct Source;
  explicit Reader(std::unique_ptr<Source> source);
  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

  tovik::Result<std::size_t> read(std::span<std::uint8_t> buffer);

 private:
  std::unique_ptr<Source> source_;
};

// GET with the body streamed to the caller: a reader over the body of a 200
// answer. 503 fails with Paused, any other status with "portal said {}".
// Callers pass document_read_timeout for documents and a longer timeout for
// store files (store_file_read_timeout of the download).
tovik::Result<Reader> request(const Client& client, std::string_view path,
                              std::chrono::milliseconds read_timeout);

// GET of at most `limit` bytes of body into memory; a longer body fails with
// "{path} is over {limit} bytes", having read at most limit + 1 bytes.
tovik::Result<std::string> get_limited(const Client& client, std::string_view path, std::uint64_t limit);

// get_limited with max_get_bytes.
tovik::Result<std::string> get(const Client& client, std::string_view path);

// POST of at most max_post_bytes; the body of a 200 answer (at most
// max_post_answer_bytes); any other status, 503 included, fails with Refused.
tovik::Result<std::string> post(const Client& client, std::string_view path, std::string_view content_type,
                                std::string_view body);

// The full URL of an HTTPS portal and path, or the address error when the
// path is not absolute.
tovik::Result<std::string> https_url(const Portal& portal, std::string_view path);

// The plain transport: a connection to a plain portal with the given read
// timeout and the options' write timeout.
tovik::Result<tovik::platform::Socket> connect(const Client& client, std::chrono::milliseconds read_timeout);

// How long a plain answer may take in all, besides the socket's own read
// timeout: the head from the moment the request went out, the body from the
// end of the head.
struct AnswerDeadlines {
  std::chrono::milliseconds head = answer_head_deadline;
  std::chrono::milliseconds body = body_deadline;
};

// Sends a complete plain request and reads the answer head; the reader
// starts at the first body byte. The connection is closed on failure; a
// passed deadline is a timed-out read.
tovik::Result<std::pair<std::uint16_t, Reader>> exchange(tovik::platform::Socket stream,
                                                         std::string_view bytes,
                                                         AnswerDeadlines deadlines = {});

}  // namespace tovik_update::http
