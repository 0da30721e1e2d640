/*
 * Tests a record with many members, eight of them required, in its object and array forms. Object
 * cases start from required_only, which `with` turns into text after applying changes, and their
 * expected values start from base(), adjusted through edited. The two starting points must
 * describe the same record. The array form behaves differently, because some optional members
 * stand in front of required ones and so cannot simply be dropped.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/world/progression.hpp"
#include "world_cases.hpp"

namespace tovik_protocol_test {
namespace {

using namespace tovik_protocol::gameplay;
using tovik_protocol::customization::Look;
using tovik_protocol::items::Gear;

// The eight required members; everything else at its default.
const Members required_only = {{"coins", "1"}, {"cloth", "2"}, {"rations", "3"}, {"ranks", "[4,5,6]"},
                               {"race", "7"},  {"chain", "8"}, {"spec", "9"},    {"satchels", "10"}};

// Mirrors required_only number for number, from coins 1 to satchels 10. The values are all
// different, so two members read in each other's place would make the comparison fail.
Progression base() {
  Progression p;
  p.coins = 1;
  p.cloth = 2;
  p.rations = 3;
  p.ranks = {4, 5, 6};
  p.race = 7;
  p.chain = 8;
  p.spec = 9;
  p.satchels = 10;
  return p;
}

// The required members with `changes` applied in order.
std::string with(const Members& changes) {
  // Works on a copy, so changes made for one case do not leak into the next.
  Members members = required_only;
  // A key that is already there is replaced, not added twice: changing coins gives a range error
  // and not a duplicate-field error. Values are raw JSON text, so "null" stands for a JSON null
  // and a string would need its own quotes.
  for (const auto& [key, value] : changes) members = with_member(members, key, value);
  // Producing a repeated key takes a direct edit of this kind of text: the duplicate `gear` case
  // inserts its members at index 1, just after the opening brace.
  return object(members);
}

// Reads just the required members and checks what the reader leaves in the others. Pack size,
// arena rating and class_spec have non-zero defaults, so zeroing the record before reading would
// break this.
TEST(Progression, DefaultsAreNotAllZero) {
  const Progression p = tovik_json::from_text<Progression>(with({})).value();
  EXPECT_EQ(p.pack_size, 16);
  EXPECT_EQ(p.arena_rating, 1500);
  EXPECT_EQ(p.class_spec, 255);
  EXPECT_EQ(p.mounts, 0u);
  // Tests that inn is absent, not that its number is 0.
  EXPECT_FALSE(p.inn);
  EXPECT_EQ(p.look, Look{});
  EXPECT_FALSE(p.bank);
  EXPECT_FALSE(p.pack_same || p.bank_same || p.buyback_same);
  // The OR of the two words is 0 only if both are 0.
  EXPECT_EQ(p.recipes[0] | p.recipes[1], 0u);
  EXPECT_TRUE(p.gear.empty() && p.pack.empty() && p.buyback.empty() && p.professions.empty() &&
              p.goods.empty() && p.hotbar.empty());
}

// Bank and inn take null as absent, but look does not, although it may be left out. Unknown keys
// are skipped with whatever they contain. The text lacking both coins and satchels reports coins,
// the one declared first.
TEST(Progression, ObjectForm) {
  check_cases<Progression>({
      {with({}), base()},
      {with({{"arena_rating", "0"}, {"pack_size", "0"}, {"class_spec", "0"}}), edited(base(),
                                                                                      [](Progression& p) {
                                                                                        // Explicit zeros must survive: here 0 replaces the
                                                                                        // default rating of 1500 and is not taken for a
                                                                                        // missing value.
                                                                                        p.arena_rating = 0;
                                                                                        p.pack_size = 0;
                                                                                        p.class_spec = 0;
                                                                                      })},
      {R"({"x":[{}],"satchels":10,"spec":9,"chain":8,"race":7,"ranks":[4,5,6],"rations":3,"cloth":2,"coins":-5})",
       edited(base(), [](Progression& p) { p.coins = -5; })},
      {with({{"bank", "null"}, {"inn", "null"}, {"unknown", R"({"a":[1]})"}}), base()},
      {with({{"bank", R"({"gear":[[1,2,3,4,5,6]]})"}, {"inn", "3"}, {"look", "[1,2,[3]]"}}),
       edited(base(),
              [](Progression& p) {
                // The bank text names gear alone, so the second member of Bank stays empty.
                p.bank = tovik_protocol::bank::Bank{{Gear{1, 2, 3, 4, 5, 6}}, {}};
                p.inn = 3;
                p.look = Look{1, 2, {3}};
              })},
      {with({{"buyback", R"([{"Goods":[[3,9],2]}])"},
             {"goods", "[[1,-1]]"},
             {"professions", "[[1,300,2]]"},
             {"hotbar", "[65535]"}}),
       edited(base(),
              [](Progression& p) {
                // The key inside the object selects the variant, and its array holds the contents
                // in order: Goods{3, 9}, then 2. `Piece` works the same way and also needs two
                // elements.
                p.buyback = {Sold{SoldGoods{Goods{3, 9}, 2}}};
                p.goods = {Goods{1, -1}};
                p.professions = {tovik_protocol::professions::Skill{1, 300, 2}};
                p.hotbar = {65535};
              })},
      {with({{"look", "null"}}), "invalid type: null, expected struct Look"},
      {with({{"coins", "9223372036854775808"}}),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {with({{"ranks", "[1,2]"}}), "invalid length 2, expected an array of length 3"},
      {with({{"ranks", "[1,2,3,4]"}}), "invalid length 4, expected 3 elements in sequence"},
      {with({{"recipes", "[1]"}}), "invalid length 1, expected an array of length 2"},
      {with({{"recipes", "[1,2,3]"}}), "invalid length 3, expected 2 elements in sequence"},
      {with({{"pack_same", "1"}}), "invalid type: integer `1`, expected a boolean"},
      {with({{"arena_rating", "65536"}}), "invalid value: integer `65536`, expected u16"},
      {object(required_only).insert(1, R"("gear":[[1,2,3,4,5,6]],"gear":[],)"), "duplicate field `gear`"},
      {with({{"pack", "[[1,2,3,4,5,6,7]]"}}), "invalid length 7, expected 6 elements in sequence"},
      {with({{"buyback", R"([{"Piece":[[1,2,3,4,5,6]]}])"}}),
       "invalid length 1, expected tuple variant Sold::Piece with 2 elements"},
      {R"({"cloth":2,"rations":3,"ranks":[4,5,6],"race":7,"chain":8,"spec":9})", "missing field `coins`"},
      {R"({"coins":1,"cloth":2,"rations":3,"ranks":[4,5,6],"chain":8,"spec":9,"satchels":10})",
       "missing field `race`"},
      {"\"p\"", "invalid type: string \"p\", expected struct Progression"},
  });
}

// The last required member, satchels, is the eleventh element, so mounts, inn and look in places
// five to seven must be written out here. The length in an error is the index of the first
// required element not found, not the input's size. [1,2,3,[4,5,6]] has four elements, but the
// next three can default, so reading stops at race, index 7, and reports length 7.
TEST(Progression, ArrayForm) {
  check_cases<Progression>({
      {"[1,2,3,[4,5,6],0,null,{},7,8,9,10]", base()},
      {R"([1,2,3,[4,5,6],99,4,{"race":1},7,8,9,10])", edited(base(),
                                                             [](Progression& p) {
                                                               p.mounts = 99;
                                                               p.inn = 4;
                                                               p.look.race = 1;
                                                             })},
      {"[1,2,3,[4,5,6],0,null,{},7,8,9,10,1,[],[],20,true,null,true,[],true,0,[],[5,6],[],-7,3,2,1,[4]]",
       edited(base(),
              [](Progression& p) {
                // This input fills all 29 places. Its empty lists and the null for bank equal the
                // defaults, so they need no assignment here.
                p.blade_quality = 1;
                p.pack_size = 20;
                p.pack_same = true;
                p.bank_same = true;
                p.buyback_same = true;
                p.arena_rating = 0;
                p.recipes = {5, 6};
                p.rested = -7;
                // Talents, class and class_spec are neighbours in the array, and 3, 2, 1 tell them
                // apart if their order is disturbed.
                p.talents = 3;
                p.class_ = 2;
                p.class_spec = 1;
                p.hotbar = {4};
              })},
      {"[]", "invalid length 0, expected struct Progression with 29 elements"},
      {"[1,2,3]", "invalid length 3, expected struct Progression with 29 elements"},
      {"[1,2,3,[4,5,6]]", "invalid length 7, expected struct Progression with 29 elements"},
      {"[1,2,3,[4,5,6],0,null]", "invalid length 7, expected struct Progression with 29 elements"},
      {"[1,2,3,[4,5,6],0,null,{},7,8,9]", "invalid length 10, expected struct Progression with 29 elements"},
      {"[1,2,3,[4,5,6],0,null,{},7,8,9,10,1,[],[],20,true,null,true,[],true,0,[],[5,6],[],-7,3,2,1,[4],0]",
       "invalid length 30, expected 29 elements in sequence"},
      {"[1,2,3,[4,5,6],0,256,{},7,8,9,10]", "invalid value: integer `256`, expected u8"},
      {"[1,2,3,[4,5,6],-1,null,{},7,8,9,10]", "invalid value: integer `-1`, expected u64"},
  });
}

}  // namespace
}  // namespace tovik_protocol_test
