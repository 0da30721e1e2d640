/*
 * Holds what a character has earned and owns as plain values, and gives the JSON layer, through
 * json(), the key of each value and whether it must be present. Coins, cloth, rations, ranks,
 * race, chain, spec and satchels must be sent. The other keys may be left out, and the initializer
 * written beside the member is then the value read, so changing an initializer changes what a
 * short snapshot means.
 */
#pragma once

// What the character of a world snapshot has built up and owns.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "json/record.hpp"
#include "protocol/customization.hpp"
#include "protocol/world/belongings.hpp"

namespace tovik_protocol::gameplay {

// The defaults that are not zero: what the realm means when it leaves them out.
constexpr std::uint8_t default_pack_size = 16;
constexpr std::uint16_t default_arena_rating = 1500;
// The highest value the type holds, so a class_spec of 0 stays different from one that was left
// out.
constexpr std::uint8_t default_class_spec = 255;

struct Progression {
  std::int64_t coins = 0;
  std::int64_t cloth = 0;
  std::int64_t rations = 0;
  std::array<std::uint8_t, 3> ranks{};
  std::uint64_t mounts = 0;
  // Empty and 0 are different states here, which a plain number could not express.
  std::optional<std::uint8_t> inn;
  customization::Look look;
  std::uint8_t race = 0;
  std::uint8_t chain = 0;
  std::uint8_t spec = 0;
  std::uint8_t satchels = 0;
  std::uint8_t blade_quality = 0;
  std::vector<items::Gear> gear;
  std::vector<items::Gear> pack;
  std::uint8_t pack_size = default_pack_size;
  // Only carried here: nothing in this struct ties the flag to pack or fills pack from an earlier
  // snapshot. The same goes for bank_same and buyback_same.
  bool pack_same = false;
  std::optional<bank::Bank> bank;
  bool bank_same = false;
  std::vector<Sold> buyback;
  bool buyback_same = false;
  std::uint16_t arena_rating = default_arena_rating;
  std::vector<professions::Skill> professions;
  std::array<std::uint64_t, 2> recipes{};
  std::vector<Goods> goods;
  std::int64_t rested = 0;
  std::uint16_t talents = 0;
  // The underscore is there because class is a C++ keyword; the key is plain "class".
  std::uint8_t class_ = 0;
  std::uint8_t class_spec = default_class_spec;
  std::vector<std::uint16_t> hotbar;

  bool operator==(const Progression&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using P = Progression;
    // A member added above needs an entry here too, or it takes part in == but is not read.
    return tovik_json::record(
        "Progression", required("coins", &P::coins), required("cloth", &P::cloth),
        required("rations", &P::rations), required("ranks", &P::ranks), defaulted("mounts", &P::mounts),
        defaulted("inn", &P::inn), defaulted("look", &P::look), required("race", &P::race),
        required("chain", &P::chain), required("spec", &P::spec), required("satchels", &P::satchels),
        defaulted("blade_quality", &P::blade_quality), defaulted("gear", &P::gear),
        defaulted("pack", &P::pack), defaulted("pack_size", &P::pack_size),
        defaulted("pack_same", &P::pack_same), defaulted("bank", &P::bank),
        defaulted("bank_same", &P::bank_same), defaulted("buyback", &P::buyback),
        defaulted("buyback_same", &P::buyback_same), defaulted("arena_rating", &P::arena_rating),
        defaulted("professions", &P::professions), defaulted("recipes", &P::recipes),
        defaulted("goods", &P::goods), defaulted("rested", &P::rested), defaulted("talents", &P::talents),
        defaulted("class", &P::class_), defaulted("class_spec", &P::class_spec),
        defaulted("hotbar", &P::hotbar));
  }
};

}  // namespace tovik_protocol::gameplay
