/*
 * Reads ability snapshots and extra buttons from JSON and compares the result with a whole record
 * or with the exact error text. Good cases start from one base record that holds just the required
 * members, and each variation edits a copy of it. The same record is written both as an object and
 * as a positional array, so the two forms are held to the same defaults. Member order matters in
 * the array texts, and moving a member in the record shifts the positions and the lengths named in
 * the errors.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/world/abilities.hpp"
#include "world_cases.hpp"

namespace tovik_protocol_test {
namespace {

using tovik_protocol::gameplay::Abilities;
using tovik_protocol::gameplay::ExtraButton;

// The eleven required members, as object members and as the first fourteen
// array elements.
const std::string required_members =
    R"("global_ticks":1,"casting_ticks":2,"casting_kind":3,"focus":4,"focus_pool":5,"focus_rhythm":6,)"
    R"("interrupt_ticks":7,"heavy_ticks":8,"guard_ticks":9,"guarding_ticks":10,"cooldown_totals":[11,12,13,14])";
// Elements four to six are riding, casting_of and fighting, which the object form leaves out. They
// hold null, null and false here, the values that absence gives, so both texts read as the same
// record. The eight members after the fourteenth can be left off the end.
const std::string first_fourteen = "1,2,3,null,null,false,4,5,6,7,8,9,10,[11,12,13,14]";

// Members not set here keep the initial values of the struct, so comparing with this record also
// checks that the reader leaves absent members at those values. The numbers differ from each
// other, so two swapped members would not compare equal.
Abilities required_only() {
  Abilities a;
  a.global_ticks = 1;
  a.casting_ticks = 2;
  a.casting_kind = 3;
  a.focus = 4;
  a.focus_pool = 5;
  a.focus_rhythm = 6;
  a.interrupt_ticks = 7;
  a.heavy_ticks = 8;
  a.guard_ticks = 9;
  a.guarding_ticks = 10;
  a.cooldown_totals = {11, 12, 13, 14};
  return a;
}

// Puts the extra members after the required ones. The extra text must not be empty, or a trailing
// comma would be left, and naming a required member again makes a duplicate instead of replacing
// it.
std::string with(const std::string& extra) { return "{" + required_members + "," + extra + "}"; }

TEST(Abilities, Reads) {
  const Abilities base = required_only();
  // The base is passed by value, so it stays unchanged for the other cases. Every member outside
  // the required set gets a value here, to match the array of 22 elements below.
  const Abilities full = edited(base, [](Abilities& a) {
    a.riding = 250;
    a.casting_of = 65535;
    a.fighting = true;
    a.beat_total = 15;
    a.auto_attack = 18446744073709551615u;
    a.queued = 17;
    a.role_ticks = {18, 19, 20};
    a.role_totals = {21, 22, 23};
    a.camped = true;
    a.draught_ticks = 24;
    a.draught_total = 25;
  });
  // Null counts as absent for riding and casting_of, but fighting, camped and beat_total refuse it
  // even though they may be left out. Keys match by exact case, so "Riding" is skipped as unknown.
  // Values are checked before missing members: a three-element cooldown_totals is reported
  // although most required members are absent. For the length errors, [1,2,3] reports 6 because
  // positions 3 to 5 have defaults and focus, at index 6, is the first that cannot be filled. The
  // overlong array has 14 + 9 = 23 elements of fitting types, so only its length can fail.
  check_cases<Abilities>({
      {"{" + required_members + "}", base},
      {"[" + first_fourteen + "]", base},
      {with(R"("riding":null)"), base},
      {with(R"("riding":3)"), edited(base, [](Abilities& a) { a.riding = 3; })},
      {with(R"("Riding":3,"extra":{"deep":[1]})"), base},
      {with(R"("auto_attack":18446744073709551615)"),
       edited(base, [](Abilities& a) { a.auto_attack = 18446744073709551615u; })},
      {"[1,2,3,250,65535,true,4,5,6,7,8,9,10,[11,12,13,14],15,18446744073709551615,17,[18,19,20],[21,22,23],"
       "true,24,25]",
       full},
      {"{}", "missing field `global_ticks`"},
      {R"({"global_ticks":1,"casting_ticks":2,"casting_kind":3,"focus_pool":5,"focus_rhythm":6,)"
       R"("interrupt_ticks":7,"heavy_ticks":8,"guard_ticks":9,"guarding_ticks":10,"cooldown_totals":[1,2,3,4]})",
       "missing field `focus`"},
      {with(R"("riding":1,"riding":null)"), "duplicate field `riding`"},
      {with(R"("riding":256)"), "invalid value: integer `256`, expected u8"},
      {with(R"("casting_of":65536)"), "invalid value: integer `65536`, expected u16"},
      {with(R"("auto_attack":-1)"), "invalid value: integer `-1`, expected u64"},
      {with(R"("fighting":1)"), "invalid type: integer `1`, expected a boolean"},
      {with(R"("camped":null)"), "invalid type: null, expected a boolean"},
      {with(R"("beat_total":null)"), "invalid type: null, expected u16"},
      {with(R"("role_ticks":[1])"), "invalid length 1, expected an array of length 3"},
      {with(R"("role_totals":[1,2,3,4])"), "invalid length 4, expected 3 elements in sequence"},
      {R"({"global_ticks":1,"cooldown_totals":[1,2,3]})", "invalid length 3, expected an array of length 4"},
      {R"({"cooldown_totals":[1,2,3,4,5]})", "invalid length 5, expected 4 elements in sequence"},
      {R"({"cooldown_totals":"1,2,3,4"})", "invalid type: string \"1,2,3,4\", expected an array of length 4"},
      {R"({"cooldown_totals":[1,2,3,70000]})", "invalid value: integer `70000`, expected u16"},
      // The number names the first member left without a rule for absence.
      {"[]", "invalid length 0, expected struct Abilities with 22 elements"},
      {"[1,2]", "invalid length 2, expected struct Abilities with 22 elements"},
      {"[1,2,3]", "invalid length 6, expected struct Abilities with 22 elements"},
      {"[1,2,3,null,null,false]", "invalid length 6, expected struct Abilities with 22 elements"},
      {"[1,2,3,null,null,false,4]", "invalid length 7, expected struct Abilities with 22 elements"},
      {"[1,2,3,null,null,false,4,5,6,7,8,9,10]",
       "invalid length 13, expected struct Abilities with 22 elements"},
      {"[" + first_fourteen + ",0,0,0,[0,0,0],[0,0,0],false,0,0,0]",
       "invalid length 23, expected 22 elements in sequence"},
      {"[1,2,3,null,null,null]", "invalid type: null, expected a boolean"},
      {"\"abilities\"", "invalid type: string \"abilities\", expected struct Abilities"},
  });
}

TEST(ExtraButton, Reads) {
  // Only the label is required, and an empty one is accepted. The item may be null in both forms,
  // while a null in the place of spent is refused, so an array that needs to reach the item has to
  // give a real boolean first.
  check_cases<ExtraButton>({
      {R"({"label":"Go"})", ExtraButton{"Go", false, std::nullopt}},
      {R"({"label":"Go","item":null})", ExtraButton{"Go", false, std::nullopt}},
      {R"({"item":"Key","spent":true,"label":""})", ExtraButton{"", true, "Key"}},
      {R"(["Go"])", ExtraButton{"Go", false, std::nullopt}},
      {R"(["Go",true])", ExtraButton{"Go", true, std::nullopt}},
      {R"(["Go",true,"Key"])", ExtraButton{"Go", true, "Key"}},
      {R"({"spent":true})", "missing field `label`"},
      {R"({"label":"a","label":"a"})", "duplicate field `label`"},
      {R"({"label":1})", "invalid type: integer `1`, expected a string"},
      {R"({"label":"a","item":2})", "invalid type: integer `2`, expected a string"},
      {"[]", "invalid length 0, expected struct ExtraButton with 3 elements"},
      {R"(["Go",null])", "invalid type: null, expected a boolean"},
      {R"(["Go",false,null,1])", "invalid length 4, expected 3 elements in sequence"},
      {"5", "invalid type: integer `5`, expected struct ExtraButton"},
  });
}

}  // namespace
}  // namespace tovik_protocol_test
