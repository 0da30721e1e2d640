#pragma once

// Other characters as the player sees them: those nearby in the world
// snapshot, the looks of the Looks answer and the player of the Inspected
// answer. Nearby puts `class` before `id` and Looked puts `id` before
// `class`, so their array forms differ in their first two elements.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "protocol/customization.hpp"
#include "protocol/world/belongings.hpp"

namespace tovik_protocol::gameplay {

struct Nearby {
  std::uint8_t class_ = 0;
  std::uint64_t id = 0;
  std::string name;
  customization::Look look;
  std::uint8_t tg = 0;

  bool operator==(const Nearby&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("Nearby", required("class", &Nearby::class_), required("id", &Nearby::id),
                              required("name", &Nearby::name), defaulted("look", &Nearby::look),
                              defaulted("tg", &Nearby::tg));
  }
};

struct Looked {
  static constexpr std::size_t worn_count = 11;

  std::uint64_t id = 0;
  std::uint8_t class_ = 0;
  customization::Look look;
  std::array<std::uint16_t, worn_count> worn{};

  bool operator==(const Looked&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("Looked", required("id", &Looked::id), required("class", &Looked::class_),
                              defaulted("look", &Looked::look), defaulted("worn", &Looked::worn));
  }
};

struct Inspected {
  std::string name;
  std::uint16_t level = 0;
  std::uint8_t class_ = 0;
  std::uint8_t spec = 0;
  std::uint16_t talents = 0;
  std::vector<items::Gear> gear;

  bool operator==(const Inspected&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using I = Inspected;
    return tovik_json::record("Inspected", required("name", &I::name), required("level", &I::level),
                              required("class", &I::class_), required("spec", &I::spec),
                              required("talents", &I::talents), required("gear", &I::gear));
  }
};

}  // namespace tovik_protocol::gameplay
