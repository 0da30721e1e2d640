#include "client/sign_in_errors.hpp"

#include <fmt/format.h>

namespace {

// A text as a debug form shows it: quoted, with quotes, backslashes and
// control characters escaped so that the form stays on one line.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

namespace tovik_client::account {

tovik::Error error(CredentialsRejected payload) {
  return tovik::Error::with_payload(payload, "authentication rejected");
}

tovik::Error error(Refused payload) {
  std::string message = "refused: " + payload.reason;
  return tovik::Error::with_payload(std::move(payload), std::move(message));
}

tovik::Error error(Banned payload) {
  std::string message = fmt::format("banned ({}): {}", payload.until, payload.reason);
  return tovik::Error::with_payload(std::move(payload), std::move(message));
}

std::string debug(const CredentialsRejected&) { return "CredentialsRejected"; }

std::string debug(const Refused& payload) { return fmt::format("Refused({})", quoted(payload.reason)); }

std::string debug(const Banned& payload) {
  return fmt::format("Banned {{ until: {}, reason: {} }}", quoted(payload.until), quoted(payload.reason));
}

}  // namespace tovik_client::account

namespace tovik_client::realtime {

tovik::Error error(OutOfDate payload) {
  std::string message = payload.message;
  return tovik::Error::with_payload(std::move(payload), std::move(message));
}

std::string debug(const OutOfDate& payload) { return fmt::format("OutOfDate({})", quoted(payload.message)); }

}  // namespace tovik_client::realtime
