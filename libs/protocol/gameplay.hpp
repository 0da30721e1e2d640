#pragma once

// The world records that account messages carry: the two searches that the
// launcher can write here, and (through the headers below) the records that
// answers bring back.

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.hpp"
#include "protocol/world/listings.hpp"
#include "protocol/world/nearby.hpp"
#include "protocol/world/profile.hpp"
#include "protocol/world/state.hpp"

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

}  // namespace tovik_protocol::gameplay
