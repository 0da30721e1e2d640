/*
 * Checks how a State is read from JSON text, both as an object and as an array. Cases start from
 * the smallest accepted State and alter its text: with() puts members in front, replaced() swaps a
 * value, without() drops a member and first_elements() cuts the array form short. Each text is
 * paired with either the State it must give, built by edited() from the minimal one, or the exact
 * error message. The last test mostly reads directly, so that it can look at single members whose
 * widths differ under the same name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/world/state.hpp"
#include "world_cases.hpp"
#include "world_state_fixture.hpp"

namespace tovik_protocol_test {
namespace {

using namespace tovik_protocol::gameplay;

// An object with `members` (text ending in a comma) before those of `base`,
// by default the smallest object.
std::string with(const std::string& members, const std::string& base = minimal_state_object()) {
  // substr(1) drops the opening brace of `base`, so `members` comes first in the object: `"pr":7,`
  // before `{"a":1}` gives `{"pr":7,"a":1}`. A member that `base` already holds then appears
  // twice, which is how the `health` case gets its duplicate error. `base` must not be empty,
  // since substr(1) would throw.
  return "{" + members + base.substr(1);
}

// The smallest object with `key` given `value`.
std::string replaced(const std::string& key, const std::string& value) {
  // Swapping the value keeps the member single. Adding a second one through with() would end in a
  // duplicate error instead of the value error under test.
  return object(with_member(required_state_members(), key, value));
}

// The smallest object without `key`.
std::string without(const std::string& key) { return object(without_member(required_state_members(), key)); }

std::string first_elements(std::size_t n) {
  std::vector<std::string> all = minimal_state_elements();
  // resize() cuts the list when n is below its length and would pad it with "null" above that. The
  // calls here pass 5 to 40 against a list of 41, so they cut.
  all.resize(n, "null");
  return joined(all);
}

// Names must match exactly: `Health` and `music_` count as unknown members and are passed over, as
// is the nested `extra_key`. For `trade`, `invited_by`, `dungeon` and `debug_info` an explicit
// null reads the same as absence.
TEST(State, ObjectForm) {
  const State base = minimal_state();
  check_cases<State>({
      {minimal_state_object(), base},
      {with(R"("Health":"x","extra_key":{"a":[1,{}]},"music_":null,)"), base},
      {with(R"("trade":null,"invited_by":null,"dungeon":null,"debug_info":null,)"), base},
      {with(R"("pr":4294967295,"lk":7,"invited_by":"Bo","music":3,"breath":65535,"flying":"gryphon",)"),
       edited(base,
              [](State& s) {
                s.pr = 4294967295u;
                s.lk = 7;
                s.invited_by = "Bo";
                s.music = 3;
                s.breath = 65535;
                s.flying = "gryphon";
              })},
      {with(R"("quests_done":"01","fl":"8","wf":"0000000000000000f","quests_done_same":true,)"),
       edited(base,
              [](State& s) {
                // Flag sets are hex text with the lowest digit first, four bits to a digit. In
                // "01" the 1 is the second digit, so it fills bits 4 to 7 and gives 0x10, not
                // 0x01.
                s.quests_done.words[0] = 0x10;
                s.fl.words[0] = 0x8;
                // A word takes 16 digits. The f in `wf` is the 17th, after sixteen zeros, so it
                // opens the second word and leaves words[0] at zero.
                s.wf.words[1] = 0xf;
                s.quests_done_same = true;
              })},
      {with(R"("dc":[[1,2,3]],"gestures":[[1,2,255,4]],)", replaced("quests", "[[3,[]],[4,[-32768,32767]]]")),
       edited(base,
              [](State& s) {
                // `quests` is part of the smallest object, so this case replaces it, while `dc`
                // and `gestures` are absent there and can be put in front. The two progress values
                // are the ends of the i16 range.
                s.quests = {QuestState{3, {}}, QuestState{4, {-32768, 32767}}};
                s.dc = {{1, 2, 3}};
                s.gestures = {chat::Gesture{1, 2, 255, 4}};
              })},
      {with(
           R"("shared_quest":[9,"Bo"],"escort":[1,2,3,4,255,6],"scene":[1,2,true],"defend":[4294967295,0,false],"cinematic":[1,65535],)"),
       edited(base,
              [](State& s) {
                s.shared_quest = SharedQuest{9, "Bo"};
                s.escort = EscortStatus{1, 2, 3, 4, 255, 6};
                s.scene = chat::SceneStatus{1, 2, true};
                s.defend = chat::DefendStatus{4294967295u, 0, false};
                s.cinematic = chat::CinematicStatus{1, 65535};
              })},
      {with(R"("debug_info":{"tick":5},)"), edited(base,
                                                   [](State& s) {
                                                     tovik_protocol::debug::DebugInfo info;
                                                     info.tick = 5;
                                                     // The member holds its value in a Box, so the
                                                     // expected DebugInfo is built first and then boxed.
                                                     // An error inside it surfaces with the inner text
                                                     // alone: `{}` reports the missing `tick` without
                                                     // naming `debug_info`.
                                                     s.debug_info =
                                                         Box<tovik_protocol::debug::DebugInfo>(info);
                                                   })},
      {with(R"("debug_info":{},)"), "missing field `tick`"},
      {with(R"("fl":"","fl":"",)"), "duplicate field `fl`"},
      {with(R"("health":65535,)"), "duplicate field `health`"},
  });
}

// Limits are tested on both sides where it matters: 65535 fits the u16 `health`, 65536 does not. A
// member that may be absent need not accept null: `quests_done` can be left out, yet null fails
// because a string is expected.
TEST(State, MemberValues) {
  const State base = minimal_state();
  // The lowest i64 is written as -9223372036854775807 - 1 because C++ applies the minus to a
  // positive literal, and 9223372036854775808 does not fit. The `progression` array has 6 elements
  // but the error says 7: the element at index 6 has a default and is passed over, and the one at
  // index 7 is the first that must be there.
  check_cases<State>({
      {replaced("health", "65535"), edited(base, [](State& s) { s.health = 65535; })},
      {replaced("health", "65536"), "invalid value: integer `65536`, expected u16"},
      {replaced("quest_stage", "-32768"), edited(base, [](State& s) { s.quest_stage = -32768; })},
      {replaced("quest_progress", "32768"), "invalid value: integer `32768`, expected i16"},
      {replaced("experience", "-9223372036854775808"),
       edited(base, [](State& s) { s.experience = -9223372036854775807 - 1; })},
      {replaced("tokens", "-1"), edited(base, [](State& s) { s.tokens = -1; })},
      {replaced("cooldown_ticks", "-1"), "invalid value: integer `-1`, expected u64"},
      {replaced("health", "null"), "invalid type: null, expected u16"},
      {replaced("stats", "null"), "invalid type: null, expected struct Stats"},
      {replaced("quests", "null"), "invalid type: null, expected a sequence"},
      {replaced("blade_owned", "1"), "invalid type: integer `1`, expected a boolean"},
      {replaced("quests", "[[3]]"), "invalid length 1, expected a tuple of size 2"},
      {replaced("quests", "[[3,[1],4]]"), "invalid length 3, expected 2 elements in sequence"},
      {replaced("quests", R"([{"v1":3,"v2":[]}])"), "invalid type: map, expected a tuple of size 2"},
      {replaced("nearby", R"([[3,42,"Ana"],[3,42]])"),
       "invalid length 2, expected struct Nearby with 5 elements"},
      {replaced("effects", "[[3,120,5]]"), "unknown dispel class"},
      {replaced("chat", R"([[1,2,"Bo","hi",0,0,256]])"), "invalid value: integer `256`, expected u8"},
      {replaced("progression", "[0,0,0,[0,0,0],0,null]"),
       "invalid length 7, expected struct Progression with 29 elements"},
      {replaced("life", "[]"), "invalid length 0, expected struct Life with 2 elements"},
      {with(R"("quests_done":null,)"), "invalid type: null, expected a string"},
      {with(R"("quests_done":"12g4",)"), "'g' is not a hex digit"},
      {with(R"("fl":"00000000000000000000000000000000000000000000000000000000000000000",)"),
       "a flag set of 65 digits is too long"},
      {with(R"("escort":[1,2,3,4,256,6],)"), "invalid value: integer `256`, expected u8"},
      {with(R"("scene":[1,2,1],)"), "invalid type: integer `1`, expected a boolean"},
      {with(R"("dc":[[1,2]],)"), "invalid length 2, expected a tuple of size 3"},
      {with(R"("dc":[[1,256,3]],)"), "invalid value: integer `256`, expected u8"},
      {with(R"("gestures":[[1,2,3]],)"), "invalid length 3, expected a tuple of size 4"},
      {with(R"("cinematic":{"v1":1,"v2":2},)"), "invalid type: map, expected a tuple of size 2"},
      {with(R"("depleted":null,)"), "invalid type: null, expected a sequence"},
      {with(R"("music":256,)"), "invalid value: integer `256`, expected u8"},
      {with(R"("pr":-1,)"), "invalid value: integer `-1`, expected u32"},
  });
}

// When several members are absent, one is reported. For `{}` that is `combat_events`, and
// supplying `loot` and `enemies` does not change it, so it stands ahead of the other required
// members.
TEST(State, AbsentRequiredMembers) {
  check_cases<State>({
      {without("loot"), "missing field `loot`"},
      {without("health"), "missing field `health`"},
      {without("combat_events"), "missing field `combat_events`"},
      {R"({"loot":[],"enemies":[]})", "missing field `combat_events`"},
      {"{}", "missing field `combat_events`"},
  });
  // Declaration order decides which absent member is named, not key order.
  Members reversed = without_member(without_member(required_state_members(), "loot"), "nearby");
  std::reverse(reversed.begin(), reversed.end());
  // Both `loot` and `nearby` are gone and the remaining keys run backwards. The answer `nearby`
  // therefore shows that it is declared ahead of `loot`.
  check_cases<State>({{object(reversed), "missing field `nearby`"}});
}

// In the array form the position alone identifies a member, so these cases pin the declared order.
// Moving, inserting or removing a member of State shifts the indexes and lengths used below.
TEST(State, ArrayForm) {
  const State base = minimal_state();
  // Index 24 and the ten elements appended below are counted from this length. ASSERT ends the
  // test here if it changes, before values land on the wrong members.
  ASSERT_EQ(minimal_state_elements().size(), 41u);
  std::vector<std::string> full = minimal_state_elements();
  full.insert(full.end(), {"[]", "[[1,2,3]]", "null", "null", "[[1,2,3,4,5]]", "7", R"("bat")", "null",
                           R"({"shift":5})", "[[9,8,7]]"});
  // 41 elements plus 10 make the full 51, with `npcs` at index 42, the hazards at 45 and `dc` last
  // at 50.
  ASSERT_EQ(full.size(), 51u);
  std::vector<std::string> extra = full;
  extra.push_back("0");
  std::vector<std::string> no_invite = minimal_state_elements();
  // Index 24 is `invited_by`. Unlike in the object form, its element may not be left out: an array
  // of 24 elements fails with length 24.
  no_invite[24] = R"("Bo")";
  // A short array fails at the first absent element without a default, and the message gives that
  // index as the length. So `[]` reports 5 because indexes 0 to 4 have defaults, 7 elements report
  // 8 because index 7 has one, and 9 elements report 23 because indexes 9 to 22 do. One element
  // past 51 is refused by its count.
  check_cases<State>({
      {joined(minimal_state_elements()), base},
      {joined(no_invite), edited(base, [](State& s) { s.invited_by = "Bo"; })},
      {joined(full), edited(base,
                            [](State& s) {
                              s.npcs = {NpcHealth{1, 2, 3}};
                              s.hazards = {tovik_protocol::dungeons::Hazard{1, 2, 3, 4, 5}};
                              s.breath = 7;
                              s.flying = "bat";
                              // This element is an object inside the array form, so the two forms
                              // can be mixed by level. It gives `shift` alone, and the second
                              // value of Sky stays empty.
                              s.sky = Sky{5, std::nullopt};
                              s.dc = {{9, 8, 7}};
                            })},
      {"[]", "invalid length 5, expected struct State with 51 elements"},
      {first_elements(5), "invalid length 5, expected struct State with 51 elements"},
      {first_elements(7), "invalid length 8, expected struct State with 51 elements"},
      {first_elements(9), "invalid length 23, expected struct State with 51 elements"},
      {first_elements(23), "invalid length 23, expected struct State with 51 elements"},
      {first_elements(24), "invalid length 24, expected struct State with 51 elements"},
      {first_elements(40), "invalid length 40, expected struct State with 51 elements"},
      {joined(extra), "invalid length 52, expected 51 elements in sequence"},
      {"\"state\"", "invalid type: string \"state\", expected struct State"},
  });
}

TEST(State, WidthsDifferBetweenLookAlikeMembers) {
  // `tg` is a u64 in a party member and a u8 in a chat line and a nearby
  // character; health is 16 bits in an enemy and 32 in an npc.
  const std::string party =
      R"([{"id":1,"name":"Bo","health":1,"max_health":2,"leader":true,"class":1,"tg":4294967296}])";
  // The text ends in a comma because it is inserted in front of the existing members.
  const std::string npcs = R"("npcs":[{"id":1,"health":4294967295,"max_health":70000}],)";
  std::string text = replaced("party", party);
  // Position 1 is just behind the opening brace, the same place with() uses.
  text.insert(1, npcs);
  auto s = tovik_json::from_text<State>(text);
  // On failure the reader's own message is printed, and the test stops before `s` is dereferenced.
  ASSERT_TRUE(s) << s.error().to_string();
  // The size is asserted before element 0 is used, since indexing an empty vector is undefined
  // behaviour.
  ASSERT_EQ(s->party.size(), 1u);
  // 4294967296 is 2^32, one more than a u32 can hold, so this passes only if the member is read
  // and stored in 64 bits.
  EXPECT_EQ(s->party[0].tg, 4294967296u);
  ASSERT_EQ(s->npcs.size(), 1u);
  EXPECT_EQ(s->npcs[0].health, 4294967295u);
  check_cases<State>({
      {replaced("chat", R"([{"sequence":1,"speaker":2,"name":"Bo","text":"hi","tg":4294967296}])"),
       "invalid value: integer `4294967296`, expected u8"},
      {replaced("nearby", R"([{"class":1,"id":2,"name":"Bo","tg":256}])"),
       "invalid value: integer `256`, expected u8"},
      {replaced("enemies", R"([[1,70000,2,0,0,0,0,0,[]]])"), "invalid value: integer `70000`, expected u16"},
  });
}

}  // namespace
}  // namespace tovik_protocol_test
