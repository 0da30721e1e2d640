#pragma once

// Shared between the two transports of the portal client; not for callers.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "update/http/http.hpp"

namespace tovik_update::http {

struct Reader::Source {
  virtual ~Source() = default;
  virtual tovik::Result<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
};

// The whole-body limit of a GET: documents get `body`, store files (a read
// timeout over document_read_timeout) `long_body`.
std::chrono::milliseconds get_body_deadline(const Deadlines& deadlines,
                                            std::chrono::milliseconds read_timeout);

// "5 s", or "300 ms" for a duration of no whole seconds.
std::string duration_text(std::chrono::milliseconds d);

// The messages of a passed whole-answer deadline, the same for both transports.
std::string head_too_late(std::chrono::milliseconds deadline);
std::string body_too_late(std::chrono::milliseconds deadline);

// An HTTPS exchange whose answer head has arrived.
struct HttpsAnswer {
  std::uint16_t status = 0;
  Reader body;
};

// GET when `post` is false. Errors before the head are "cannot reach {url}"
// over the transport's error.
tovik::Result<HttpsAnswer> https_exchange(const Options& options, const std::string& url, bool post,
                                          std::string_view content_type, std::string_view body,
                                          std::chrono::milliseconds body_limit);

}  // namespace tovik_update::http
