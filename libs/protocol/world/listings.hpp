#pragma once

// The rows of the three lists a player can ask the realm for: the who list,
// the auction house and the crafting orders.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "json/record.hpp"
#include "protocol/world/belongings.hpp"

namespace tovik_protocol::gameplay {

struct WhoRow {
  std::string n;
  std::uint16_t l = 0;
  std::uint8_t c = 0;
  std::string a;
  std::optional<std::uint8_t> g;  // the dungeon a group is sought for; none when not looking

  bool operator==(const WhoRow&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("WhoRow", required("n", &WhoRow::n), required("l", &WhoRow::l),
                              required("c", &WhoRow::c), defaulted("a", &WhoRow::a),
                              defaulted("g", &WhoRow::g));
  }
};

struct AuctionRow {
  std::string id;
  std::string seller;
  std::optional<items::Gear> piece;
  std::optional<std::pair<std::uint16_t, std::uint32_t>> goods;
  std::int64_t bid = 0;
  std::int64_t next = 0;
  std::int64_t buyout = 0;
  bool mine_high = false;
  std::uint32_t minutes = 0;

  bool operator==(const AuctionRow&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using A = AuctionRow;
    return tovik_json::record("AuctionRow", required("id", &A::id), required("seller", &A::seller),
                              defaulted("piece", &A::piece), defaulted("goods", &A::goods),
                              required("bid", &A::bid), required("next", &A::next),
                              required("buyout", &A::buyout), required("mine_high", &A::mine_high),
                              required("minutes", &A::minutes));
  }
};

struct OrderRow {
  std::string id;
  std::uint8_t r = 0;   // the recipe
  std::string c;        // the customer
  std::string f;        // the crafter it is named for; empty when open to anyone
  std::int64_t m = 0;   // the cost
  std::uint8_t s = 0;   // the state
  std::uint32_t t = 0;  // the time left

  bool operator==(const OrderRow&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("OrderRow", required("id", &OrderRow::id), required("r", &OrderRow::r),
                              required("c", &OrderRow::c), defaulted("f", &OrderRow::f),
                              required("m", &OrderRow::m), defaulted("s", &OrderRow::s),
                              defaulted("t", &OrderRow::t));
  }
};

}  // namespace tovik_protocol::gameplay
