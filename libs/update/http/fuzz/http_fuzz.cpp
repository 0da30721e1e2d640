// libFuzzer target: what a plain HTTP/1.0 portal answers, and the portal
// address a launcher folder names. The answer is served over a local socket
// pair to the real exchange; an answer it accepts must hand the caller the
// body exactly as sent after the head, never more, never a cut body as a
// clean end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/test_support/fuzz.hpp"
#include "platform/socket.hpp"
#include "update/http/http.hpp"

namespace {

using tovik::test_support::require;

namespace http = tovik_update::http;

// What a socket pair holds without a reader; larger answers are cut here so
// that serving them never blocks.
constexpr std::size_t max_answer_bytes = 65536;

// Where the body starts: after the first line that is empty, counting the
// status line as never empty. None when the head never ends.
std::optional<std::size_t> body_start(std::string_view answer) {
  std::size_t at = 0;
  for (bool first = true;; first = false) {
    const std::size_t lf = answer.find('\n', at);
    if (lf == std::string_view::npos) return std::nullopt;
    const std::string_view line = answer.substr(at, lf + 1 - at);
    at = lf + 1;
    if (!first && (line == "\n" || line == "\r\n")) return at;
  }
}

void check_exchange(std::string_view answer) {
  auto ends = tovik::platform::stream_pair();
  if (!ends) std::abort();
  auto& [portal, launcher] = *ends;
  for (auto rest = std::span(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size());
       !rest.empty();) {
    const auto sent = tovik::platform::send_some(portal, rest);
    if (!sent || !*sent) std::abort();
    rest = rest.subspan(**sent);
  }
  if (!tovik::platform::shutdown_send(portal)) std::abort();

  auto exchanged = http::exchange(std::move(launcher), "");
  if (!exchanged) return;
  const std::optional<std::size_t> start = body_start(answer);
  require(start.has_value());
  auto& [status, reader] = *exchanged;
  std::string body;
  std::array<std::uint8_t, 4096> buffer;
  while (true) {
    const auto n = reader.read(buffer);
    if (!n) return;
    if (*n == 0) break;
    require(*n <= buffer.size());
    body.append(reinterpret_cast<const char*>(buffer.data()), *n);
    require(body.size() <= answer.size());
  }
  require(body == answer.substr(*start));

  const http::Refused refused = http::Refused::of(status, body);
  require(refused.status == status && refused.answer.size() <= 4 * http::max_refusal_chars);
}

void check_portal(std::string_view text) {
  const auto portal = http::Portal::parse(text);
  if (!portal) return;
  require(!portal->host.empty());
  require(!portal->authority.ends_with('/'));
  const auto again = http::Portal::parse(portal->text);
  require(again.has_value() && again->host == portal->host && again->port == portal->port &&
          again->authority == portal->authority);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_exchange(bytes.substr(0, max_answer_bytes));
  check_portal(bytes);
  return 0;
}
