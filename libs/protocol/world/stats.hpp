/*
 * Carries the character sheet as read, with no check of one number against another. Stats wraps a
 * Sheet, which holds one Weapon for the main hand and may hold a second for the off hand. Each
 * type lists its JSON keys in json() and compares by value.
 */
#pragma once

// The numbers of the player's character sheet.

#include <array>
#include <cstdint>
#include <optional>

#include "json/record.hpp"

namespace tovik_protocol::stats {

// One weapon line. A min above max is carried as sent.
struct Weapon {
  std::uint16_t min = 0;
  std::uint16_t max = 0;
  // Sixteen bits reach 65535 ms, so a weapon slower than about 65.5 seconds would not fit.
  std::uint16_t speed_ms = 0;
  std::uint8_t kind = 0;

  bool operator==(const Weapon&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    // All four keys are required, so an existing weapon can't be sent in part.
    return tovik_json::record("Weapon", required("min", &Weapon::min), required("max", &Weapon::max),
                              required("speed_ms", &Weapon::speed_ms), required("kind", &Weapon::kind));
  }
};

struct Sheet {
  std::uint16_t level = 0;
  std::uint8_t primary = 0;
  std::uint16_t strength = 0;
  std::uint16_t agility = 0;
  std::uint16_t intellect = 0;
  std::uint16_t stamina = 0;
  // Unsigned like the other ratings, so a negative total can't be held.
  std::uint16_t crit = 0;
  std::uint16_t haste = 0;
  std::uint16_t mastery = 0;
  std::uint16_t versatility = 0;
  std::uint16_t armor = 0;
  Weapon main;
  // Needs its element in the array form, null standing for no off-hand.
  std::optional<Weapon> off;
  bool shield = false;
  // Two zeros when the key is left out.
  std::array<std::uint8_t, 2> procs{};

  bool operator==(const Sheet&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    // main must be there, while off may be empty; a character without an off-hand weapon is
    // therefore not sent as a weapon of zeros.
    return tovik_json::record("Sheet", required("level", &Sheet::level), required("primary", &Sheet::primary),
                              required("strength", &Sheet::strength), required("agility", &Sheet::agility),
                              required("intellect", &Sheet::intellect), required("stamina", &Sheet::stamina),
                              required("crit", &Sheet::crit), required("haste", &Sheet::haste),
                              required("mastery", &Sheet::mastery),
                              required("versatility", &Sheet::versatility), required("armor", &Sheet::armor),
                              required("main", &Sheet::main), optional("off", &Sheet::off),
                              required("shield", &Sheet::shield), defaulted("procs", &Sheet::procs));
  }
};

}  // namespace tovik_protocol::stats

namespace tovik_protocol::gameplay {

struct Stats {
  // Sent separately from sheet.level; nothing here makes the two equal.
  std::uint16_t level = 0;
  stats::Sheet sheet;

  bool operator==(const Stats&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("Stats", required("level", &Stats::level), required("sheet", &Stats::sheet));
  }
};

}  // namespace tovik_protocol::gameplay
