#pragma once

// An IP socket address (IPv4 or IPv6 and a port).

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tovik_transport {

class SocketAddress {
 public:
  SocketAddress() = default;
  // From a system address of family AF_INET or AF_INET6.
  SocketAddress(const sockaddr* address, socklen_t length);

  // "1.2.3.4:5" or "[::1]:5"; numeric only, no name lookup.
  static tovik::Result<SocketAddress> parse(std::string_view text);

  bool is_ipv6() const { return storage_.ss_family == AF_INET6; }
  std::uint16_t port() const;
  // The IP alone: dotted decimal, or the short IPv6 form without brackets.
  std::string ip_text() const;
  // "1.2.3.4:5" or "[::1]:5".
  std::string to_string() const;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage_); }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage_); }
  socklen_t length() const { return is_ipv6() ? sizeof(sockaddr_in6) : sizeof(sockaddr_in); }

  friend bool operator==(const SocketAddress& a, const SocketAddress& b);

 private:
  sockaddr_storage storage_{};
};

}  // namespace tovik_transport
