#pragma once

// The portal client. A portal address is "https://host[:port]" (libcurl,
// system trust only) or "http://host:port" (our own HTTP/1.0 over TCP, for a
// portal on the player's own machine). Every call opens its own connection;
// nothing is reused, retried or redirected, and every call blocks its thread
// until it ends or one of its deadlines passes.
//
// Deadlines, HTTPS: connect (TCP and TLS) 5 s; sending the request head 5 s
// and a POST body 20 s; the answer head 10 s after the request went out; the
// whole answer body 20 s, or 1800 s for a GET whose read timeout is over 5 s.
// Plain HTTP: connect 5 s; every write 5 s; every read the GET's read
// timeout, or 5 s for a POST.
//
// Errors: `Paused` and `Refused` travel as payloads (tovik::find_payload).
// A failure of the HTTPS transport before the answer head is "cannot reach
// <url>" over the transport's error; failures while reading a body are
// system I/O errors and never look like a clean end. A plain HTTP/1.0 body
// ends when the portal closes the connection; when the head announced a
// Content-Length, a close before that many bytes is such an error.
//
//   auto body = http::get(portal, "/win/latest.json");             // <= 16384 bytes
//   auto pack = http::get_limited(portal, "/packs/b1.json", 1 << 20);
//   auto reader = http::request(portal, "/files/" + sha, std::chrono::seconds(20));
//   std::array<std::uint8_t, 32768> buffer;
//   while (size_t n = TRY(reader->read(buffer))) { ... }            // 0: the body ended
//   if (tovik::find_payload<http::Paused>(error)) { ... }

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"

namespace tovik_update::http {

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
  // dropped, control characters made spaces, at most 160 characters kept,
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

// A connected TCP stream of the plain transport; closed when dropped.
class Stream {
 public:
  explicit Stream(int fd) : fd_(fd) {}
  Stream(Stream&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Stream& operator=(Stream&& other) noexcept;
  ~Stream();
  int fd() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// GET with the body streamed to the caller: a reader over the body of a 200
// answer. 503 fails with Paused, any other status with "portal said {}".
// Callers pass 5 s for documents and 20 s for store files.
tovik::Result<Reader> request(std::string_view portal, std::string_view path,
                              std::chrono::milliseconds read_timeout);

// GET of at most `limit` bytes of body into memory; a longer body fails with
// "{path} is over {limit} bytes", having read at most limit + 1 bytes.
tovik::Result<std::string> get_limited(std::string_view portal, std::string_view path, std::uint64_t limit);

// get_limited with 16384 bytes.
tovik::Result<std::string> get(std::string_view portal, std::string_view path);

// POST of at most 307200 bytes; the body of a 200 answer (at most 16384
// bytes); any other status, 503 included, fails with Refused.
tovik::Result<std::string> post(std::string_view portal, std::string_view path, std::string_view content_type,
                                std::string_view body);

// The full URL of an HTTPS portal and path; none when `portal` is not an
// HTTPS address.
std::optional<tovik::Result<std::string>> https_url(std::string_view portal, std::string_view path);

// The plain transport: a connection to "http://host:port" with the given
// read timeout and a write timeout of 5 s.
tovik::Result<Stream> connect(std::string_view portal, std::chrono::milliseconds read_timeout);

// Sends a complete plain request and reads the answer head; the reader
// starts at the first body byte. The stream is closed on failure.
tovik::Result<std::pair<std::uint16_t, Reader>> exchange(Stream stream, std::string_view bytes);

}  // namespace tovik_update::http
