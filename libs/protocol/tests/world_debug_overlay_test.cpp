/*
 * Reads the records of a debug snapshot, from single auras and threat rows up to the whole that
 * contains them, and compares each with an expected value or exact error text. Most records accept
 * an object or a positional array, and the tables pin down which members may be left out and which
 * of those also accept null. The target has shared texts and a matching base record, which the
 * test of the whole snapshot uses again.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/world/debug_overlay.hpp"
#include "world_cases.hpp"

namespace tovik_protocol_test {
namespace {

using namespace tovik_protocol::debug;

// Holds the twelve members a target cannot do without. The other seven, up to the full nineteen,
// are left to their defaults.
const std::string target_members =
    R"("id":1,"name":"Wolf","level":10,"health":-5,"max_health":50,"resource":0,"max_resource":100,)"
    R"("auras":[],"ai":2,"threat":[],"leash_mm":-1,"at":[3,4])";
// The same target by position. The fourth element, species, is an empty string and not null,
// because species may be missing but refuses null. The player comes last and is left off, so a
// case can append it after a comma.
const std::string target_first_eighteen =
    R"(1,"Wolf",null,"",null,10,-5,50,0,100,[],2,null,[],-1,null,null,[3,4])";

// Must stay in step with the two texts above. The resource and the empty aura and threat lists are
// not set, so the comparison relies on their initial values agreeing with the 0 and [] in those
// texts.
TargetInfo base_target() {
  TargetInfo t;
  t.id = 1;
  t.name = "Wolf";
  t.level = 10;
  t.health = -5;
  t.max_health = 50;
  t.max_resource = 100;
  t.ai = 2;
  t.leash_mm = -1;
  t.at = {3, 4};
  return t;
}

// Can only add members. Repeating one that the base text already holds makes a duplicate, which is
// why the case with filled auras and threat spells out the whole object.
std::string target_with(const std::string& extra) { return "{" + target_members + "," + extra + "}"; }

TEST(TargetInfo, Reads) {
  const TargetInfo base = base_target();
  const PlayerInfo player{1, 2, "vale", -300, true, false, true};
  // Values are checked as they are met and missing members only at the end, so {"max_health":-5}
  // reports the number and not the missing id. Of several missing members the first in declaration
  // order is named: without both name and at, the error is about name. Null stands for absence in
  // spawn, pool and player, but not in species. The unknown keys note and extra are skipped
  // whatever they contain.
  check_cases<TargetInfo>({
      {"{" + target_members + "}", base},
      {"[" + target_first_eighteen + "]", base},
      {"[" + target_first_eighteen + R"(,[1,2,"vale",-300,true,false,true]])",
       edited(base, [&](TargetInfo& t) { t.player = player; })},
      {target_with(R"("spawn":3,"species":"wolf","pool":65535,"aggro":18446744073709551615,)"
                   R"("from_start_mm":4294967295,"respawn_ticks":0,"note":{"x":[1,{}]},"extra":[1,2])"),
       edited(base,
              [](TargetInfo& t) {
                // Fills the members that the base leaves at their defaults, apart from the player.
                // Pool, aggro and from_start_mm take the largest values of 16, 64 and 32 bits, so
                // a narrower type on the way would lose digits.
                t.spawn = 3;
                t.species = "wolf";
                t.pool = 65535;
                t.aggro = 18446744073709551615u;
                t.from_start_mm = 4294967295u;
                // A zero that was sent is a value of its own and has to be kept apart from a
                // missing one.
                t.respawn_ticks = 0;
              })},
      {target_with(R"("auras":[{"kind":1,"stacks":2,"ticks":3,"source":4}],"threat":[[5,"Bo",4294967295]])"),
       "duplicate field `auras`"},
      {R"({"id":1,"name":"Wolf","level":10,"health":-5,"max_health":50,"resource":0,"max_resource":100,)"
       R"("auras":[{"kind":1,"stacks":2,"ticks":3,"source":4}],"ai":2,"threat":[[5,"Bo",4294967295]],)"
       R"("leash_mm":-1,"at":[3,4]})",
       edited(base,
              [](TargetInfo& t) {
                // The false is the mark, which the object text leaves out and which stands second
                // by position.
                t.auras = {AuraInfo{1, false, 2, 3, 4}};
                t.threat = {ThreatRow{5, "Bo", 4294967295u}};
              })},
      {target_with(R"("species":null)"), "invalid type: null, expected a string"},
      {target_with(R"("spawn":null,"pool":null,"player":null)"), base},
      {R"({"id":1,"name":"Wolf","level":10,"health":-5,"max_health":50,"resource":0,"max_resource":100,)"
       R"("auras":[],"ai":2,"threat":[],"leash_mm":-1})",
       "missing field `at`"},
      {R"({"id":1,"level":10,"health":-5,"max_health":50,"resource":0,"max_resource":100,)"
       R"("auras":[],"ai":2,"threat":[],"leash_mm":-1})",
       "missing field `name`"},
      {target_with(R"("max_health":-5)"), "duplicate field `max_health`"},
      {R"({"max_health":-5})", "invalid value: integer `-5`, expected u32"},
      {R"({"from_start_mm":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"at":[1,2,3]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"at":[1]})", "invalid length 1, expected an array of length 2"},
      {R"({"auras":null})", "invalid type: null, expected a sequence"},
      {R"({"threat":{}})", "invalid type: map, expected a sequence"},
      {R"({"player":[1,2,"z",0,true]})", "invalid length 5, expected struct PlayerInfo with 7 elements"},
      {R"([1,"Wolf",null,"",null,10,-5,50,0,100,[],2,null,[],-1,null,null])",
       "invalid length 17, expected struct TargetInfo with 19 elements"},
      // Spawn, species and pool have rules for absence; level is the first
      // member without one.
      {R"([1,"Wolf",null])", "invalid length 5, expected struct TargetInfo with 19 elements"},
      {"[" + target_first_eighteen + ",null,0]", "invalid length 20, expected 19 elements in sequence"},
      {"5", "invalid type: integer `5`, expected struct TargetInfo"},
  });
}

TEST(AuraInfo, MarkDefaultsButRefusesNull) {
  // The one-element array reports length 2, not 1: the mark at index 1 has a default, so stacks at
  // index 2 is the first member that cannot be filled. Null is refused for the mark because a
  // default covers only a missing key.
  check_cases<AuraInfo>({
      {R"({"kind":1,"stacks":2,"ticks":3,"source":4})", AuraInfo{1, false, 2, 3, 4}},
      {"[1,true,2,3,4]", AuraInfo{1, true, 2, 3, 4}},
      {R"({"kind":1,"stacks":2,"ticks":3,"source":4,"mark":null})", "invalid type: null, expected a boolean"},
      {R"({"kind":1,"stacks":2,"ticks":3,"source":4,"mark":1})",
       "invalid type: integer `1`, expected a boolean"},
      {"[1]", "invalid length 2, expected struct AuraInfo with 5 elements"},
      {"[1,false,2,3]", "invalid length 4, expected struct AuraInfo with 5 elements"},
      {"[1,false,2,3,4,5]", "invalid length 6, expected 5 elements in sequence"},
      {R"({"kind":1,"ticks":3,"source":4})", "missing field `stacks`"},
  });
}

TEST(ThreatRow, Reads) {
  // No member has a default, so a short array reports its real length. The object row lists its
  // keys in reverse, which must make no difference. The threat accepts 4294967295 and refuses
  // 4294967296, which is 2^32.
  check_cases<ThreatRow>({
      {R"([1,"Bo",4294967295])", ThreatRow{1, "Bo", 4294967295u}},
      {R"({"threat":0,"name":"","id":0})", ThreatRow{0, "", 0}},
      {R"([1,"Bo",4294967296])", "invalid value: integer `4294967296`, expected u32"},
      {R"([1,"Bo"])", "invalid length 2, expected struct ThreatRow with 3 elements"},
      {R"({"id":1,"threat":1})", "missing field `name`"},
  });
}

TEST(PlayerInfo, InvisibleDefaultsToFalse) {
  // Serves both six-member texts, which leave out invisible, so its last value is the default
  // false.
  const PlayerInfo six{1, 2, "vale", -3, true, true, false};
  // Because the defaulted member is the last one, an array of six is complete and one of five
  // fails at staff with length 5. A default in the middle would move that number.
  check_cases<PlayerInfo>({
      {R"({"class":1,"spec":2,"zone":"vale","y_mm":-3,"marked":true,"staff":true})", six},
      {R"([1,2,"vale",-3,true,true])", six},
      {R"([1,2,"vale",-3,true,true,true])", edited(six, [](PlayerInfo& p) { p.invisible = true; })},
      {R"([1,2,"vale",-3,true])", "invalid length 5, expected struct PlayerInfo with 7 elements"},
      {R"([1,2,"vale",-3,true,true,true,0])", "invalid length 8, expected 7 elements in sequence"},
      {R"({"class":1,"spec":2,"zone":"vale","y_mm":-3,"marked":true,"staff":true,"invisible":null})",
       "invalid type: null, expected a boolean"},
      {R"({"class":1,"spec":2,"zone":"vale","y_mm":-3,"staff":true})", "missing field `marked`"},
  });
}

TEST(MeInfo, Reads) {
  // The numbers include a negative health and the largest 32-bit and 64-bit values, so a wrong
  // width or sign in one member breaks the comparison.
  const MeInfo me{true, false, {1, -2, 3}, 90, -1, 4294967295u, true, 2, 18446744073709551615u};
  // The object names its members in the opposite order to the array and must give the same record.
  // All nine are required. For the position, two numbers and four numbers fail with different
  // wording: too few names the expected array length, too many names the count of elements.
  check_cases<MeInfo>({
      {"[true,false,[1,-2,3],90,-1,4294967295,true,2,18446744073709551615]", me},
      {R"({"selected":18446744073709551615,"hunted_by":2,"fighting":true,"max_health":4294967295,)"
       R"("health":-1,"facing":90,"at":[1,-2,3],"gm":false,"marked":true})",
       me},
      {"[true,false,[1,-2],90,-1,1,true,2,1]", "invalid length 2, expected an array of length 3"},
      {"[true,false,[1,2,3,4],90,-1,1,true,2,1]", "invalid length 4, expected 3 elements in sequence"},
      {"[true,false,[1,2,3],90,-1,1,true,2]", "invalid length 8, expected struct MeInfo with 9 elements"},
      {"[true,false,[1,2,3],65536,-1,1,true,2,1]", "invalid value: integer `65536`, expected u16"},
      {R"({"marked":true})", "missing field `gm`"},
  });
}

TEST(ServerInfo, WorkerAndZoneDefaultToEmpty) {
  // The two empty strings are what worker and zone become when they are left out.
  const ServerInfo seven{1, 2, 3, 4, 5, 6, 7, "", ""};
  // Seven numbers are enough, and six fail with length 6 because tick_us has no default. A null
  // worker is refused, so a sender without one has to drop the key or send an empty string.
  check_cases<ServerInfo>({
      {R"({"players":1,"fighters":2,"creatures":3,"creatures_up":4,"queue":5,"inputs":6,"tick_us":7})",
       seven},
      {"[1,2,3,4,5,6,7]", seven},
      {R"([1,2,3,4,5,6,7,"w1","vale"])", ServerInfo{1, 2, 3, 4, 5, 6, 7, "w1", "vale"}},
      {"[1,2,3,4,5,6]", "invalid length 6, expected struct ServerInfo with 9 elements"},
      {R"([1,2,3,4,5,6,7,"w","z",0])", "invalid length 10, expected 9 elements in sequence"},
      {R"({"players":1,"fighters":2,"creatures":3,"creatures_up":4,"queue":5,"inputs":6,"tick_us":7,"worker":null})",
       "invalid type: null, expected a string"},
      {R"({"players":1,"fighters":2,"creatures":3,"creatures_up":4,"queue":5,"inputs":6})",
       "missing field `tick_us`"},
  });
}

TEST(TickPhases, SixPhasesExactly) {
  // Each list needs six entries: five are not padded and seven are not cut. The two lists use
  // different numbers in the accepted row, so mixing up the mean and the worst times would be
  // noticed.
  check_cases<TickPhases>({
      {"[10,[1,2,3,4,5,6],[7,8,9,10,11,12],13]",
       TickPhases{10, {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, 13}},
      {"[10,[1,2,3,4,5],[1,2,3,4,5,6],13]", "invalid length 5, expected an array of length 6"},
      {"[10,[1,2,3,4,5,6,7],[1,2,3,4,5,6],13]", "invalid length 7, expected 6 elements in sequence"},
      {"[10,1,[1,2,3,4,5,6],13]", "invalid type: integer `1`, expected an array of length 6"},
      {"[10,[1,2,3,4,5,6],[1,2,3,4,5,6]]", "invalid length 3, expected struct TickPhases with 4 elements"},
      {R"({"ticks":1,"mean_us":[0,0,0,0,0,0],"worst_us":[0,0,0,0,0,0]})", "missing field `worst_tick_us`"},
  });
}

TEST(DebugInfo, PartsAreOptional) {
  // Just the tick is required. The four parts are empty whether their keys are missing, null or
  // cut off the end of the array.
  const DebugInfo tick_only{7, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  check_cases<DebugInfo>({
      {R"({"tick":7})", tick_only},
      {"[7]", tick_only},
      {R"({"tick":7,"target":null,"me":null})", tick_only},
      {"[7,null,null,null,[1,[0,0,0,0,0,0],[0,0,0,0,0,0],2]]", edited(tick_only,
                                                                      [](DebugInfo& d) {
                                                                        // The empty braces zero all six entries of each
                                                                        // list, which matches the zeros in the text. The
                                                                        // three nulls before it are needed to reach the last
                                                                        // position.
                                                                        d.phases = TickPhases{1, {}, {}, 2};
                                                                      })},
      {"{\"tick\":7,\"target\":{" + target_members + R"(},"server":[1,2,3,4,5,6,7]})",
       edited(tick_only,
              [](DebugInfo& d) {
                // The text of this case embeds the shared target members, so the base record
                // describes the nested target without repeating its values.
                d.target = base_target();
                // The nested server is an array of seven, so its own defaults for worker and zone
                // must apply inside the larger record too.
                d.server = ServerInfo{1, 2, 3, 4, 5, 6, 7, "", ""};
              })},
      {"[]", "invalid length 0, expected struct DebugInfo with 5 elements"},
      {"[7,null,null,null,null,0]", "invalid length 6, expected 5 elements in sequence"},
      {R"({"tick":7,"target":null,"target":null})", "duplicate field `target`"},
      {R"({"target":null})", "missing field `tick`"},
      {R"({"tick":7,"me":[true]})", "invalid length 1, expected struct MeInfo with 9 elements"},
      {R"({"tick":7,"server":"busy"})", "invalid type: string \"busy\", expected struct ServerInfo"},
      {"\"debug\"", "invalid type: string \"debug\", expected struct DebugInfo"},
  });
}

}  // namespace
}  // namespace tovik_protocol_test
