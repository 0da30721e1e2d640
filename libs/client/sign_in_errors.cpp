/*
 * Builds errors that carry a typed refusal together with a readable message, and the debug forms
 * of the same payloads. Callers branch on the payload and its fields; the message is only its
 * wording.
 */
#include "client/sign_in_errors.hpp"

#include <fmt/format.h>

#include "json/value.hpp"

namespace tovik_client::account {

tovik::Error error(CredentialsRejected payload) {
  return tovik::Error::with_payload(payload, "authentication rejected");
}

tovik::Error error(Refused payload) {
  // Built before the payload is moved away, because it reads the reason. An empty reason gives
  // "refused: ".
  std::string message = "refused: " + payload.reason;
  return tovik::Error::with_payload(std::move(payload), std::move(message));
}

tovik::Error error(Banned payload) {
  std::string message = fmt::format("banned ({}): {}", payload.until, payload.reason);
  return tovik::Error::with_payload(std::move(payload), std::move(message));
}

std::string debug(const CredentialsRejected&) { return "CredentialsRejected"; }

std::string debug(const Refused& payload) {
  return fmt::format("Refused({})", tovik_json::quote(payload.reason));
}

std::string debug(const Banned& payload) {
  // Doubled braces print as single ones, and quote keeps an empty or odd text visible.
  return fmt::format("Banned {{ until: {}, reason: {} }}", tovik_json::quote(payload.until),
                     tovik_json::quote(payload.reason));
}

}  // namespace tovik_client::account

namespace tovik_client::realtime {

tovik::Error error(OutOfDate payload) {
  // A copy, so that the payload keeps its own message when it moves into the error.
  std::string message = payload.message;
  return tovik::Error::with_payload(std::move(payload), std::move(message));
}

std::string debug(const OutOfDate& payload) {
  return fmt::format("OutOfDate({})", tovik_json::quote(payload.message));
}

}  // namespace tovik_client::realtime
