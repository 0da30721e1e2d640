#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace tovik_protocol::customization {

// A character's appearance. Every member has a default, so {} and [] read as
// the default look; the customization is left out of the written form when
// it is empty.
struct Look {
  std::uint8_t race = 0;
  std::uint8_t body = 0;
  std::vector<std::uint8_t> customization;

  bool operator==(const Look&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("Look", defaulted("race", &Look::race), defaulted("body", &Look::body),
                              defaulted("customization", &Look::customization).omitted_when_empty());
  }
};

void serialize(std::string& out, const Look& look);

}  // namespace tovik_protocol::customization
