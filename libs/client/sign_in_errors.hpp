#pragma once

// The refusals of a sign-in that callers branch on: the payloads of the
// error chain that an account session's opening returns. None of them has a
// cause; find them with tovik::find_payload.

#include <string>

#include "base/error.hpp"

namespace tovik_client::account {

// The server did not accept the account name and password (or token).
struct CredentialsRejected {};

// The server refused the sign-in for a reason of its own ("terms_required").
struct Refused {
  std::string reason;
};

// The account is banned; `until` is the server's own text ("permanent" or a
// date).
struct Banned {
  std::string until;
  std::string reason;
};

// "authentication rejected"
tovik::Error error(CredentialsRejected payload);
// "refused: {reason}"
tovik::Error error(Refused payload);
// "banned ({until}): {reason}"
tovik::Error error(Banned payload);

// Debug forms for diagnostics: the type's name and its members in order,
// texts quoted ("Banned { until: \"permanent\", reason: \"cheating\" }").
std::string debug(const CredentialsRejected& payload);
std::string debug(const Refused& payload);
std::string debug(const Banned& payload);

}  // namespace tovik_client::account

namespace tovik_client::realtime {

// The server does not accept this client's protocol version or build.
struct OutOfDate {
  std::string message;
};

// The message itself.
tovik::Error error(OutOfDate payload);
std::string debug(const OutOfDate& payload);

}  // namespace tovik_client::realtime
