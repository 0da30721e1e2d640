#pragma once

// The dungeon run the player's character is in, and the hazards around it.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.hpp"

namespace tovik_protocol::dungeons {

struct DungeonStatus {
  std::uint8_t dungeon = 0;
  std::uint8_t difficulty = 0;
  std::uint8_t bosses_down = 0;
  std::uint8_t bosses = 0;
  std::uint32_t elapsed_ticks = 0;
  // An array that stops before it leaves it none, and is then refused for
  // the missing `cleared`.
  std::optional<std::string> call;
  bool cleared = false;

  bool operator==(const DungeonStatus&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using D = DungeonStatus;
    return tovik_json::record("DungeonStatus", required("dungeon", &D::dungeon),
                              required("difficulty", &D::difficulty),
                              required("bosses_down", &D::bosses_down), required("bosses", &D::bosses),
                              required("elapsed_ticks", &D::elapsed_ticks), defaulted("call", &D::call),
                              required("cleared", &D::cleared));
  }
};

struct Hazard {
  std::int32_t x_mm = 0;
  std::int32_t z_mm = 0;
  std::int32_t radius_mm = 0;
  std::uint16_t ticks = 0;
  std::uint8_t kind = 0;

  bool operator==(const Hazard&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("Hazard", required("x_mm", &Hazard::x_mm), required("z_mm", &Hazard::z_mm),
                              required("radius_mm", &Hazard::radius_mm), required("ticks", &Hazard::ticks),
                              required("kind", &Hazard::kind));
  }
};

}  // namespace tovik_protocol::dungeons
