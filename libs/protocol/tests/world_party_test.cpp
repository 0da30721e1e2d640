/*
 * Covers reading of party members, combat events and chat lines, in object and array form, against
 * an expected record or an exact error text. The party member cases grow from one base:
 * member_members holds the required JSON members, base_member the matching record, and member_with
 * adds more text to the first while edited changes the second. Trailing members may be left out
 * and then take their defaults, which the shorter inputs rely on.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/world/party.hpp"
#include "world_cases.hpp"

namespace tovik_protocol_test {
namespace {

using namespace tovik_protocol::gameplay;

// Kept without braces so that a case can close it as it stands or append to it. The values must
// stay in step with base_member, since the cases compare the two.
const std::string member_members =
    R"("id":1,"name":"Ada","health":100,"max_health":120,"leader":true,"class":3)";

// Sets just the six required members, so the others keep the defaults of the struct and the cases
// also check that the reader leaves them there.
PartyMember base_member() {
  PartyMember m;
  m.id = 1;
  m.name = "Ada";
  m.health = 100;
  m.max_health = 120;
  m.leader = true;
  // `class` is a C++ keyword, hence the trailing underscore; the JSON key is plain `class`.
  m.class_ = 3;
  return m;
}

// `extra` is raw JSON such as "tg":300 and must not be empty, or the text would end in a comma
// before the brace. Nothing is replaced: adding "id":2 gives the text two ids, which is how the
// duplicate case is made.
std::string member_with(const std::string& extra) { return "{" + member_members + "," + extra + "}"; }

// For `aw`, null means absent and equals the base, while {} and [] both give a present Away
// holding its defaults. `spec` may be left out but does not accept null. When several required
// members are missing, the first in declaration order is named: the text without id and class
// reports `id`.
TEST(PartyMember, Reads) {
  const PartyMember base = base_member();
  check_cases<PartyMember>({
      {R"([1,"Ada",100,120,true,3])", base},
      {"{" + member_members + "}", base},
      {member_with(R"("aw":null)"), base},
      {member_with(R"("aw":{})"), edited(base, [](PartyMember& m) { m.aw = Away{}; })},
      {member_with(R"("aw":[])"), edited(base, [](PartyMember& m) { m.aw = Away{}; })},
      {member_with(R"("tg":300)"), edited(base, [](PartyMember& m) { m.tg = 300; })},
      {R"([1,"Ada",100,120,true,3,2,true,[[3,120,1]],18446744073709551615,["away",true]])",
       edited(base,
              [](PartyMember& m) {
                m.spec = 2;
                m.filler = true;
                // One effect in its three-number form: kind 3, remaining 120, dispel 1. Two
                // numbers are also a valid effect, but [3] alone is refused.
                m.fx = {{3, 120, 1}};
                // The largest u64. In this record tg is 64 bits wide, so 300 is accepted, whereas
                // ChatMessage limits its tg to u8 and refuses 300.
                m.tg = 18446744073709551615u;
                m.aw = Away{"away", true};
              })},
      {R"([1,"Ada",100,120,true])", "invalid length 5, expected struct PartyMember with 11 elements"},
      {R"([1,"Ada",100,120,true,3,0,false,[],0,null,0])",
       "invalid length 12, expected 11 elements in sequence"},
      {R"({"id":1,"name":"Ada","health":100,"max_health":120,"leader":true})", "missing field `class`"},
      {R"({"name":"Ada","health":100,"max_health":120,"leader":true})", "missing field `id`"},
      {member_with(R"("spec":null)"), "invalid type: null, expected u8"},
      {member_with(R"("aw":["x",true,1])"), "invalid length 3, expected 2 elements in sequence"},
      {member_with(R"("aw":{"o":"yes"})"), "invalid type: string \"yes\", expected a boolean"},
      {member_with(R"("aw":"x")"), "invalid type: string \"x\", expected struct Away"},
      {member_with(R"("fx":[[3]])"),
       "invalid length 1, expected an effect: [kind, remaining] or [kind, remaining, dispel]"},
      {member_with(R"("id":2)"), "duplicate field `id`"},
      {R"([1,"Ada",65536,120,true,3])", "invalid value: integer `65536`, expected u16"},
      {R"([1,"Ada",100,120,"yes",3])", "invalid type: string \"yes\", expected a boolean"},
      {"1", "invalid type: integer `1`, expected struct PartyMember"},
  });
}

TEST(CombatEvent, AbilityDefaultsToTheLargestU16) {
  const CombatEvent six{1, 2, 3, 4, 5, 6};
  // Pins the default itself. The cases below compare with `six`, which takes its ability from the
  // same struct, so they could still pass if the default changed.
  EXPECT_EQ(six.ability, 65535);
  // An explicit ability of 0 must stay 0 and not turn into the default 65535, and null is not a
  // way to ask for the default. Booleans are strict too: 1 in the seventh place is refused instead
  // of being read as true.
  check_cases<CombatEvent>({
      {"[1,2,3,4,5,6]", six},
      {R"({"sequence":1,"source":2,"target":3,"damage":4,"outcome":5,"school":6})", six},
      {R"({"sequence":1,"source":2,"target":3,"damage":4,"outcome":5,"school":6,"ability":0})",
       edited(six, [](CombatEvent& e) { e.ability = 0; })},
      {"[1,2,3,4,5,6,true,7,8,true,true,9]", CombatEvent{1, 2, 3, 4, 5, 6, true, 7, 8, true, true, 9}},
      {"[1,2,3,4,5]", "invalid length 5, expected struct CombatEvent with 12 elements"},
      {"[1,2,3,4,5,6,false,0,0,false,false,0,0]", "invalid length 13, expected 12 elements in sequence"},
      {R"({"sequence":1,"source":2,"target":3,"damage":4,"outcome":5,"school":6,"ability":null})",
       "invalid type: null, expected u16"},
      {R"({"sequence":1,"source":2,"target":3,"outcome":5})", "missing field `damage`"},
      {"[1,2,3,65536,5,6]", "invalid value: integer `65536`, expected u16"},
      {"[1,2,3,4,5,6,1]", "invalid type: integer `1`, expected a boolean"},
  });
}

// The first four members are required and the last three default to 0. A bad value is reported
// while the text is being read, before missing members are looked for: the input with
// "channel":null also lacks `name`, but the null is what gets reported.
TEST(ChatMessage, Reads) {
  const ChatMessage four{1, 2, "Ada", "hi", 0, 0, 0};
  check_cases<ChatMessage>({
      {R"({"text":"hi","name":"Ada","speaker":2,"sequence":1})", four},
      {R"([1,2,"Ada","hi"])", four},
      {R"([1,2,"Ada","hi",3,4,255])", ChatMessage{1, 2, "Ada", "hi", 3, 4, 255}},
      {R"({"sequence":1,"speaker":2,"name":"Ada","text":"hi","tg":300})",
       "invalid value: integer `300`, expected u8"},
      {R"([1,2,"Ada"])", "invalid length 3, expected struct ChatMessage with 7 elements"},
      {R"([1,2,"Ada","hi",0,0,0,0])", "invalid length 8, expected 7 elements in sequence"},
      {R"({"sequence":1,"speaker":2,"name":"Ada"})", "missing field `text`"},
      {R"({"sequence":1,"speaker":2,"text":"hi","channel":null})", "invalid type: null, expected u8"},
      {R"([1,2,"Ada",5])", "invalid type: integer `5`, expected a string"},
  });
}

}  // namespace
}  // namespace tovik_protocol_test
