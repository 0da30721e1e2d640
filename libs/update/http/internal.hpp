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
