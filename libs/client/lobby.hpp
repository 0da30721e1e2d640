#pragma once

// Why a sign-in or an account request failed, in the player's words: every
// failure of an account session maps to one text of the "client.lobby"
// texts.

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tovik_client::lobby {

// The text for a refusal reason sent by the realm server ("name_taken");
// reasons are compared byte for byte, and an unknown one (the empty one
// included) gives the general sign-in failure. Borrowed from the text table,
// which lives as long as the program.
std::string_view refusal_words(std::string_view reason);

// Whether anything in the chain says the realm could not be reached: a QUIC
// connection or connect failure, a failed stream write or exact read, an
// elapsed deadline, or a system I/O error.
bool is_unreachable(const tovik::Error& error);

// The player's text for the failure of opening or using an account session.
std::string sign_in_failure(const tovik::Error& error);

// "Can't reach the server..."
std::string_view unreachable_server();

}  // namespace tovik_client::lobby
