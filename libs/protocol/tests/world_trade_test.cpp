/*
 * Checks the reading of DuelStatus, Offer and TradeStatus, whose rules for absent members differ.
 * A DuelStatus needs all its members, an Offer needs none, and a TradeStatus needs all but its
 * last. As a TradeStatus holds two offers, its cases also show that an offer may be empty while
 * its member must still be present.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/world/trade.hpp"
#include "world_cases.hpp"

namespace tovik_protocol_test {
namespace {

using namespace tovik_protocol::gameplay;

// The second case lists the keys in a different order from the array form and still fills the
// right members. It also shows that an empty `with` is accepted and that `count_ticks` reaches
// 65535.
TEST(DuelStatus, EveryMemberIsRequired) {
  check_cases<DuelStatus>({
      {R"(["Bo",9,true,30,false])", DuelStatus{"Bo", 9, true, 30, false}},
      {R"({"offered":true,"count_ticks":65535,"fighting":false,"foe":1,"with":""})",
       DuelStatus{"", 1, false, 65535, true}},
      {R"(["Bo",9,true,30])", "invalid length 4, expected struct DuelStatus with 5 elements"},
      {R"(["Bo",9,true,30,false,0])", "invalid length 6, expected 5 elements in sequence"},
      {R"({"with":"Bo","foe":9,"fighting":true,"count_ticks":30})", "missing field `offered`"},
      {R"({"foe":9})", "missing field `with`"},
      {R"(["Bo",9,true,65536,false])", "invalid value: integer `65536`, expected u16"},
      {R"(["Bo",9,1,30,false])", "invalid type: integer `1`, expected a boolean"},
      {R"({"with":"Bo","with":"Bo"})", "duplicate field `with`"},
      {"null", "invalid type: null, expected struct DuelStatus"},
  });
}

// A short array leaves the rest at their defaults, so `[]` is an empty offer and `[5]` sets the
// coins alone. The leniency ends at the pieces: a Gear of five numbers fails, as all six are
// needed.
TEST(Offer, EveryMemberHasADefault) {
  check_cases<Offer>({
      {"{}", Offer{}},
      {"[]", Offer{}},
      {"[5]", Offer{5, {}}},
      {R"({"pieces":[[1,2,3,4,5,6]],"coins":4294967295})", Offer{4294967295u, {{1, 2, 3, 4, 5, 6}}}},
      {R"({"pieces":[[1,2,3,4,5]]})", "invalid length 5, expected tuple struct Gear with 6 elements"},
      {R"({"coins":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"coins":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {"[1,[],2]", "invalid length 3, expected 2 elements in sequence"},
      {R"({"coins":1,"coins":1})", "duplicate field `coins`"},
      {"7", "invalid type: integer `7`, expected struct Offer"},
  });
}

TEST(TradeStatus, RevisionDefaultsButOffersAreRequired) {
  // The expected value for several spellings: `{}` and `[]` both give the empty first offer, and
  // `[3]` and `{"coins":3}` both give the second. Its `revision` of 0 is the default for an absent
  // one.
  const TradeStatus five{"Bo", {}, {3, {}}, true, false, 0};
  // `revision` may be left out, yet null is refused because it is a plain u32 and not an optional.
  // Four elements fail with length 4 because `theirs_ok` is still due; a fifth is enough.
  check_cases<TradeStatus>({
      {R"(["Bo",{},[3],true,false])", five},
      {R"({"with":"Bo","mine":[],"theirs":{"coins":3},"mine_ok":true,"theirs_ok":false})", five},
      {R"(["Bo",{},[3],true,false,4294967295])",
       edited(five, [](TradeStatus& t) { t.revision = 4294967295u; })},
      {R"({"with":"Bo","mine":{},"theirs":[3],"mine_ok":true,"theirs_ok":false,"revision":null})",
       "invalid type: null, expected u32"},
      {R"({"with":"Bo","mine":null,"theirs":{},"mine_ok":true,"theirs_ok":false})",
       "invalid type: null, expected struct Offer"},
      {R"({"with":"Bo","theirs":{},"mine_ok":true})", "missing field `mine`"},
      {R"(["Bo",{},{},true])", "invalid length 4, expected struct TradeStatus with 6 elements"},
      {R"(["Bo",{},{},true,false,0,0])", "invalid length 7, expected 6 elements in sequence"},
      {R"(["Bo",{"pieces":[[1]]},{},true,false])",
       "invalid length 1, expected tuple struct Gear with 6 elements"},
      {R"(["Bo",{},{},true,"no"])", "invalid type: string \"no\", expected a boolean"},
      {"\"trade\"", "invalid type: string \"trade\", expected struct TradeStatus"},
  });
}

}  // namespace
}  // namespace tovik_protocol_test
