#pragma once

// The world records that account messages carry: the two searches that the
// launcher can write, and the records that answers bring back.

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "json/record.hpp"

namespace tovik_protocol::gameplay {

// A who-list search. A member at its empty value is left out of the written
// object, so an empty search is {}.
struct WhoQuery {
  std::string name;
  std::uint16_t min_level = 0;
  std::uint16_t max_level = 0;
  std::optional<std::uint8_t> class_;
  std::string area;
  std::optional<std::uint8_t> lfg;  // the dungeon a group is sought for

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("WhoQuery", defaulted("name", &WhoQuery::name).omitted_when_empty(),
                              defaulted("min_level", &WhoQuery::min_level).omitted_when_empty(),
                              defaulted("max_level", &WhoQuery::max_level).omitted_when_empty(),
                              optional("class", &WhoQuery::class_).omitted_when_empty(),
                              defaulted("area", &WhoQuery::area).omitted_when_empty(),
                              optional("lfg", &WhoQuery::lfg).omitted_when_empty());
  }
};

// An auction-house search; every member is always written, an absent kind or
// slot as null.
struct AuctionQuery {
  std::optional<std::uint8_t> kind;
  std::optional<std::uint8_t> slot;
  std::uint16_t min_level = 0;
  std::uint16_t max_level = 0;
  std::uint8_t min_quality = 0;
  bool mine = false;
  std::uint16_t page = 0;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record(
        "AuctionQuery", optional("kind", &AuctionQuery::kind), optional("slot", &AuctionQuery::slot),
        required("min_level", &AuctionQuery::min_level), required("max_level", &AuctionQuery::max_level),
        required("min_quality", &AuctionQuery::min_quality), required("mine", &AuctionQuery::mine),
        required("page", &AuctionQuery::page));
  }
};

void serialize(std::string& out, const WhoQuery& query);
void serialize(std::string& out, const AuctionQuery& query);

// The records below are read from answers that the launcher never acts on.
// Until their members are declared here, each keeps its subtree as it came,
// accepting what any named record accepts (an object or an array) and
// refusing anything else with its own type text; callers reach them only
// through tovik_json::read_into, which stays the same once they are spelled out.

// The world snapshot of the Gameplay and Status answers.
struct State {
  tovik_json::Value raw;
};
// The account profile of the Profile answer.
struct Profile {
  tovik_json::Value raw;
};
// One listing of the Auctions answer.
struct AuctionRow {
  tovik_json::Value raw;
};
// One row of the Who answer.
struct WhoRow {
  tovik_json::Value raw;
};
// One crafting order of the CraftOrders answer.
struct OrderRow {
  tovik_json::Value raw;
};
// The inspected player of the Inspected answer.
struct Inspected {
  tovik_json::Value raw;
};
// One character look of the Looks answer.
struct Looked {
  tovik_json::Value raw;
};

tovik::Status json_read(const tovik_json::Value& value, State& out);
tovik::Status json_read(const tovik_json::Value& value, Profile& out);
tovik::Status json_read(const tovik_json::Value& value, AuctionRow& out);
tovik::Status json_read(const tovik_json::Value& value, WhoRow& out);
tovik::Status json_read(const tovik_json::Value& value, OrderRow& out);
tovik::Status json_read(const tovik_json::Value& value, Inspected& out);
tovik::Status json_read(const tovik_json::Value& value, Looked& out);

}  // namespace tovik_protocol::gameplay
