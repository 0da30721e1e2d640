/*
 * Checks the readers of five small records: Life, ResurrectionOffer, ReadyCheck, Sky and
 * LayerCall. They differ mainly in what may be left out: nothing, one optional member in the
 * object form alone, or everything. Each table mixes object and array forms with type, range,
 * length and duplicate errors, since the same rules have to hold in both forms.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/world/life.hpp"
#include "world_cases.hpp"

namespace tovik_protocol_test {
namespace {

using namespace tovik_protocol::gameplay;

using Pair = std::array<std::int32_t, 2>;

TEST(Life, CorpseNeedsItsElementInTheArrayForm) {
  // A missing corpse key and a null both read as no corpse, yet the array form has to spell the
  // null out: [true] fails with length 1. This differs from Sky, whose trailing optional element
  // may be dropped. The pair is signed 32-bit, tried at both ends of its range, and 2147483648 is
  // one too many. An object with x does not pass for a pair.
  check_cases<Life>({
      {R"({"ghost":true})", Life{true, std::nullopt}},
      {R"({"ghost":true,"corpse":null})", Life{true, std::nullopt}},
      {R"({"corpse":[-2147483648,2147483647],"ghost":false})", Life{false, Pair{-2147483648, 2147483647}}},
      {"[true,null]", Life{true, std::nullopt}},
      {"[false,[1500,-250]]", Life{false, Pair{1500, -250}}},
      {"[true]", "invalid length 1, expected struct Life with 2 elements"},
      {"[]", "invalid length 0, expected struct Life with 2 elements"},
      {"[true,null,1]", "invalid length 3, expected 2 elements in sequence"},
      {R"({"corpse":[1,2]})", "missing field `ghost`"},
      {R"({"ghost":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"ghost":true,"ghost":true})", "duplicate field `ghost`"},
      {"[false,[1,2,3]]", "invalid length 3, expected 2 elements in sequence"},
      {"[false,[1]]", "invalid length 1, expected an array of length 2"},
      {R"([false,{"x":1}])", "invalid type: map, expected an array of length 2"},
      {"[false,[2147483648,0]]", "invalid value: integer `2147483648`, expected i32"},
      {"\"ghost\"", "invalid type: string \"ghost\", expected struct Life"},
  });
}

TEST(ResurrectionOffer, Reads) {
  // Both members are required, but an empty name is still a name and is accepted. The largest tick
  // count is 65535, and 65536 fails as u16.
  check_cases<ResurrectionOffer>({
      {R"({"from":"Ada","ticks_left":30})", ResurrectionOffer{"Ada", 30}},
      {R"(["",65535])", ResurrectionOffer{"", 65535}},
      {R"({"from":"Ada","ticks_left":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"ticks_left":3})", "missing field `from`"},
      {R"({"from":"Ada"})", "missing field `ticks_left`"},
      {R"({"from":7,"ticks_left":3})", "invalid type: integer `7`, expected a string"},
      {R"(["Ada"])", "invalid length 1, expected struct ResurrectionOffer with 2 elements"},
      {R"(["Ada",1,2])", "invalid length 3, expected 2 elements in sequence"},
      {"null", "invalid type: null, expected struct ResurrectionOffer"},
  });
}

TEST(ReadyCheck, OneBadAnswerFailsTheCheck) {
  // Answers are read one by one and the first failure is returned for the whole check, so a good
  // [1,2] before a short [1] does not yield a partial list. Each answer may use either form, even
  // within one list: the second is an object with its keys reversed. An empty list is valid, but a
  // missing or null one is not.
  check_cases<ReadyCheck>({
      {R"({"leader":7,"ticks_left":100,"answers":[]})", ReadyCheck{7, 100, {}}},
      {R"([7,100,[[1,2],{"answer":0,"id":18446744073709551615}]])",
       ReadyCheck{7, 100, {{1, 2}, {18446744073709551615u, 0}}}},
      {R"({"leader":7,"ticks_left":100,"answers":null})", "invalid type: null, expected a sequence"},
      {R"({"leader":7,"ticks_left":100,"answers":[{"id":1,"answer":300}]})",
       "invalid value: integer `300`, expected u8"},
      {R"({"leader":7,"ticks_left":100,"answers":[[1,2],[1]]})",
       "invalid length 1, expected struct ReadyAnswer with 2 elements"},
      {R"({"leader":7,"ticks_left":100,"answers":[[1,2,3]]})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"leader":7,"ticks_left":100,"answers":[{"id":1}]})", "missing field `answer`"},
      {R"({"leader":7,"ticks_left":100,"answers":["yes"]})",
       "invalid type: string \"yes\", expected struct ReadyAnswer"},
      {"{}", "missing field `leader`"},
      {R"({"leader":7})", "missing field `ticks_left`"},
      {R"({"leader":7,"ticks_left":1})", "missing field `answers`"},
      {R"({"leader":-7,"ticks_left":1,"answers":[]})", "invalid value: integer `-7`, expected u64"},
      {"[7,100]", "invalid length 2, expected struct ReadyCheck with 3 elements"},
      {"[7,100,[],0]", "invalid length 4, expected 3 elements in sequence"},
      {"true", "invalid type: boolean `true`, expected struct ReadyCheck"},
  });
}

TEST(Sky, EveryMemberHasADefault) {
  // Absent members leave shift at 0 and weather unset, so {}, [] and [5] are all complete. A null
  // weather equals an absent one, but an empty string is kept as a set value. Having a default
  // does not make shift nullable, so null fails there as u32. The key "Shift" is a different key
  // and is skipped, leaving shift at 0.
  check_cases<Sky>({
      {"{}", Sky{}},
      {"[]", Sky{}},
      {"[5]", Sky{5, std::nullopt}},
      {R"([4294967295,"rain"])", Sky{4294967295u, "rain"}},
      {R"({"weather":null})", Sky{}},
      {R"({"weather":"","Shift":9})", Sky{0, ""}},
      {R"([1,null,2])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"shift":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"shift":null})", "invalid type: null, expected u32"},
      {R"({"weather":3})", "invalid type: integer `3`, expected a string"},
      {R"({"shift":1,"shift":1})", "duplicate field `shift`"},
      {"\"clear\"", "invalid type: string \"clear\", expected struct Sky"},
  });
}

TEST(LayerCall, Reads) {
  // All three members are required, and the object cases drop them one at a time to show that each
  // is named. Repeating zone fails even with a different value, so neither the first nor the last
  // one wins.
  check_cases<LayerCall>({
      {R"({"zone":"z","seconds":4294967295,"reason":1})", LayerCall{"z", 4294967295u, 1}},
      {R"(["vale",5,2])", LayerCall{"vale", 5, 2}},
      {R"({"zone":"z","seconds":-1,"reason":1})", "invalid value: integer `-1`, expected u32"},
      {R"({"zone":"z","seconds":1,"reason":256})", "invalid value: integer `256`, expected u8"},
      {R"({"reason":1})", "missing field `zone`"},
      {R"({"zone":"z","reason":1})", "missing field `seconds`"},
      {R"({"zone":"z","seconds":1})", "missing field `reason`"},
      {R"({"zone":"z","seconds":1,"reason":1,"zone":"y"})", "duplicate field `zone`"},
      {R"(["z",5])", "invalid length 2, expected struct LayerCall with 3 elements"},
      {R"(["z",5,2,0])", "invalid length 4, expected 3 elements in sequence"},
      {"1.5", "invalid type: floating point `1.5`, expected struct LayerCall"},
  });
}

}  // namespace
}  // namespace tovik_protocol_test
