/*
 * Describes creatures and what their defeats leave as plain value types, and hands the JSON layer
 * one member table per type through `json()`. The order of that table is also the element order of
 * the array form, so it is part of the protocol and here matches the declaration order. Required
 * members have to be sent, while defaulted ones may be left out. Enemy takes the element types of
 * two of its lists from the effects and kits headers, so a change to those records changes what an
 * Enemy accepts.
 */
#pragma once

// The creatures around the player's character and what their defeats leave.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "protocol/world/effects.hpp"
#include "protocol/world/kits.hpp"

namespace tovik_protocol::gameplay {

// Health is 16 bits wide here and 32 bits in NpcHealth.
struct Enemy {
  std::uint64_t id = 0;
  std::uint16_t health = 0;
  std::uint16_t max_health = 0;
  std::int32_t x_mm = 0;
  std::int32_t z_mm = 0;
  std::uint64_t respawn_ticks = 0;
  std::uint64_t cast_ticks = 0;
  std::uint8_t attack_kind = 0;
  // Elements go through `effects::json_read`, which refuses a dispel class above 4: [3, 40] and
  // [3, 40, 4] are read, [3, 40, 5] is not.
  std::vector<effects::Effect> effects;
  std::uint64_t target = 0;
  std::uint8_t threat = 0;
  std::vector<std::uint8_t> pt;
  // None differs from a present {0, 0}, so test the optional and not the numbers.
  std::optional<std::array<std::int32_t, 2>> aim;
  std::vector<kits::Mark> marks;
  std::uint8_t sp = 0;
  bool hv = false;

  bool operator==(const Enemy&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using E = Enemy;
    // The nine required members come first, so an array may stop after `effects`. A member
    // inserted earlier would shift the elements behind it.
    return tovik_json::record(
        "Enemy", required("id", &E::id), required("health", &E::health),
        required("max_health", &E::max_health), required("x_mm", &E::x_mm), required("z_mm", &E::z_mm),
        required("respawn_ticks", &E::respawn_ticks), required("cast_ticks", &E::cast_ticks),
        required("attack_kind", &E::attack_kind), required("effects", &E::effects),
        defaulted("target", &E::target), defaulted("threat", &E::threat), defaulted("pt", &E::pt),
        defaulted("aim", &E::aim), defaulted("marks", &E::marks), defaulted("sp", &E::sp),
        defaulted("hv", &E::hv));
  }
};

// A health of 70000 fits here but not in Enemy, so copying from this record into that one can
// narrow the value.
struct NpcHealth {
  std::uint64_t id = 0;
  std::uint32_t health = 0;
  std::uint32_t max_health = 0;

  bool operator==(const NpcHealth&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("NpcHealth", required("id", &NpcHealth::id),
                              required("health", &NpcHealth::health),
                              required("max_health", &NpcHealth::max_health));
  }
};

struct Skinnable {
  std::string defeat_id;
  std::int32_t x_mm = 0;
  std::int32_t z_mm = 0;
  std::uint16_t k = 0;
  std::uint8_t l = 0;
  bool u = false;

  bool operator==(const Skinnable&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("Skinnable", required("defeat_id", &Skinnable::defeat_id),
                              required("x_mm", &Skinnable::x_mm), required("z_mm", &Skinnable::z_mm),
                              defaulted("k", &Skinnable::k), defaulted("l", &Skinnable::l),
                              defaulted("u", &Skinnable::u));
  }
};

// `parts` leads here while Skinnable opens with `defeat_id`, so the array forms of the two are not
// interchangeable.
struct Loot {
  std::uint8_t parts = 0;
  std::string defeat_id;
  std::int32_t x_mm = 0;
  std::int32_t z_mm = 0;
  std::uint16_t k = 0;
  std::uint8_t l = 0;

  bool operator==(const Loot&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("Loot", required("parts", &Loot::parts),
                              required("defeat_id", &Loot::defeat_id), required("x_mm", &Loot::x_mm),
                              required("z_mm", &Loot::z_mm), defaulted("k", &Loot::k),
                              defaulted("l", &Loot::l));
  }
};

}  // namespace tovik_protocol::gameplay
