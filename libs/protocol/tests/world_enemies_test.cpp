/*
 * Checks the readers of four records: Enemy, NpcHealth, Skinnable and Loot. Each has required
 * members first and, except for NpcHealth, a tail of members with defaults, so an array may stop
 * anywhere after the required part. The Enemy cases start from one base value and its matching
 * JSON, and edited derives the variants, so that a case shows just what differs. Errors inside
 * nested lists come out as the error of the whole record.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/world/enemies.hpp"
#include "world_cases.hpp"

namespace tovik_protocol_test {
namespace {

using namespace tovik_protocol::gameplay;

// The shortest array an Enemy accepts: eight numbers and the effects list. The other seven of its
// 16 elements then take their defaults.
const std::string enemy_nine = R"(1,100,200,-5,7,0,0,2,[])";
// Leaves effects out on purpose. That member is required, so each case built with enemy_with has
// to supply it, and the bare text serves as the missing-field case.
const std::string enemy_members =
    R"("id":1,"health":100,"max_health":200,"x_mm":-5,"z_mm":7,"respawn_ticks":0,"cast_ticks":0,"attack_kind":2)";

// Must stay in step with enemy_nine and enemy_members. Members not set here keep their defaults,
// which is also what the reader should leave for absent ones.
Enemy base_enemy() {
  Enemy e;
  e.id = 1;
  e.health = 100;
  e.max_health = 200;
  e.x_mm = -5;
  e.z_mm = 7;
  e.attack_kind = 2;
  return e;
}

std::string enemy_with(const std::string& extra) { return "{" + enemy_members + "," + extra + "}"; }

TEST(Enemy, Reads) {
  const Enemy base = base_enemy();
  // Gives every defaulted member a value other than its default, so an element read into the wrong
  // place or dropped shows up. The first effect has dispel 0 because its JSON, [3,120], has no
  // third element.
  const Enemy full = edited(base, [](Enemy& e) {
    e.respawn_ticks = 3;
    e.cast_ticks = 4;
    e.effects = {{3, 120, 0}, {1, 2, 4}};
    e.target = 9;
    e.threat = 255;
    e.pt = {1, 2};
    e.aim = std::array<std::int32_t, 2>{1500, -20};
    e.marks = {{1, 2, 3}};
    e.sp = 4;
    e.hv = true;
  });
  // Unknown keys are skipped with their whole nested value, as with K here. A null is accepted for
  // aim, which is optional, but refused for target, which merely has a default. The fixed pair in
  // aim has two length errors: one element is short of an array of length 2, while three break the
  // limit of 2 elements in sequence.
  check_cases<Enemy>({
      {"[" + enemy_nine + "]", base},
      {enemy_with(R"("effects":[])"), base},
      {enemy_with(R"("effects":[],"aim":null,"K":{"deep":[1]})"), base},
      {R"([1,100,200,-5,7,3,4,2,[[3,120],[1,2,4]],9,255,[1,2],[1500,-20],[[1,2,3]],4,true])", full},
      {enemy_with(R"("effects":[],"aim":[1500,-20])"),
       edited(base,
              [](Enemy& e) {
                e.aim = std::array<std::int32_t, 2>{1500, -20};
              })},
      {"[1,100,200,-5,7,0,0,2]", "invalid length 8, expected struct Enemy with 16 elements"},
      {"[]", "invalid length 0, expected struct Enemy with 16 elements"},
      {R"([1,100,200,-5,7,3,4,2,[],9,255,[1,2],null,[],4,true,0])",
       "invalid length 17, expected 16 elements in sequence"},
      {"{" + enemy_members + "}", "missing field `effects`"},
      {R"({"health":1,"max_health":1,"x_mm":1,"z_mm":1,"respawn_ticks":1,"cast_ticks":1,"attack_kind":1})",
       "missing field `id`"},
      {enemy_with(R"("effects":[],"aim":[1500])"), "invalid length 1, expected an array of length 2"},
      {enemy_with(R"("effects":[],"aim":[1,2,3])"), "invalid length 3, expected 2 elements in sequence"},
      {enemy_with(R"("effects":[],"target":null)"), "invalid type: null, expected u64"},
      {enemy_with(R"("effects":[],"hv":1)"), "invalid type: integer `1`, expected a boolean"},
      {R"([1,70000,200,-5,7,0,0,2,[]])", "invalid value: integer `70000`, expected u16"},
      {enemy_with(R"("effects":null)"), "invalid type: null, expected a sequence"},
      {enemy_with(R"("effects":[[3,120,7]])"), "unknown dispel class"},
      {enemy_with(R"("effects":[],"marks":[[1,2]])"),
       "invalid length 2, expected tuple struct Mark with 3 elements"},
      {enemy_with(R"("effects":[],"pt":[256])"), "invalid value: integer `256`, expected u8"},
      {enemy_with(R"("effects":[],"effects":[])"), "duplicate field `effects`"},
      {R"([-1,100,200,-5,7,0,0,2,[]])", "invalid value: integer `-1`, expected u64"},
      {"\"wolf\"", "invalid type: string \"wolf\", expected struct Enemy"},
  });
}

TEST(NpcHealth, Reads) {
  // Health is 32 bits wide here, so 70000 is read, whereas the same number is refused as the u16
  // health of an Enemy. A repeated id is reported as a duplicate even though other required keys
  // are absent.
  check_cases<NpcHealth>({
      {"[1,70000,4294967295]", NpcHealth{1, 70000, 4294967295u}},
      {R"({"max_health":3,"health":2,"id":1})", NpcHealth{1, 2, 3}},
      {"[1,2]", "invalid length 2, expected struct NpcHealth with 3 elements"},
      {"[1,2,3,4]", "invalid length 4, expected 3 elements in sequence"},
      {R"({"health":1,"max_health":1})", "missing field `id`"},
      {R"({"id":1,"max_health":1})", "missing field `health`"},
      {"[1,4294967296,1]", "invalid value: integer `4294967296`, expected u32"},
      {"{\"id\":1,\"id\":2}", "duplicate field `id`"},
      {"false", "invalid type: boolean `false`, expected struct NpcHealth"},
  });
}

TEST(Skinnable, Reads) {
  // Three elements are enough, and the last three fall back to 0, 0 and false. Leaving out a flag
  // is fine, but writing 1 for true is an error.
  check_cases<Skinnable>({
      {R"(["d1",1,-2])", Skinnable{"d1", 1, -2, 0, 0, false}},
      {R"(["d1",1,-2,65535,255,true])", Skinnable{"d1", 1, -2, 65535, 255, true}},
      // One-letter keys match exactly: K and U are other keys, skipped.
      {R"({"defeat_id":"d","x_mm":1,"z_mm":2,"K":5,"U":true})", Skinnable{"d", 1, 2, 0, 0, false}},
      {R"({"u":true,"defeat_id":"d","x_mm":1,"z_mm":2,"k":5,"l":6})", Skinnable{"d", 1, 2, 5, 6, true}},
      {R"(["d1",1])", "invalid length 2, expected struct Skinnable with 6 elements"},
      {R"(["d1",1,2,0,0,false,0])", "invalid length 7, expected 6 elements in sequence"},
      {R"({"x_mm":1,"z_mm":2})", "missing field `defeat_id`"},
      {R"({"defeat_id":5,"x_mm":1,"z_mm":2})", "invalid type: integer `5`, expected a string"},
      {R"({"defeat_id":"d","x_mm":1,"z_mm":2,"u":1})", "invalid type: integer `1`, expected a boolean"},
      {"[]", "invalid length 0, expected struct Skinnable with 6 elements"},
  });
}

TEST(Loot, Reads) {
  // The order differs from Skinnable: parts comes before defeat_id, so an empty object names parts
  // as missing. Four elements are required and two have defaults.
  check_cases<Loot>({
      {R"([2,"d1",1,-2])", Loot{2, "d1", 1, -2, 0, 0}},
      {R"([2,"d1",1,-2,7,8])", Loot{2, "d1", 1, -2, 7, 8}},
      {R"({"parts":2,"defeat_id":"d","x_mm":1,"z_mm":2,"l":3})", Loot{2, "d", 1, 2, 0, 3}},
      {R"([2,"d1",1])", "invalid length 3, expected struct Loot with 6 elements"},
      {R"([2,"d1",1,2,0,0,0])", "invalid length 7, expected 6 elements in sequence"},
      {R"({"parts":2,"defeat_id":7,"x_mm":1,"z_mm":2})", "invalid type: integer `7`, expected a string"},
      {R"([256,"d",1,2])", "invalid value: integer `256`, expected u8"},
      {R"({"defeat_id":"d","x_mm":1,"z_mm":1})", "missing field `parts`"},
      {R"({"parts":1,"defeat_id":"d","x_mm":1})", "missing field `z_mm`"},
      {"{}", "missing field `parts`"},
  });
}

}  // namespace
}  // namespace tovik_protocol_test
