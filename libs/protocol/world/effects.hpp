#pragma once

// Effects on characters and creatures, and the two progress sets that the
// world snapshot sends as hexadecimal text. All three are read by hand: the
// effect has a short form and a checked dispel class, the sets a digit layout
// of their own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/error.hpp"
#include "json/value.hpp"

namespace tovik_protocol::gameplay {

namespace effects {

// The highest dispel class the realm defines.
constexpr std::uint8_t max_dispel_class = 4;

// One effect: [kind, remaining] or [kind, remaining, dispel]; never an object.
struct Effect {
  std::uint8_t kind = 0;
  std::uint16_t remaining = 0;
  std::uint8_t dispel = 0;

  bool operator==(const Effect&) const = default;
};

tovik::Status json_read(const tovik_json::Value& value, Effect& out);

}  // namespace effects

// The done quests, 4096 bits in 64 words. Digit i of the text fills bits 4i to
// 4i+3, so the text reads lowest bits first, not as one hexadecimal number.
struct QuestsDone {
  static constexpr std::size_t word_count = 64;

  std::array<std::uint64_t, word_count> words{};

  static tovik::Result<QuestsDone> from_hex(std::string_view text);
  bool operator==(const QuestsDone&) const = default;
};

// A set of 256 flags, laid out like QuestsDone.
struct StoryFlags {
  static constexpr std::size_t word_count = 4;

  std::array<std::uint64_t, word_count> words{};

  static tovik::Result<StoryFlags> from_hex(std::string_view text);
  bool operator==(const StoryFlags&) const = default;
};

tovik::Status json_read(const tovik_json::Value& value, QuestsDone& out);
tovik::Status json_read(const tovik_json::Value& value, StoryFlags& out);

}  // namespace tovik_protocol::gameplay
