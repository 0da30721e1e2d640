// The parts of socket addresses that are the same on every system.

#include "platform/socket.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/socket_system.hpp"

namespace tovik::platform {

SocketAddress::SocketAddress(const sockaddr* address, std::size_t length) {
  // The copy stops at the size of the storage, so a larger `length` cannot write past it.
  std::memcpy(storage_, address, std::min(length, sizeof storage_));
}

std::optional<SocketAddress> SocketAddress::of_ip(std::string_view ip, std::uint16_t port) {
  const std::string text(ip);
  for (const auto& [family, at] : {std::pair{system::ipv4_family, system::ipv4_offset},
                                   std::pair{system::ipv6_family, system::ipv6_offset}}) {
    // Each family is tried in a fresh address, so a failed IPv4 attempt leaves no bytes in an IPv6
    // result.
    SocketAddress out;
    if (!system::ip_of_text(family, text, out.storage_ + at)) continue;
    std::memcpy(out.storage_, &family, sizeof family);
    // The port is stored high byte first, whatever the machine's own order: 8080 is 0x1F90 and
    // becomes 0x1F, 0x90.
    out.storage_[system::port_offset] = static_cast<unsigned char>(port >> 8);
    out.storage_[system::port_offset + 1] = static_cast<unsigned char>(port & 0xff);
    return out;
  }
  return std::nullopt;
}

bool SocketAddress::is_ipv6() const {
  std::uint16_t family = 0;
  std::memcpy(&family, storage_, sizeof family);
  return family == system::ipv6_family;
}

std::size_t SocketAddress::length() const {
  // Every family other than IPv6 is measured as IPv4; ip_bytes() makes the same choice.
  return is_ipv6() ? system::ipv6_address_bytes : system::ipv4_address_bytes;
}

std::uint16_t SocketAddress::port() const {
  return static_cast<std::uint16_t>(storage_[system::port_offset] << 8 | storage_[system::port_offset + 1]);
}

std::span<const std::uint8_t> SocketAddress::ip_bytes() const {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(storage_);
  if (is_ipv6()) return std::span(bytes + system::ipv6_offset, 16);
  return std::span(bytes + system::ipv4_offset, 4);
}

std::string SocketAddress::ip_text() const {
  std::uint16_t family = 0;
  std::memcpy(&family, storage_, sizeof family);
  return system::text_of_ip(family, ip_bytes().data());
}

Result<SocketAddress> SocketAddress::parse(std::string_view text) {
  std::string_view host;
  std::string_view port_text;
  const bool bracketed = !text.empty() && text.front() == '[';
  if (bracketed) {
    // For "[::1]:80" the match is at index 4, so the host is "::1" and the port text "80".
    const auto close = text.find("]:");
    if (close == std::string_view::npos) return fail("invalid socket address: {}", text);
    host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
  } else {
    // The last colon splits "::1:80" into "::1" and "80". That host is valid IPv6, so only the
    // bracket check at the end refuses it.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return fail("invalid socket address: {}", text);
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
  }
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // Comparing `end` refuses trailing text such as "80x". The range is checked before the cast
  // below, which would turn 65536 into 0.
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
  // Families must match before the IP bytes are compared, as their lengths differ. Other stored
  // fields, such as an IPv6 scope, do not count.
  if (a.is_ipv6() != b.is_ipv6() || a.port() != b.port()) return false;
  const auto x = a.ip_bytes();
  const auto y = b.ip_bytes();
  return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

}  // namespace tovik::platform
