#pragma once

// The join ticket on its own, so that code which only carries one to the
// game client does not compile the whole account stream with its world
// records.

#include <string>

#include "json/record.hpp"

namespace tovik_protocol::account {

// What the game client reads from its standard input to enter the world.
struct JoinTicket {
  std::string token;
  std::string character_id;  // empty: the client lets the player choose

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("JoinTicket", required("token", &JoinTicket::token),
                              required("character_id", &JoinTicket::character_id));
  }
};

void serialize(std::string& out, const JoinTicket& ticket);

}  // namespace tovik_protocol::account
