/*
 * Describes the state of a duel and of a trade as plain values with JSON keys. TradeStatus holds
 * two Offer records, one for each side, with a separate agreement flag for each. The types only
 * carry what was read: no rule here moves goods, clears a flag or ties a flag to an offer.
 */
#pragma once

// A duel and a trade between the character and one other player.

#include <cstdint>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "protocol/world/belongings.hpp"

namespace tovik_protocol::gameplay {

struct DuelStatus {
  std::string with;
  std::uint64_t foe = 0;
  bool fighting = false;
  std::uint16_t count_ticks = 0;
  // Nothing here stops offered and fighting from both being true.
  bool offered = false;

  bool operator==(const DuelStatus&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("DuelStatus", required("with", &DuelStatus::with),
                              required("foe", &DuelStatus::foe), required("fighting", &DuelStatus::fighting),
                              required("count_ticks", &DuelStatus::count_ticks),
                              required("offered", &DuelStatus::offered));
  }
};

// One side's offer; {} and [] are an offer of nothing.
struct Offer {
  // Unsigned 32-bit, narrower than the signed 64-bit coins of Progression, so a larger purse
  // doesn't fit into one offer.
  std::uint32_t coins = 0;
  std::vector<items::Gear> pieces;

  bool operator==(const Offer&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("Offer", defaulted("coins", &Offer::coins),
                              defaulted("pieces", &Offer::pieces));
  }
};

struct TradeStatus {
  std::string with;
  Offer mine;
  Offer theirs;
  // Both flags must be sent, so a missing one is an error and is not taken for a refusal.
  bool mine_ok = false;
  bool theirs_ok = false;
  // The only key of a trade that may be left out, reading then as 0.
  std::uint32_t revision = 0;

  bool operator==(const TradeStatus&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using T = TradeStatus;
    return tovik_json::record("TradeStatus", required("with", &T::with), required("mine", &T::mine),
                              required("theirs", &T::theirs), required("mine_ok", &T::mine_ok),
                              required("theirs_ok", &T::theirs_ok), defaulted("revision", &T::revision));
  }
};

}  // namespace tovik_protocol::gameplay
