#pragma once

// The smallest valid world snapshot, in both forms, and the record it reads
// as; the snapshot tests and the whole-answer tests build on it.

#include <string>
#include <vector>

#include "protocol/world/state.hpp"
#include "world_cases.hpp"

namespace tovik_protocol_test {

// The nested records the snapshot requires, each in its smallest form.
inline constexpr const char* minimal_stats =
    R"({"level":1,"sheet":[1,0,0,0,0,0,0,0,0,0,0,[1,2,1000,0],null,false]})";
inline constexpr const char* minimal_abilities = "[0,0,0,null,null,false,0,0,0,0,0,0,0,[0,0,0,0]]";
inline constexpr const char* minimal_progression = "[0,0,0,[0,0,0],0,null,{},0,0,0,0]";
inline constexpr const char* minimal_life = R"({"ghost":false})";

// The twenty required members, in declaration order.
inline Members required_state_members() {
  return {{"combat_events", "[]"},
          {"nearby", "[]"},
          {"quests", "[]"},
          {"party", "[]"},
          {"chat", "[]"},
          {"effects", "[]"},
          {"health", "1"},
          {"stats", minimal_stats},
          {"quest_stage", "0"},
          {"quest_progress", "0"},
          {"blade_owned", "false"},
          {"blade_equipped", "false"},
          {"experience", "0"},
          {"tokens", "0"},
          {"cooldown_ticks", "0"},
          {"abilities", minimal_abilities},
          {"progression", minimal_progression},
          {"life", minimal_life},
          {"enemies", "[]"},
          {"loot", "[]"}};
}

inline std::string minimal_state_object() { return object(required_state_members()); }

// The 41 elements of the shortest array form, in declaration order.
inline std::vector<std::string> minimal_state_elements() {
  return {"0",
          "null",
          "null",
          "[]",
          "null",
          "[]",
          "[]",
          "0",
          "[]",
          "\"\"",
          "false",
          "\"\"",
          "\"\"",
          "null",
          "null",
          "null",
          "null",
          "null",
          "null",
          "null",
          "null",
          "null",
          "[]",
          "[]",
          "null",
          "[]",
          "[]",
          "1",
          minimal_stats,
          "0",
          "0",
          "false",
          "false",
          "0",
          "0",
          "0",
          minimal_abilities,
          minimal_progression,
          minimal_life,
          "[]",
          "[]"};
}

inline std::string joined(const std::vector<std::string>& elements) {
  std::string out = "[";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += ',';
    out += elements[i];
  }
  return out + "]";
}

// What the smallest snapshot reads as.
inline tovik_protocol::gameplay::State minimal_state() {
  tovik_protocol::gameplay::State s;
  s.health = 1;
  s.stats.level = 1;
  s.stats.sheet.level = 1;
  s.stats.sheet.main = {1, 2, 1000, 0};
  return s;
}

}  // namespace tovik_protocol_test
