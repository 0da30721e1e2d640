/*
 * Tests the reading of guild, roster, friend and letter records, and of the Social record that
 * gathers them. Each table pairs JSON text with the expected value or the exact error message. The
 * members of Social can all be left out, but a nested record that is present must satisfy its own
 * rules. Those rules differ: RosterEntry accepts arrays alone, while Friend has an object form
 * with short keys.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/world/social.hpp"
#include "world_cases.hpp"

namespace tovik_protocol_test {
namespace {

using namespace tovik_protocol::gameplay;
using tovik_protocol::items::Gear;

// The message defaults to an empty string when left out, but it is not optional in the JSON sense:
// null in its place is a type error. The accepted limits are rank 255 and 65535 members, and 65536
// members is refused.
TEST(GuildStatus, MessageOfTheDayMayBeLeftOut) {
  const GuildStatus three{"Oaks", 1, 40, ""};
  check_cases<GuildStatus>({
      {R"({"name":"Oaks","rank":1,"members":40})", three},
      {R"(["Oaks",1,40])", three},
      {R"(["Oaks",255,65535,"Raid at nine"])", GuildStatus{"Oaks", 255, 65535, "Raid at nine"}},
      {R"({"name":"Oaks","members":40})", "missing field `rank`"},
      {R"(["Oaks",1])", "invalid length 2, expected struct GuildStatus with 4 elements"},
      {R"(["Oaks",1,40,"",0])", "invalid length 5, expected 4 elements in sequence"},
      {R"(["Oaks",1,65536])", "invalid value: integer `65536`, expected u16"},
      {R"(["Oaks",1,40,null])", "invalid type: null, expected a string"},
      {"7", "invalid type: integer `7`, expected struct GuildStatus"},
  });
}

// All five places must be filled, and an object is refused before its keys matter. The online flag
// must be a JSON boolean, so 1 does not count as true.
TEST(RosterEntry, OnlyAnArrayOfFive) {
  check_cases<RosterEntry>({
      {R"(["Ana",2,60,true,9])", RosterEntry{"Ana", 2, 60, true, 9}},
      {R"({"name":"Ana","v2":2,"level":60,"online":true,"v5":9})",
       "invalid type: map, expected tuple struct RosterEntry"},
      {R"(["Ana",2,60,true])", "invalid length 4, expected tuple struct RosterEntry with 5 elements"},
      {R"(["Ana",2,60,true,9,0])", "invalid length 6, expected 5 elements in sequence"},
      {R"(["Ana",2,60,1,9])", "invalid type: integer `1`, expected a boolean"},
      {R"(["Ana",2,60,true,256])", "invalid value: integer `256`, expected u8"},
      {"null", "invalid type: null, expected tuple struct RosterEntry"},
  });
}

// The object keys are not the long names. {"n":"Ana","level":60,"online":true} reads as a bare
// name, because `level` and `online` are unknown keys and are skipped, and {"name":"Ana"} fails
// for lack of `n`. In the array form the name has to come first, and anything after it may be cut
// off.
TEST(Friend, OnlyTheNameIsRequired) {
  const Friend named{"Ana", "", false, 0, 0, ""};
  check_cases<Friend>({
      {R"({"n":"Ana"})", named},
      {R"(["Ana"])", named},
      {R"(["Ana","met at the inn",true,60,3,"Dunmoor"])",
       Friend{"Ana", "met at the inn", true, 60, 3, "Dunmoor"}},
      {R"({"n":"Ana","level":60,"online":true})", named},
      {R"({"name":"Ana"})", "missing field `n`"},
      {"[]", "invalid length 0, expected struct Friend with 6 elements"},
      {R"(["Ana","",false,0,0,"",0])", "invalid length 7, expected 6 elements in sequence"},
      {R"({"n":"Ana","o":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"n":"Ana","l":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"n":"Ana","n":"Bo"})", "duplicate field `n`"},
  });
}

// Null and absence mean the same for item and goods. In the array form, goods without an item
// still needs a null in the fifth place. Coins are signed 64-bit, so -20 is valid and
// 9223372036854775808 is one too many. Goods is a pair of u16 and u32, and 4294967295 is the
// largest second number.
TEST(Letter, ItemAndGoodsAreOptional) {
  // Both the four-element array and the object with two nulls must read as this value.
  const Letter four{"m1", "Bo", "Hi", -20, std::nullopt, std::nullopt};
  check_cases<Letter>({
      {R"(["m1","Bo","Hi",-20])", four},
      {R"({"id":"m1","from":"Bo","text":"Hi","coins":-20,"item":null,"goods":null})", four},
      {R"(["m1","Bo","Hi",-20,[1,2,3,4,5,6],[3,4294967295]])",
       Letter{"m1", "Bo", "Hi", -20, Gear{1, 2, 3, 4, 5, 6},
              std::pair<std::uint16_t, std::uint32_t>{3, 4294967295u}}},
      {R"({"id":"m1","from":"Bo","coins":0})", "missing field `text`"},
      {R"(["m1","Bo","Hi"])", "invalid length 3, expected struct Letter with 6 elements"},
      {R"(["m1","Bo","Hi",0,null,null,0])", "invalid length 7, expected 6 elements in sequence"},
      {R"(["m1","Bo","Hi",9223372036854775808])",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"(["m1","Bo","Hi",0,null,[3]])", "invalid length 1, expected a tuple of size 2"},
      {R"(["m1","Bo","Hi",0,null,[3,4294967296]])", "invalid value: integer `4294967296`, expected u32"},
      {R"(["m1","Bo","Hi",0,{}])", "invalid type: map, expected tuple struct Gear"},
  });
}

// Guild and invite accept null, but the lists do not, as "friends":null shows. An invite needs
// exactly two strings, and the message differs by direction: one string gives "a tuple of size 2",
// three give "2 elements in sequence".
TEST(Social, EveryMemberHasADefault) {
  // Every member is filled so that none can be lost unnoticed, and unread sits at the u16 limit of
  // 65535. One array text and one object text must both produce this value, so a change here has
  // to be made in both.
  const Social full{GuildStatus{"Oaks", 0, 3, ""},
                    std::pair<std::string, std::string>{"Bo", "Elms"},
                    {Letter{"m1", "Bo", "Hi", 5, std::nullopt, std::nullopt}},
                    65535,
                    {RosterEntry{"Ana", 1, 2, false, 3}},
                    {Friend{"Cy", "", true, 0, 0, ""}},
                    {"Di"},
                    {OrderRow{"o1", 9, "Cy", "", -3, 0, 0}}};
  // The two long texts mix nested forms on purpose of coverage: the array one holds a friend as an
  // object, the object one holds a friend as an array. An order row cut after its second element
  // is refused, while the five-element row passes with its last two members at 0. That row must
  // spell out its empty fourth element to reach the -3, which the object form sets through `m`.
  check_cases<Social>({
      {"{}", Social{}},
      {"[]", Social{}},
      {"[null,null,[],0,[],[],[],[]]", Social{}},
      {R"([["Oaks",0,3],["Bo","Elms"],[["m1","Bo","Hi",5]],65535,[["Ana",1,2,false,3]],[{"n":"Cy","o":true}],["Di"],[["o1",9,"Cy","",-3]]])",
       full},
      {R"({"orders":[{"id":"o1","r":9,"c":"Cy","m":-3}],"ignores":["Di"],"friends":[["Cy","",true]],"roster":[["Ana",1,2,false,3]],"unread":65535,"letters":[{"id":"m1","from":"Bo","text":"Hi","coins":5}],"invite":["Bo","Elms"],"guild":{"name":"Oaks","rank":0,"members":3}})",
       full},
      {"[null,null,[],0,[],[],[],[],0]", "invalid length 9, expected 8 elements in sequence"},
      {R"({"invite":["Bo","Elms","x"]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"invite":["Bo"]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"unread":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"unread":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"roster":[{"name":"Ana"}]})", "invalid type: map, expected tuple struct RosterEntry"},
      {R"({"friends":null})", "invalid type: null, expected a sequence"},
      {R"({"ignores":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"orders":[["o1",9]]})", "invalid length 2, expected struct OrderRow with 7 elements"},
      {R"({"letters":[],"letters":[]})", "duplicate field `letters`"},
      {"\"s\"", "invalid type: string \"s\", expected struct Social"},
  });
}

}  // namespace
}  // namespace tovik_protocol_test
