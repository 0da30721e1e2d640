/*
 * Carries the state of the player's character outside ordinary play and the timed prompts around
 * it, as independent records that the JSON layer reads through their `json()` tables. Only
 * ReadyCheck nests another record, ReadyAnswer. The times are plain counts that nothing here
 * advances: two records count in ticks and LayerCall in seconds, so the values must not be mixed.
 */
#pragma once

// The life of the player's character and the calls around it: ghost state,
// resurrection offers, ready checks, the sky and layer moves.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace tovik_protocol::gameplay {

struct Life {
  bool ghost = false;
  // Needs its element in the array form, null standing for none.
  std::optional<std::array<std::int32_t, 2>> corpse;

  bool operator==(const Life&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    // `optional` is stricter than the `defaulted` used for `weather` in Sky: [true, null] reads as
    // a ghost without a corpse, while [true] is an element short.
    return tovik_json::record("Life", required("ghost", &Life::ghost), optional("corpse", &Life::corpse));
  }
};

struct ResurrectionOffer {
  std::string from;
  std::uint16_t ticks_left = 0;

  bool operator==(const ResurrectionOffer&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("ResurrectionOffer", required("from", &ResurrectionOffer::from),
                              required("ticks_left", &ResurrectionOffer::ticks_left));
  }
};

struct ReadyAnswer {
  std::uint64_t id = 0;
  std::uint8_t answer = 0;

  bool operator==(const ReadyAnswer&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("ReadyAnswer", required("id", &ReadyAnswer::id),
                              required("answer", &ReadyAnswer::answer));
  }
};

struct ReadyCheck {
  std::uint64_t leader = 0;
  std::uint16_t ticks_left = 0;
  // Required even when nobody has answered, in which case it is an empty list. Order counts in
  // comparison, so the same answers listed differently make two checks unequal.
  std::vector<ReadyAnswer> answers;

  bool operator==(const ReadyCheck&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("ReadyCheck", required("leader", &ReadyCheck::leader),
                              required("ticks_left", &ReadyCheck::ticks_left),
                              required("answers", &ReadyCheck::answers));
  }
};

// Both members are defaulted, so an empty object is a valid Sky with a shift of 0 and no weather.
struct Sky {
  std::uint32_t shift = 0;
  // None and an empty string are different values, and they compare unequal.
  std::optional<std::string> weather;

  bool operator==(const Sky&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("Sky", defaulted("shift", &Sky::shift), defaulted("weather", &Sky::weather));
  }
};

struct LayerCall {
  std::string zone;
  std::uint32_t seconds = 0;
  std::uint8_t reason = 0;

  bool operator==(const LayerCall&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("LayerCall", required("zone", &LayerCall::zone),
                              required("seconds", &LayerCall::seconds),
                              required("reason", &LayerCall::reason));
  }
};

}  // namespace tovik_protocol::gameplay
