/*
 * Turns the error chain of a failed sign-in or account request into one text for the player.
 * sign_in_failure looks for typed payloads first, then for the kinds of a transport failure, and
 * ends with a general text; for a refusal it hands the server's reason to refusal_words, which
 * looks up the text key. Nothing here keeps state: the reasons and kinds are constants, and the
 * words come from the language table.
 */
#include "client/lobby.hpp"

#include <array>
#include <utility>

#include "client/sign_in_errors.hpp"
#include "lang/format.hpp"
#include "lang/table.hpp"

namespace tovik_client::lobby {
namespace {

// The size is written out, so a new row needs it raised as well: a row too many does not compile,
// while a size too large leaves empty pairs at the end, and an empty reason would then match one
// of them instead of reaching the general text.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> refusals{{
    {"name_taken", "client.lobby.that_name_is_taken"},
    {"server_busy", "client.lobby.the_server_is_busy_try"},
    {"signup_limit", "client.lobby.too_many_accounts_were_made"},
    {"signups_busy", "client.lobby.too_many_accounts_are_being"},
    {"reset_invalid", "client.lobby.that_reset_code_is_not"},
    {"terms_required", "client.lobby.terms_required"},
    {"signups_closed", "client.lobby.sign_up_is_closed_for"},
    {"username_taken", "client.lobby.that_account_name_is_taken"},
    {"rename_required", "client.lobby.this_character_must_be_given"},
    {"username_invalid", "client.lobby.use_3_to_32_letters"},
    {"password_invalid", "client.lobby.use_a_password_of_at"},
    {"name_not_allowed", "client.lobby.that_name_is_not_allowed"},
    {"account_in_world", "client.lobby.leave_the_world_with_every"},
    {"too_many_attempts", "client.lobby.too_many_attempts_from_this"},
    {"sign_in_throttled", "client.lobby.too_many_wrong_passwords_for"},
    {"server_restarting", "client.lobby.the_server_is_restarting_try"},
    {"confirmation_wrong", "client.lobby.the_password_or_the_typed"},
}};

constexpr std::array<tovik::Kind, 6> unreachable_kinds{
    tovik::Kind::quic_connection,   tovik::Kind::quic_connect,     tovik::Kind::stream_write,
    tovik::Kind::stream_read_exact, tovik::Kind::deadline_elapsed, tovik::Kind::system_io,
};

}  // namespace

std::string_view refusal_words(std::string_view reason) {
  for (const auto& [known, key] : refusals) {
    if (reason == known) return tovik_lang::text(key);
  }
  return tovik_lang::text("client.lobby.sign_in_failed");
}

bool is_unreachable(const tovik::Error& error) {
  for (const tovik::Kind kind : unreachable_kinds) {
    if (tovik::find_kind(error, kind) != nullptr) return true;
  }
  return false;
}

std::string sign_in_failure(const tovik::Error& error) {
  // Payloads are tested before the transport kinds, so a server's refusal keeps its own words even
  // if the chain also holds a kind from the unreachable list.
  if (const auto* banned = tovik::find_payload<account::Banned>(error)) {
    // Only the exact text "permanent" selects the first wording; other values go into the second
    // one as they are.
    if (banned->until == "permanent") {
      return tovik_lang::format("client.lobby.banned_for_good", {{"reason", banned->reason}});
    }
    return tovik_lang::format("client.lobby.banned_until",
                              {{"until", banned->until}, {"reason", banned->reason}});
  }
  if (const auto* refused = tovik::find_payload<account::Refused>(error)) {
    return std::string(refusal_words(refused->reason));
  }
  if (tovik::find_payload<realtime::OutOfDate>(error)) {
    return std::string(tovik_lang::text("client.lobby.out_of_date"));
  }
  if (tovik::find_payload<account::CredentialsRejected>(error)) {
    return std::string(tovik_lang::text("client.lobby.wrong_credentials"));
  }
  if (is_unreachable(error)) return std::string(unreachable_server());
  // Failures with neither a payload nor a listed kind end here, such as a session token of the
  // wrong length.
  return std::string(tovik_lang::text("client.lobby.sign_in_failed"));
}

std::string_view unreachable_server() { return tovik_lang::text("client.lobby.unreachable_server"); }

}  // namespace tovik_client::lobby
