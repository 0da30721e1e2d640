#pragma once

// The account profile: the social record, faction standings, flights, the
// explored map of one world and a zone to preload.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "protocol/world/social.hpp"

namespace tovik_protocol::explore {

struct Explored {
  std::string world;
  std::string cells;  // opaque: carried exactly as read

  bool operator==(const Explored&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("Explored", required("world", &Explored::world),
                              required("cells", &Explored::cells));
  }
};

}  // namespace tovik_protocol::explore

namespace tovik_protocol::gameplay {

struct Standing {
  std::uint8_t faction = 0;
  std::int32_t value = 0;

  bool operator==(const Standing&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::tuple_record("Standing", required("faction", &Standing::faction),
                                    required("value", &Standing::value));
  }
};

struct FlightOffer {
  std::string node;  // comes before the name in the array form
  std::string name;
  std::uint32_t fare = 0;
  std::uint8_t hops = 0;

  bool operator==(const FlightOffer&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("FlightOffer", required("node", &FlightOffer::node),
                              required("name", &FlightOffer::name), required("fare", &FlightOffer::fare),
                              required("hops", &FlightOffer::hops));
  }
};

// The one record of the profile that refuses keys it does not name.
struct Preload {
  std::string zone;
  std::string digest;

  bool operator==(const Preload&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("Preload", required("zone", &Preload::zone),
                              required("digest", &Preload::digest))
        .closed();
  }
};

struct Profile {
  std::optional<Social> social;
  std::vector<Standing> reputation;
  std::vector<FlightOffer> flights;
  std::optional<explore::Explored> explored;
  std::optional<Preload> preload;

  bool operator==(const Profile&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using P = Profile;
    return tovik_json::record("Profile", defaulted("social", &P::social),
                              defaulted("reputation", &P::reputation), defaulted("flights", &P::flights),
                              defaulted("explored", &P::explored), defaulted("preload", &P::preload));
  }
};

}  // namespace tovik_protocol::gameplay
