/*
 * Reads gear, goods, skills, sold entries and bank contents from JSON and checks the value or the
 * exact refusal. Gear, goods and skills are purely positional: they need every element and refuse
 * an object. A sold entry wraps a piece or goods in an object with a single key that names the
 * variant, and a bank holds lists of both. Errors of the small records therefore appear unchanged
 * in the tables of the larger ones.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/world/belongings.hpp"
#include "world_cases.hpp"

namespace tovik_protocol_test {
namespace {

using tovik_protocol::bank::Bank;
using tovik_protocol::gameplay::Goods;
using tovik_protocol::gameplay::Sold;
using tovik_protocol::items::Gear;
using tovik_protocol::professions::Skill;

TEST(Gear, ReadsExactlySixElements) {
  // The accepted rows sit on the limits and the refused ones one step outside: 65535 against 65536
  // for the second element, and -32768 and 32767 against -32769 and 32768 for the last. A fraction
  // is refused as a wrong type, not rounded.
  check_cases<Gear>({
      {"[1,2,3,4,5,-6]", Gear{1, 2, 3, 4, 5, -6}},
      {"[255,65535,255,255,255,32767]", Gear{255, 65535, 255, 255, 255, 32767}},
      {"[0,0,0,0,0,-32768]", Gear{0, 0, 0, 0, 0, -32768}},
      {"[1,2,3,4,5]", "invalid length 5, expected tuple struct Gear with 6 elements"},
      {"[]", "invalid length 0, expected tuple struct Gear with 6 elements"},
      {"[1,2,3,4,5,6,7]", "invalid length 7, expected 6 elements in sequence"},
      {"[1,65536,3,4,5,6]", "invalid value: integer `65536`, expected u16"},
      // An element's error comes before the length is looked at.
      {"[1,2,300,4,5,6,7]", "invalid value: integer `300`, expected u8"},
      {"[1,2,3,4,5,-32769]", "invalid value: integer `-32769`, expected i16"},
      {"[1,2,3,4,5,32768]", "invalid value: integer `32768`, expected i16"},
      {"[1,2,3,4,5,null]", "invalid type: null, expected i16"},
      {"[1,2,3,4,5,0.5]", "invalid type: floating point `0.5`, expected i16"},
      {R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6})", "invalid type: map, expected tuple struct Gear"},
      {"\"gear\"", "invalid type: string \"gear\", expected tuple struct Gear"},
  });
}

TEST(Goods, SecondElementIsSigned) {
  // The smallest value comes from numeric_limits because C++ has no negative literals:
  // 9223372036854775808 would not fit a signed 64-bit integer before the minus applied. The same
  // digits without a sign, 2^63, are one too many for the second element and must still be
  // reported as an integer.
  check_cases<Goods>({
      {"[7,-3]", Goods{7, -3}},
      {"[65535,-9223372036854775808]", Goods{65535, std::numeric_limits<std::int64_t>::min()}},
      {"[7,9223372036854775808]", "invalid value: integer `9223372036854775808`, expected i64"},
      {"[7]", "invalid length 1, expected tuple struct Goods with 2 elements"},
      {"[7,1,1]", "invalid length 3, expected 2 elements in sequence"},
      {"[65536,1]", "invalid value: integer `65536`, expected u16"},
      {"{}", "invalid type: map, expected tuple struct Goods"},
  });
}

TEST(Skill, Reads) {
  // All three elements are required, so two are refused with length 2. The third must fit in a u8,
  // which makes 256 the first value refused.
  check_cases<Skill>({
      {"[2,150,1]", Skill{2, 150, 1}},
      {"[2,150]", "invalid length 2, expected tuple struct Skill with 3 elements"},
      {"[2,150,1,0]", "invalid length 4, expected 3 elements in sequence"},
      {"[2,150,256]", "invalid value: integer `256`, expected u8"},
      {"null", "invalid type: null, expected tuple struct Skill"},
  });
}

TEST(Sold, ExternallyTaggedPairs) {
  // The variant name is resolved first and picks the type of the content. A bare "Rock" therefore
  // fails as unknown, while a bare "Piece" is known and fails for lacking its pair. Under Piece,
  // [[7,20],40] is read as gear and reports length 2 against 6, although the same pair would be
  // valid goods. No key and two keys give the same error, since exactly one is needed.
  check_cases<Sold>({
      {R"({"Piece":[[1,2,3,4,5,6],40]})", Sold{Sold::Piece{{1, 2, 3, 4, 5, 6}, 40}}},
      {R"({"Goods":[[7,20],-15]})", Sold{Sold::Goods{{7, 20}, -15}}},
      {R"("Piece")", "invalid type: unit variant, expected tuple variant"},
      {R"("Goods")", "invalid type: unit variant, expected tuple variant"},
      {R"("Rock")", "unknown variant `Rock`, expected `Piece` or `Goods`"},
      {R"({"Piece":null})", "invalid type: null, expected tuple variant"},
      {R"({"Piece":{"gear":[1,2,3,4,5,6]}})", "invalid type: map, expected tuple variant"},
      {R"({"Piece":[[1,2,3,4,5,6]]})",
       "invalid length 1, expected tuple variant Sold::Piece with 2 elements"},
      {R"({"Goods":[]})", "invalid length 0, expected tuple variant Sold::Goods with 2 elements"},
      {R"({"Goods":[[7,20],15,1]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"Piece":[[1,2,3,4,5],40]})", "invalid length 5, expected tuple struct Gear with 6 elements"},
      {R"({"Piece":[[7,20],40]})", "invalid length 2, expected tuple struct Gear with 6 elements"},
      {R"({"Goods":[[7,20],1.5]})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"piece":[[1,2,3,4,5,6],40]})", "unknown variant `piece`, expected `Piece` or `Goods`"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"Piece":[[1,2,3,4,5,6],40],"Goods":[[7,20],15]})",
       "invalid value: map, expected map with a single key"},
      {"5", "invalid type: integer `5`, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
      {"[[1,2,3,4,5,6],40]", "invalid type: sequence, expected string or map"},
  });
}

TEST(Bank, BothListsDefaultToEmpty) {
  // Either list may be left out, but a null in its place is refused. An unknown key such as vault
  // is skipped with its content, while a repeated gear key is an error even when both lists are
  // empty. In array form the gear comes first, so goods alone need an empty list before them.
  check_cases<Bank>({
      {"{}", Bank{}},
      {"[]", Bank{}},
      {"[[[1,2,3,4,5,6]]]", Bank{{{1, 2, 3, 4, 5, 6}}, {}}},
      {"[[],[[7,-3]]]", Bank{{}, {{7, -3}}}},
      {R"({"gear":[[1,2,3,4,5,6]],"vault":{"x":[1]}})", Bank{{{1, 2, 3, 4, 5, 6}}, {}}},
      {R"({"gear":[],"gear":[]})", "duplicate field `gear`"},
      {R"({"goods":null})", "invalid type: null, expected a sequence"},
      {R"({"goods":[[7]]})", "invalid length 1, expected tuple struct Goods with 2 elements"},
      {"[[],[],[]]", "invalid length 3, expected 2 elements in sequence"},
      {"\"bank\"", "invalid type: string \"bank\", expected struct Bank"},
  });
}

}  // namespace
}  // namespace tovik_protocol_test
