/*
 * Checks the reader of KitStatus, a record of 23 members with five required, and of the smaller
 * records nested in it. The first test reads whole kits, including one with every member set, and
 * sees errors from nested values surface unchanged. The later tests read CompanionStatus,
 * PowerStatus and the fixed-length entries on their own, where their lengths and number ranges can
 * be tried closely. Expected kits come from one base value that has to match kit_members.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/world/kits.hpp"
#include "world_cases.hpp"

namespace tovik_protocol_test {
namespace {

using namespace tovik_protocol::kits;
using tovik_protocol::power::PowerStatus;

// Contains exactly the required members, so it is a valid kit once braces are added. Anything
// passed to kit_with must be a further key, since a repeated one is a duplicate error.
const std::string kit_members = R"("class":1,"spec":2,"resource":3,"meters":[],"cooldowns":[])";

// Sets only the three required numbers. The two required lists are empty in the JSON too, and the
// rest keeps the defaults of the struct. The trailing underscore is needed because class is a C++
// keyword, while the JSON key has none.
KitStatus base_kit() {
  KitStatus k;
  k.class_ = 1;
  k.spec = 2;
  k.resource = 3;
  return k;
}

std::string kit_with(const std::string& extra) { return "{" + kit_members + "," + extra + "}"; }

TEST(KitStatus, AbsentAbilitiesAreTheLargestU16) {
  const KitStatus base = base_kit();
  // Pins the defaults as numbers. The cases below that omit these members would otherwise just
  // compare a default with itself and pass whatever it was.
  EXPECT_EQ(base.casting, 65535);
  EXPECT_EQ(base.queued, 65535);
  EXPECT_EQ(base.power, PowerStatus{});
  const KitStatus full = edited(base, [](KitStatus& k) {
    k.meters = {{1, 2, 3}};
    k.cooldowns = {{4, 5, 6, 7}};
    k.casting = 8;
    k.casting_ticks = 9;
    k.casting_total = 10;
    // Zero is a real value here, distinct from the 65535 that stands for none, so a reader that
    // treated 0 as absent would fail.
    k.queued = 0;
    k.ultimate_ticks = 11;
    k.companion = CompanionStatus{1, 2, 3, -4, 5, 0, 6, 7, false, 0};
    k.in_combat = true;
    k.buds = {{18446744073709551615u, 1, 2}};
    k.tuned = {{1, 100000, 2, 3}};
    k.follows = {12};
    k.fields = {13, 14};
    k.areas = {{1, -2, 3, 4, 5, 6}};
    k.forms = {{7, 8, 9}};
    k.refused = 15;
    k.refusal = "busy";
    k.wreck = std::array<std::int32_t, 2>{-16, 17};
    k.windows = {{1, 2, 3}};
    k.power = PowerStatus{5, 6, {7}};
  });
  // Writing 65535 for casting equals leaving it out, and null does the same for companion and
  // wreck, which are optional. The power member is not optional: it has a default and may be an
  // empty object or array, but null is refused. Keys are case-sensitive, so "Power":7 is skipped
  // without a type error. The longest valid array has 23 elements, and the 24th triggers the
  // sequence error.
  check_cases<KitStatus>({
      {"{" + kit_members + "}", base},
      {"[1,2,3,[],[]]", base},
      {kit_with(R"("casting":65535,"companion":null,"wreck":null,"Power":7)"), base},
      {kit_with(R"("power":{})"), base},
      {kit_with(R"("power":[])"), base},
      {kit_with(R"("power":[5])"), edited(base, [](KitStatus& k) { k.power.debt = 5; })},
      {R"([1,2,3,[[1,2,3]],[[4,5,6,7]],8,9,10,0,11,[1,2,3,-4,5,0,6,7],true,[[18446744073709551615,1,2]],)"
       R"([[1,100000,2,3]],[12],[13,14],[[1,-2,3,4,5,6]],[[7,8,9]],15,"busy",[-16,17],[[1,2,3]],[5,6,[7]]])",
       full},
      {R"({"class":1,"resource":3,"cooldowns":[]})", "missing field `spec`"},
      {R"({"class":1,"spec":2,"resource":3,"meters":[]})", "missing field `cooldowns`"},
      {kit_with(R"("meters":[])"), "duplicate field `meters`"},
      {"[1,2,3,[]]", "invalid length 4, expected struct KitStatus with 23 elements"},
      {"[]", "invalid length 0, expected struct KitStatus with 23 elements"},
      {"[1,2,3,[],[],65535,0,0,65535,0,null,false,[],[],[],[],[],[],0,\"\",null,[],{},0]",
       "invalid length 24, expected 23 elements in sequence"},
      {kit_with(R"("wreck":[1,2,3])"), "invalid length 3, expected 2 elements in sequence"},
      {kit_with(R"("power":[1,2,[],4])"), "invalid length 4, expected 3 elements in sequence"},
      {kit_with(R"("power":null)"), "invalid type: null, expected struct PowerStatus"},
      {kit_with(R"("power":{"flags":256})"), "invalid value: integer `256`, expected u8"},
      {kit_with(R"("in_combat":1)"), "invalid type: integer `1`, expected a boolean"},
      {kit_with(R"("casting":null)"), "invalid type: null, expected u16"},
      {kit_with(R"("refusal":null)"), "invalid type: null, expected a string"},
      {kit_with(R"("tuned":[[1,2,3]])"), "invalid length 3, expected a tuple of size 4"},
      {kit_with(R"("tuned":[{}])"), "invalid type: map, expected a tuple of size 4"},
      {kit_with(R"("tuned":[[1,2,3,4,5]])"), "invalid length 5, expected 4 elements in sequence"},
      {kit_with(R"("follows":[65536])"), "invalid value: integer `65536`, expected u16"},
      {R"({"class":1,"spec":2,"resource":3,"meters":[[1,2]],"cooldowns":[]})",
       "invalid length 2, expected tuple struct Mark with 3 elements"},
      {"\"kit\"", "invalid type: string \"kit\", expected struct KitStatus"},
  });
}

TEST(CompanionStatus, YIsDefaultedBetweenRequiredMembers) {
  // Both eight-element forms read to this value. The sixth number is the defaulted one, 0, and the
  // last two members are left at false and 0.
  const CompanionStatus eight{1, 2, 3, -4, 5, 0, 6, 7, false, 0};
  // The object form can leave the sixth member out, but an array must hold at least eight elements
  // to reach stance. Five and six elements both report length 6: with five, the default fills
  // index 5 and the failure comes at target, index 6. Four elements stop earlier, at the required
  // z_mm, and report 4.
  check_cases<CompanionStatus>({
      {"[1,2,3,-4,5,0,6,7]", eight},
      {R"({"kind":1,"health":2,"max_health":3,"x_mm":-4,"z_mm":5,"target":6,"stance":7})", eight},
      {"[1,2,3,-4,5,-9,6,7,true,255]", CompanionStatus{1, 2, 3, -4, 5, -9, 6, 7, true, 255}},
      {"[1,2,3,4]", "invalid length 4, expected struct CompanionStatus with 10 elements"},
      // The required target follows the defaulted y.
      {"[1,2,3,4,5]", "invalid length 6, expected struct CompanionStatus with 10 elements"},
      {"[1,2,3,4,5,0]", "invalid length 6, expected struct CompanionStatus with 10 elements"},
      {"[1,2,3,4,5,0,6]", "invalid length 7, expected struct CompanionStatus with 10 elements"},
      {"[1,2,3,4,5,0,6,7,false,0,0]", "invalid length 11, expected 10 elements in sequence"},
      {R"({"kind":1,"health":2,"max_health":3,"x_mm":-4,"z_mm":5,"stance":7})", "missing field `target`"},
      {"[1,2,3,4,5,0,6,7,1]", "invalid type: integer `1`, expected a boolean"},
      {"true", "invalid type: boolean `true`, expected struct CompanionStatus"},
  });
}

TEST(PowerStatus, NeverTooShort) {
  // All three members have defaults, so an array of any length up to three is accepted and the
  // only length error is for a fourth element. A list still has to be a list: null does not stand
  // for an empty one.
  check_cases<PowerStatus>({
      {"[]", PowerStatus{}},
      {"{}", PowerStatus{}},
      {"[5]", PowerStatus{5, 0, {}}},
      {R"({"recharging":[1,2],"debt":65535})", PowerStatus{65535, 0, {1, 2}}},
      {"[1,2,[],4]", "invalid length 4, expected 3 elements in sequence"},
      {R"({"recharging":null})", "invalid type: null, expected a sequence"},
      {"0", "invalid type: integer `0`, expected struct PowerStatus"},
  });
}

TEST(KitArrays, ExactLengthsAndTexts) {
  // These entries have no named members, so an object is refused by its type before its keys
  // matter. All elements are required, and the message says tuple struct instead of struct.
  check_cases<Mark>({
      {"[1,2,65535]", Mark{1, 2, 65535}},
      {"[1,2]", "invalid length 2, expected tuple struct Mark with 3 elements"},
      {"[1,2,3,4]", "invalid length 4, expected 3 elements in sequence"},
      {"[1,2,70000]", "invalid value: integer `70000`, expected u16"},
      {R"({"a":1})", "invalid type: map, expected tuple struct Mark"},
  });
  check_cases<Cooldown>({
      {"[1,2,3,4]", Cooldown{1, 2, 3, 4}},
      {"[1,2,3]", "invalid length 3, expected tuple struct Cooldown with 4 elements"},
      {"[1,2,3,256]", "invalid value: integer `256`, expected u8"},
      {"null", "invalid type: null, expected tuple struct Cooldown"},
  });
  check_cases<Window>({
      {"[255,2,3]", Window{255, 2, 3}},
      {"[1,2]", "invalid length 2, expected tuple struct Window with 3 elements"},
      {"[1,2,3,4]", "invalid length 4, expected 3 elements in sequence"},
  });
  // The first number is a full u64, and 18446744073709551615 is its largest value. A reader that
  // went through a signed or floating type would lose it.
  check_cases<AllyMark>({
      {"[18446744073709551615,1,2]", AllyMark{18446744073709551615u, 1, 2}},
      {"[-1,1,2]", "invalid value: integer `-1`, expected u64"},
      {"[1]", "invalid length 1, expected tuple struct AllyMark with 3 elements"},
  });
  check_cases<Form>({
      {"[1,2,3]", Form{1, 2, 3}},
      {"[1,2]", "invalid length 2, expected tuple struct Form with 3 elements"},
      {"{}", "invalid type: map, expected tuple struct Form"},
  });
  // The first two numbers are signed 32-bit. 2147483648 is one past the largest, so it fails as
  // i32 although it would fit u32.
  check_cases<FieldView>({
      {"[1,-2,3,4,5,6]", FieldView{1, -2, 3, 4, 5, 6}},
      {"[1,-2,3,4,5]", "invalid length 5, expected tuple struct FieldView with 6 elements"},
      {"[1,-2,3,4,5,6,7]", "invalid length 7, expected 6 elements in sequence"},
      {"[1,2147483648,3,4,5,6]", "invalid value: integer `2147483648`, expected i32"},
  });
  // This one is a plain tuple without a name of its own, so its errors say a tuple of size 4. The
  // second number is u32, which lets 100000 through where u16 would not.
  check_cases<Tuned>({
      {"[1,100000,2,3]", Tuned{1, 100000, 2, 3}},
      {"[1,2,3]", "invalid length 3, expected a tuple of size 4"},
      {"[1,4294967296,2,3]", "invalid value: integer `4294967296`, expected u32"},
      {R"("tuned")", "invalid type: string \"tuned\", expected a tuple of size 4"},
  });
}

}  // namespace
}  // namespace tovik_protocol_test
