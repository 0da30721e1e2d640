// The parts of socket addresses that are the same on every system.

#include "platform/socket.hpp"

#include <algorithm>
#include <charconv>

namespace tovik::platform {

Result<SocketAddress> SocketAddress::parse(std::string_view text) {
  std::string_view host;
  std::string_view port_text;
  const bool bracketed = !text.empty() && text.front() == '[';
  if (bracketed) {
    const auto close = text.find("]:");
    if (close == std::string_view::npos) return fail("invalid socket address: {}", text);
    host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return fail("invalid socket address: {}", text);
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
  }
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535 || port_text.empty()) {
    return fail("invalid socket address: {}", text);
  }
  // The brackets say which family the IP must be of.
  std::optional<SocketAddress> out = of_ip(host, static_cast<std::uint16_t>(port));
  if (!out || out->is_ipv6() != bracketed) return fail("invalid socket address: {}", text);
  return *out;
}

std::string SocketAddress::to_string() const {
  if (is_ipv6()) return fmt::format("[{}]:{}", ip_text(), port());
  return fmt::format("{}:{}", ip_text(), port());
}

bool operator==(const SocketAddress& a, const SocketAddress& b) {
  if (a.is_ipv6() != b.is_ipv6() || a.port() != b.port()) return false;
  const auto x = a.ip_bytes();
  const auto y = b.ip_bytes();
  return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

}  // namespace tovik::platform
