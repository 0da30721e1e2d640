/*
 * Converts IP socket addresses between text and the system's sockaddr layout, and compares them.
 * All functions work on storage_, where is_ipv6() decides whether the bytes are read as
 * sockaddr_in6 or sockaddr_in. Ports are kept there in network byte order and swapped on the way
 * in and out.
 */
#include "transport/address.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace tovik_transport {

SocketAddress::SocketAddress(const sockaddr* address, socklen_t length) {
  // The smaller size wins, so a length beyond the storage can't write past it.
  std::memcpy(&storage_, address, std::min<std::size_t>(length, sizeof storage_));
}

tovik::Result<SocketAddress> SocketAddress::parse(std::string_view text) {
  std::string host;
  std::string_view port_text;
  // Brackets select IPv6. In "[::1]:443" the "]:" is at 4, so the host is the 3 characters from 1
  // and the port starts at 6.
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find("]:");
    if (close == std::string_view::npos) return tovik::fail("invalid socket address: {}", text);
    host = std::string(text.substr(1, close - 1));
    port_text = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return tovik::fail("invalid socket address: {}", text);
    host = std::string(text.substr(0, colon));
    port_text = text.substr(colon + 1);
  }
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The whole port text must be digits: "443x" stops early and fails, and "70000" parses but is
  // out of range.
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535 || port_text.empty()) {
    return tovik::fail("invalid socket address: {}", text);
  }
  SocketAddress out;
  // front() is valid here because an empty text has already failed for want of a colon. inet_pton
  // accepts numeric addresses only, so "::1:443" without brackets and host names are refused.
  if (text.front() != '[') {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage_);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) != 1)
      return tovik::fail("invalid socket address: {}", text);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(port));
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage_);
    if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) != 1) {
      return tovik::fail("invalid socket address: {}", text);
    }
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(port));
  }
  return out;
}

std::uint16_t SocketAddress::port() const {
  if (is_ipv6()) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
}

std::string SocketAddress::ip_text() const {
  // Large enough for either family, and zeroed so that a failed conversion gives an empty text.
  char text[INET6_ADDRSTRLEN] = {};
  if (is_ipv6()) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr, text, sizeof text);
  } else {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, text, sizeof text);
  }
  return text;
}

std::string SocketAddress::to_string() const {
  // The brackets let parse() read the result back.
  if (is_ipv6()) return fmt::format("[{}]:{}", ip_text(), port());
  return fmt::format("{}:{}", ip_text(), port());
}

bool operator==(const SocketAddress& a, const SocketAddress& b) {
  // The family comes first because the address bytes lie in different places in the two layouts.
  if (a.storage_.ss_family != b.storage_.ss_family || a.port() != b.port()) return false;
  if (a.is_ipv6()) {
    return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(&a.storage_)->sin6_addr,
                       &reinterpret_cast<const sockaddr_in6*>(&b.storage_)->sin6_addr, 16) == 0;
  }
  return reinterpret_cast<const sockaddr_in*>(&a.storage_)->sin_addr.s_addr ==
         reinterpret_cast<const sockaddr_in*>(&b.storage_)->sin_addr.s_addr;
}

}  // namespace tovik_transport
