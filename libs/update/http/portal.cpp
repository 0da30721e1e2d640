/*
 * Turns the text of a portal address into a Portal and builds request URLs for the HTTPS case.
 * Portal::parse picks the scheme by its prefix and strips trailing slashes, then leaves an
 * authority with a port to split_host_port, which both schemes share. Plain http must name its
 * port, while https may fall back to a default. https_url joins the stored authority, not host and
 * port, to the path, so the URL keeps the port and brackets as they were written.
 */
#include "update/http/http.hpp"

#include <cerrno>

#include "base/decimal.hpp"

namespace tovik_update::http {
namespace {

constexpr std::string_view https_form = "the portal must be https://host[:port] and the path absolute";

tovik::Error address_error(std::string message) { return tovik::Error::io(EINVAL, std::move(message)); }

// "host:port" as a socket address reads it: an IPv4 address, a bracketed
// IPv6 address or a name, then the port after the last ':'.
tovik::Status split_host_port(std::string_view authority, Portal& portal) {
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    // A port separator must follow the bracket: "[::1]" has its ']' at 4 and size 5, so it is
    // refused here, while "[::1]:8080" gives host "::1" and port "8080".
    if (close == std::string_view::npos || authority.size() <= close + 1 || authority[close + 1] != ':') {
      return tovik::fail(address_error("invalid socket address"));
    }
    portal.host = authority.substr(1, close - 1);
    port = authority.substr(close + 2);
  } else {
    const std::size_t colon = authority.rfind(':');
    if (colon == std::string_view::npos) return tovik::fail(address_error("invalid socket address"));
    portal.host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  // Nothing to connect to: refused here rather than left to the resolver.
  if (portal.host.empty()) return tovik::fail(address_error("invalid socket address"));
  // Five digits at most: a port written with more is refused even when its
  // value would fit.
  const auto value = port.size() <= 5 ? tovik::parse_decimal<std::uint16_t>(port) : std::nullopt;
  if (!value) return tovik::fail(address_error("invalid port value"));
  portal.port = *value;
  return {};
}

}  // namespace

tovik::Result<Portal> Portal::parse(std::string_view text) {
  constexpr std::string_view https = "https://";
  constexpr std::string_view plain = "http://";
  Portal portal;
  portal.text = text;
  std::string_view authority;
  if (text.starts_with(https)) {
    portal.scheme = Scheme::https;
    authority = text.substr(https.size());
  } else if (text.starts_with(plain)) {
    portal.scheme = Scheme::http;
    authority = text.substr(plain.size());
  } else {
    return tovik::fail("the portal must be http://host:port or https://host");
  }
  while (authority.ends_with('/')) authority.remove_suffix(1);
  portal.authority = authority;
  if (portal.scheme == Scheme::http) {
    TRY_VOID(split_host_port(authority, portal));
    return portal;
  }
  if (authority.empty() || authority.find('/') != std::string_view::npos)
    return tovik::fail(tovik::Error(std::string(https_form)));
  // True when no port is written: "[::1]" or "host". The colons inside brackets are not port
  // separators, so a bracketed address is judged by its last character instead.
  if (authority.starts_with('[') ? authority.ends_with(']') : authority.find(':') == std::string_view::npos) {
    portal.host = authority.starts_with('[') ? authority.substr(1, authority.size() - 2) : authority;
    if (portal.host.empty()) return tovik::fail(tovik::Error(std::string(https_form)));
    portal.port = default_https_port;
    return portal;
  }
  // The detailed error is dropped, so a malformed https address gets the same message whichever
  // check refuses it.
  if (!split_host_port(authority, portal)) return tovik::fail(tovik::Error(std::string(https_form)));
  return portal;
}

tovik::Result<std::string> https_url(const Portal& portal, std::string_view path) {
  if (path.empty() || path.front() != '/') return tovik::fail(tovik::Error(std::string(https_form)));
  return fmt::format("https://{}{}", portal.authority, path);
}

}  // namespace tovik_update::http
