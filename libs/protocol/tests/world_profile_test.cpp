/*
 * Tests the reading of a character's profile and of the records inside it, each against a value or
 * an exact error message. The smaller records come first, and Profile then nests them, so an error
 * inside a nested record surfaces unchanged as the error of the whole profile. The records differ
 * in strictness: Standing accepts arrays alone, Preload refuses unknown keys, and FlightOffer and
 * Explored skip them.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/world/profile.hpp"
#include "world_cases.hpp"

namespace tovik_protocol_test {
namespace {

using namespace tovik_protocol::gameplay;
using tovik_protocol::explore::Explored;

// Both limits of i32 matter here: -2147483648 is accepted and 2147483648 is one too many. The
// lower limit is written as a subtraction because the literal 2147483648 does not fit a 32-bit
// int. An object is refused by its type, whatever its keys are.
TEST(Standing, OnlyAnArrayOfTwo) {
  check_cases<Standing>({
      {"[2,-1500]", Standing{2, -1500}},
      {"[255,-2147483648]", Standing{255, -2147483647 - 1}},
      {"[2,2147483648]", "invalid value: integer `2147483648`, expected i32"},
      {"[2]", "invalid length 1, expected tuple struct Standing with 2 elements"},
      {"[2,1,0]", "invalid length 3, expected 2 elements in sequence"},
      {R"({"faction":2,"value":1})", "invalid type: map, expected tuple struct Standing"},
  });
}

// Both texts come first in the array, so a swap of node and name would go unnoticed by the reader.
// The unknown key `via` is skipped together with its whole array value. With node and hops both
// missing, node is named because it is declared first.
TEST(FlightOffer, NodeComesBeforeName) {
  const FlightOffer offer{"n7", "Harbour", 120, 2};
  check_cases<FlightOffer>({
      {R"(["n7","Harbour",120,2])", offer},
      {R"({"hops":2,"fare":120,"name":"Harbour","node":"n7","via":[1]})", offer},
      {R"({"name":"Harbour","fare":120})", "missing field `node`"},
      {R"({"node":"n7","name":"Harbour","fare":120})", "missing field `hops`"},
      {R"(["n7","Harbour",120])", "invalid length 3, expected struct FlightOffer with 4 elements"},
      {R"(["n7","Harbour",120,2,0])", "invalid length 5, expected 4 elements in sequence"},
      {R"(["n7","Harbour",120,256])", "invalid value: integer `256`, expected u8"},
      {R"(["n7","Harbour",-1,2])", "invalid value: integer `-1`, expected u32"},
  });
}

TEST(Explored, CellsStayAsRead) {
  check_cases<Explored>({
      {R"({"world":"w","cells":""})", Explored{"w", ""}},
      {R"(["w","AAEC\u00e9"])", Explored{"w", "AAEC\xc3\xa9"}},
      {R"({"world":"w","cells":"x","seen":1})", Explored{"w", "x"}},
      {R"({"cells":"x"})", "missing field `world`"},
      {R"({"world":"w","cells":7})", "invalid type: integer `7`, expected a string"},
      {R"({"world":"w","cells":[]})", "invalid type: sequence, expected a string"},
      {R"(["w"])", "invalid length 1, expected struct Explored with 2 elements"},
      {R"(["w","x",1])", "invalid length 3, expected 2 elements in sequence"},
  });
}

// An unknown key stops the reading at once: {"extra":1,"zone":"z"} reports `extra`, although
// digest is missing as well. The message lists the accepted keys, so adding a member to Preload
// changes these texts.
TEST(Preload, RefusesKeysItDoesNotName) {
  check_cases<Preload>({
      {R"({"zone":"z","digest":"d"})", Preload{"z", "d"}},
      {R"(["z","d"])", Preload{"z", "d"}},
      {R"({"zone":"z","digest":"d","size":1})", "unknown field `size`, expected `zone` or `digest`"},
      {R"({"extra":1,"zone":"z"})", "unknown field `extra`, expected `zone` or `digest`"},
      {R"({"zone":"z"})", "missing field `digest`"},
      {R"(["z"])", "invalid length 1, expected struct Preload with 2 elements"},
      {R"(["z","d","e"])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"zone":"z","zone":"y"})", "duplicate field `zone`"},
  });
}

// Social, explored and preload are optional and accept null; reputation and flights are lists,
// which may be absent or empty but not null. An empty object for social gives a present Social{},
// which differs from no social at all. Preload keeps its refusal of unknown keys when nested here.
TEST(Profile, EveryMemberMayBeLeftOut) {
  // The array form reaches this value with two elements, since the three members after reputation
  // may be cut off. The null in front is needed there to hold the place of social.
  const Profile standing_only{std::nullopt, {Standing{2, -1500}}, {}, std::nullopt, std::nullopt};
  check_cases<Profile>({
      {"{}", Profile{}},
      {"[]", Profile{}},
      {"[null,[[2,-1500]]]", standing_only},
      {R"({"social":null,"explored":null,"preload":null,"reputation":[[2,-1500]]})", standing_only},
      {R"([{},[],[["n","N",1,0]],["w","c"],["z","d"]])",
       Profile{Social{}, {}, {FlightOffer{"n", "N", 1, 0}}, Explored{"w", "c"}, Preload{"z", "d"}}},
      {"[null,[],[],null,null,0]", "invalid length 6, expected 5 elements in sequence"},
      {R"({"reputation":null})", "invalid type: null, expected a sequence"},
      {R"({"flights":null})", "invalid type: null, expected a sequence"},
      {R"({"flights":[],"flights":[]})", "duplicate field `flights`"},
      {R"({"preload":{"zone":"z","digest":"d","x":0}})", "unknown field `x`, expected `zone` or `digest`"},
      {R"({"social":{"friends":[{"name":"Ana"}]}})", "missing field `n`"},
      {R"({"reputation":[[1,2,3]]})", "invalid length 3, expected 2 elements in sequence"},
      {"true", "invalid type: boolean `true`, expected struct Profile"},
  });
}

}  // namespace
}  // namespace tovik_protocol_test
