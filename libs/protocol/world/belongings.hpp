#pragma once

// The smallest pieces of a character's belongings: gear, goods, profession
// skills, buy-back entries and the bank. The array records carry values the
// realm gives no names to here, so their members are named by position.

#include <cstdint>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "json/record.hpp"

namespace tovik_protocol::items {

struct Gear {
  std::uint8_t v1 = 0;
  std::uint16_t v2 = 0;
  std::uint8_t v3 = 0;
  std::uint8_t v4 = 0;
  std::uint8_t v5 = 0;
  std::int16_t v6 = 0;

  bool operator==(const Gear&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::tuple_record("Gear", required("v1", &Gear::v1), required("v2", &Gear::v2),
                                    required("v3", &Gear::v3), required("v4", &Gear::v4),
                                    required("v5", &Gear::v5), required("v6", &Gear::v6));
  }
};

}  // namespace tovik_protocol::items

namespace tovik_protocol::professions {

struct Skill {
  std::uint8_t v1 = 0;
  std::uint16_t v2 = 0;
  std::uint8_t v3 = 0;

  bool operator==(const Skill&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::tuple_record("Skill", required("v1", &Skill::v1), required("v2", &Skill::v2),
                                    required("v3", &Skill::v3));
  }
};

}  // namespace tovik_protocol::professions

namespace tovik_protocol::gameplay {

struct Goods {
  std::uint16_t v1 = 0;
  std::int64_t v2 = 0;

  bool operator==(const Goods&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::tuple_record("Goods", required("v1", &Goods::v1), required("v2", &Goods::v2));
  }
};

// The two things a buy-back entry can hold, each with the number the realm
// sends beside it. Declared outside Sold so that they are complete, and so
// default-constructible, where Sold's variant needs them.
struct SoldPiece {
  items::Gear gear;
  std::int64_t amount = 0;

  bool operator==(const SoldPiece&) const = default;
};
struct SoldGoods {
  Goods goods;
  std::int64_t amount = 0;

  bool operator==(const SoldGoods&) const = default;
};

// One entry of the buy-back list: {"Piece":[gear, n]} or {"Goods":[goods, n]}.
struct Sold {
  using Piece = SoldPiece;
  using Goods = SoldGoods;

  std::variant<Piece, Goods> entry;

  bool operator==(const Sold&) const = default;
};

tovik::Status json_read(const tovik_json::Value& value, Sold& out);

}  // namespace tovik_protocol::gameplay

namespace tovik_protocol::bank {

struct Bank {
  std::vector<items::Gear> gear;
  std::vector<gameplay::Goods> goods;

  bool operator==(const Bank&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("Bank", defaulted("gear", &Bank::gear), defaulted("goods", &Bank::goods));
  }
};

}  // namespace tovik_protocol::bank
