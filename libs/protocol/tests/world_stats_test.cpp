/*
 * Checks the reading of Weapon, Sheet and Stats, which nest in that order: a Stats holds a Sheet,
 * and a Sheet holds weapons. The sheet texts share one set of twelve values, written once as named
 * members and once as array elements, and base_sheet() is the value both must give. Tests add the
 * remaining members to these texts, so the shared strings and base_sheet() have to be changed
 * together.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/world/stats.hpp"
#include "world_cases.hpp"

namespace tovik_protocol_test {
namespace {

using tovik_protocol::gameplay::Stats;
using tovik_protocol::stats::Sheet;
using tovik_protocol::stats::Weapon;

// Holds neither braces nor a trailing comma, so that callers can close the object or go on with
// more members. `off`, `shield` and `procs` are left out for the tests to supply.
const std::string sheet_members =
    R"("level":60,"primary":1,"strength":2,"agility":3,"intellect":4,"stamina":5,"crit":6,"haste":7,)"
    R"("mastery":8,"versatility":9,"armor":10,"main":[12,20,2600,1])";
// The same values by position. `main` is the twelfth element, so whatever a test appends starts at
// `off`, then `shield`, then `procs`.
const std::string sheet_first_twelve = "60,1,2,3,4,5,6,7,8,9,10,[12,20,2600,1]";

// The last three values are what the reader must give when `off` and `procs` are absent and
// `shield` is false. Distinct numbers from 2 to 10 expose two stats that were swapped.
Sheet base_sheet() {
  return Sheet{.level = 60,
               .primary = 1,
               .strength = 2,
               .agility = 3,
               .intellect = 4,
               .stamina = 5,
               .crit = 6,
               .haste = 7,
               .mastery = 8,
               .versatility = 9,
               .armor = 10,
               .main = {12, 20, 2600, 1},
               .off = std::nullopt,
               .shield = false,
               .procs = {0, 0}};
}

// The comma is put in here, so `extra` must be one or more complete members without a comma at
// either end.
std::string sheet_with(const std::string& extra) { return "{" + sheet_members + "," + extra + "}"; }

// The order of keys is free in the object form. The two damage ends are not compared with each
// other: [20,12,1000,0] reads with `min` 20 above `max` 12, so code using a Weapon cannot rely on
// their order.
TEST(Weapon, Reads) {
  check_cases<Weapon>({
      {"[12,20,2600,1]", Weapon{12, 20, 2600, 1}},
      {R"({"kind":1,"speed_ms":65535,"max":20,"min":12})", Weapon{12, 20, 65535, 1}},
      {"[20,12,1000,0]", Weapon{20, 12, 1000, 0}},
      {"[12,20,2600]", "invalid length 3, expected struct Weapon with 4 elements"},
      {"[12,20,2600,1,0]", "invalid length 5, expected 4 elements in sequence"},
      {"[12,20,65536,1]", "invalid value: integer `65536`, expected u16"},
      {"[12,20,2600,-1]", "invalid value: integer `-1`, expected u8"},
      {R"({"max":20,"speed_ms":1,"kind":1})", "missing field `min`"},
      {R"({"min":1,"max":20,"kind":1})", "missing field `speed_ms`"},
      {"\"sword\"", "invalid type: string \"sword\", expected struct Weapon"},
  });
}

// As an object, a sheet may omit `off` or give null, with the same result. As an array it needs
// the element: twelve elements fail with length 12, and adding null moves the failure to 13, where
// `shield` is due. With `shield` present as well, `procs` may be absent and reads as two zeros.
TEST(Sheet, OffNeedsItsElementAndProcsDefault) {
  const Sheet base = base_sheet();
  const Sheet off_hand = edited(base, [](Sheet& s) { s.off = Weapon{1, 2, 3, 4}; });
  // `procs` may be absent, but once given it must hold exactly two numbers: one element, three
  // elements and null all fail. A bad value is reported ahead of absent members, so `armor` -1
  // wins although nearly the whole sheet is missing.
  check_cases<Sheet>({
      {sheet_with(R"("shield":false)"), base},
      {sheet_with(R"("shield":false,"off":null)"), base},
      {sheet_with(R"("shield":false,"off":{"min":1,"max":2,"speed_ms":3,"kind":4})"), off_hand},
      {sheet_with(R"("shield":true,"procs":[255,7])"), edited(base,
                                                              [](Sheet& s) {
                                                                s.shield = true;
                                                                s.procs = {255, 7};
                                                              })},
      {"[" + sheet_first_twelve + ",null,false]", base},
      {"[" + sheet_first_twelve + ",[1,2,3,4],false,[0,0]]", off_hand},
      {"{" + sheet_members + "}", "missing field `shield`"},
      {R"({"shield":true})", "missing field `level`"},
      {sheet_with(R"("shield":1)"), "invalid type: integer `1`, expected a boolean"},
      {"[60,256,2,3,4,5,6,7,8,9,10,[12,20,2600,1],null,false]", "invalid value: integer `256`, expected u8"},
      {R"({"armor":-1,"level":60})", "invalid value: integer `-1`, expected u16"},
      {sheet_with(R"("shield":false,"procs":[1])"), "invalid length 1, expected an array of length 2"},
      {sheet_with(R"("shield":false,"procs":[1,2,3])"), "invalid length 3, expected 2 elements in sequence"},
      {sheet_with(R"("shield":false,"procs":null)"), "invalid type: null, expected an array of length 2"},
      {sheet_with(R"("shield":false,"off":5)"), "invalid type: integer `5`, expected struct Weapon"},
      {sheet_with(R"("shield":false,"off":[1,2,3])"),
       "invalid length 3, expected struct Weapon with 4 elements"},
      {sheet_with(R"("shield":false,"level":1)"), "duplicate field `level`"},
      {"[" + sheet_first_twelve + "]", "invalid length 12, expected struct Sheet with 15 elements"},
      {"[" + sheet_first_twelve + ",null]", "invalid length 13, expected struct Sheet with 15 elements"},
      {"[" + sheet_first_twelve + ",null,false,[0,0],1]",
       "invalid length 16, expected 15 elements in sequence"},
      {"[60,1]", "invalid length 2, expected struct Sheet with 15 elements"},
      {"null", "invalid type: null, expected struct Sheet"},
  });
}

// Either form of Stats may hold either form of Sheet, and three mixtures must give the same value.
TEST(Stats, ReadsTheSheetInEitherForm) {
  const Stats stats{7, base_sheet()};
  const std::string sheet_object = sheet_with(R"("shield":false)");
  // Values are checked as they are met, absent members afterwards. A `main` of three numbers is
  // reported although its sheet has no `level`, and `level` 65536 is reported although `sheet` is
  // absent.
  check_cases<Stats>({
      {R"({"level":7,"sheet":)" + sheet_object + "}", stats},
      {"[7," + sheet_object + "]", stats},
      {"[7,[" + sheet_first_twelve + ",null,false]]", stats},
      {R"({"sheet":)" + sheet_object + "}", "missing field `level`"},
      {"{}", "missing field `level`"},
      {R"({"level":7})", "missing field `sheet`"},
      {"[7]", "invalid length 1, expected struct Stats with 2 elements"},
      {"[7," + sheet_object + ",0]", "invalid length 3, expected 2 elements in sequence"},
      {R"({"level":7,"sheet":{"main":[1,2,3]}})", "invalid length 3, expected struct Weapon with 4 elements"},
      {R"({"level":65536})", "invalid value: integer `65536`, expected u16"},
      {"7", "invalid type: integer `7`, expected struct Stats"},
  });
}

}  // namespace
}  // namespace tovik_protocol_test
