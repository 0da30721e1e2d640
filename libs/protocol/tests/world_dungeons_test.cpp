/*
 * Feeds JSON texts to the readers of DungeonStatus and Hazard and pairs each with the value or the
 * error text it should give. Both types can be written as an object, where keys come in any order,
 * or as an array, where position picks the member. The pairs go to check_cases as tables, so the
 * wording of the messages is pinned along with the values.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/world/dungeons.hpp"
#include "world_cases.hpp"

namespace tovik_protocol_test {
namespace {

using tovik_protocol::dungeons::DungeonStatus;
using tovik_protocol::dungeons::Hazard;

// Holds the five leading members without braces, and neither call nor cleared. Since cleared is
// required, a case has to add it through run_with unless it wants the missing-field error.
const std::string run_members =
    R"("dungeon":2,"difficulty":1,"bosses_down":0,"bosses":3,"elapsed_ticks":1200)";

std::string run_with(const std::string& extra) { return "{" + run_members + "," + extra + "}"; }

TEST(DungeonStatus, CallNeedsItsElementInTheArrayForm) {
  const DungeonStatus base{2, 1, 0, 3, 1200, std::nullopt, false};
  // An object may leave call out, but an array cannot, because the required cleared comes after
  // it. Five elements therefore report length 6: call is passed over and the number is the
  // position of cleared. An array that is too long gets another text, which names only the count
  // allowed.
  check_cases<DungeonStatus>({
      {run_with(R"("cleared":false)"), base},
      {run_with(R"("cleared":false,"call":null)"), base},
      {run_with(R"("call":"Run!","cleared":true)"), DungeonStatus{2, 1, 0, 3, 1200, "Run!", true}},
      {"[2,1,0,3,1200,null,false]", base},
      {R"([255,255,255,255,4294967295,"",true])", DungeonStatus{255, 255, 255, 255, 4294967295u, "", true}},
      {"{" + run_members + "}", "missing field `cleared`"},
      {R"({"cleared":true})", "missing field `dungeon`"},
      {R"({"dungeon":1,"bosses_down":0,"bosses":3,"elapsed_ticks":1,"cleared":true})",
       "missing field `difficulty`"},
      {"[2,1,0,3,1200,null]", "invalid length 6, expected struct DungeonStatus with 7 elements"},
      {"[2,1,0,3,1200]", "invalid length 6, expected struct DungeonStatus with 7 elements"},
      {"[2,1,0,3]", "invalid length 4, expected struct DungeonStatus with 7 elements"},
      {"[2,1,0,3,1200,null,false,0]", "invalid length 8, expected 7 elements in sequence"},
      {run_with(R"("cleared":false,"elapsed_ticks":1)"), "duplicate field `elapsed_ticks`"},
      {"[2,1,0,3,4294967296,null,false]", "invalid value: integer `4294967296`, expected u32"},
      {"[2,1,0,3,-1,null,false]", "invalid value: integer `-1`, expected u32"},
      {"[2,1,0,256,1,null,false]", "invalid value: integer `256`, expected u8"},
      {"[2,1,0,3,1,5,false]", "invalid type: integer `5`, expected a string"},
      {"[2,1,0,3,1,null,0]", "invalid type: integer `0`, expected a boolean"},
      {"[null,1,0,3,1,null,false]", "invalid type: null, expected u8"},
      {"null", "invalid type: null, expected struct DungeonStatus"},
  });
}

TEST(Hazard, Reads) {
  // No member here has a default. When several keys are absent, the error names the first in
  // declaration order: x_mm, z_mm and ticks alone give radius_mm, although kind is absent too.
  check_cases<Hazard>({
      {"[1000,-2500,3000,40,2]", Hazard{1000, -2500, 3000, 40, 2}},
      {R"({"kind":2,"ticks":40,"radius_mm":-3000,"z_mm":0,"x_mm":-1})", Hazard{-1, 0, -3000, 40, 2}},
      {"[1000,-2500,3000,40]", "invalid length 4, expected struct Hazard with 5 elements"},
      {"[1000,-2500,3000,40,2,0]", "invalid length 6, expected 5 elements in sequence"},
      {R"({"x_mm":1,"z_mm":1,"radius_mm":1,"ticks":1})", "missing field `kind`"},
      {R"({"x_mm":1,"z_mm":1,"ticks":1})", "missing field `radius_mm`"},
      {"[1,2,3,65536,2]", "invalid value: integer `65536`, expected u16"},
      {"[1,2,3,4,256]", "invalid value: integer `256`, expected u8"},
      {R"(["1",2,3,4,5])", "invalid type: string \"1\", expected i32"},
      {"{}", "missing field `x_mm`"},
      {"[]", "invalid length 0, expected struct Hazard with 5 elements"},
      {"2", "invalid type: integer `2`, expected struct Hazard"},
  });
}

}  // namespace
}  // namespace tovik_protocol_test
