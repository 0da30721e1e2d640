#pragma once

// What the socket addresses shared by every system (socket.cpp) ask of the
// system's own socket.cpp.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovik::platform::system {

// sockaddr_in and sockaddr_in6 are laid out alike on every system: the
// family in two bytes of the host's order, the port in network order, then
// the IPv4 address, or four bytes of flow label and the IPv6 address. Each
// system's socket.cpp checks this against its own headers.
inline constexpr std::size_t port_offset = 2;
inline constexpr std::size_t ipv4_offset = 4;
inline constexpr std::size_t ipv6_offset = 8;
inline constexpr std::size_t ipv4_address_bytes = 16;
inline constexpr std::size_t ipv6_address_bytes = 28;

// Whether the system's sockaddr_in `In` and sockaddr_in6 `In6` are laid out
// as above.
template <class In, class In6>
constexpr bool laid_out_alike() {
  return sizeof(In{}.sin_family) == 2 && offsetof(In, sin_family) == 0 && sizeof(In6{}.sin6_family) == 2 &&
         offsetof(In6, sin6_family) == 0 && offsetof(In, sin_port) == port_offset &&
         offsetof(In6, sin6_port) == port_offset && offsetof(In, sin_addr) == ipv4_offset &&
         offsetof(In6, sin6_addr) == ipv6_offset && sizeof(In) == ipv4_address_bytes &&
         sizeof(In6) == ipv6_address_bytes;
}

// The system's numbers for the two families.
extern const std::uint16_t ipv4_family;
extern const std::uint16_t ipv6_family;

// Puts the 4 or 16 bytes of the numeric IP `text` of `family` at `ip`;
// false, with nothing written, when `text` is no such IP.
bool ip_of_text(std::uint16_t family, const std::string& text, void* ip);

// The IP at `ip` of `family` as text: dotted decimal, or the short IPv6 form.
std::string text_of_ip(std::uint16_t family, const void* ip);

}  // namespace tovik::platform::system
