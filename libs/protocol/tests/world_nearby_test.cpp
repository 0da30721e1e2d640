/*
 * Checks how records about other characters are read from JSON, by handing check_cases pairs of
 * text and expected outcome. An outcome is either the record the text must produce or the exact
 * error message it must fail with. Each table lists the accepted object and array forms first and
 * the refusals after them. Array forms carry no keys, so member order is part of the format, and
 * it differs between Nearby and Looked.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/world/nearby.hpp"
#include "world_cases.hpp"

namespace tovik_protocol_test {
namespace {

using namespace tovik_protocol::gameplay;
using tovik_protocol::customization::Look;
using tovik_protocol::items::Gear;

// A swapped order is not detected when both numbers fit: [42,3,"Ana"] reads as class 42 and id 3.
// Keys match by exact case, so `Name` is an unknown key whose value 7 is skipped without a type
// check, and it cannot stand in for a missing `name`.
TEST(Nearby, ClassComesBeforeId) {
  // The empty look and the 0 are what an input gets when it stops after the name. Leaving look out
  // is allowed, but an explicit null for it is an error.
  const Nearby bare{3, 42, "Ana", {}, 0};
  check_cases<Nearby>({
      {R"({"class":3,"id":42,"name":"Ana"})", bare},
      {R"([3,42,"Ana"])", bare},
      {R"([42,3,"Ana"])", Nearby{42, 3, "Ana", {}, 0}},
      {R"([3,42,"Ana",{"race":2,"customization":[9]},255])", Nearby{3, 42, "Ana", Look{2, 0, {9}}, 255}},
      {R"({"tg":1,"look":[1,2],"name":"","id":18446744073709551615,"class":0,"Name":7})",
       Nearby{0, 18446744073709551615u, "", Look{1, 2, {}}, 1}},
      {R"({"class":3,"id":42,"Name":"Ana"})", "missing field `name`"},
      {R"({"name":"Ana"})", "missing field `class`"},
      {R"([3,42])", "invalid length 2, expected struct Nearby with 5 elements"},
      {R"([3,42,"Ana",{},0,0])", "invalid length 6, expected 5 elements in sequence"},
      {R"({"class":256,"id":42,"name":"Ana"})", "invalid value: integer `256`, expected u8"},
      {R"({"class":3,"id":-1,"name":"Ana"})", "invalid value: integer `-1`, expected u64"},
      {R"({"class":3,"id":42,"name":"Ana","tg":256})", "invalid value: integer `256`, expected u8"},
      {R"({"class":3,"id":42,"name":"Ana","look":null})", "invalid type: null, expected struct Look"},
      {R"({"class":3,"id":42,"name":"Ana","look":[1,2,[],4]})",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"class":3,"class":3,"id":42,"name":"Ana"})", "duplicate field `class`"},
      {R"("Ana")", "invalid type: string \"Ana\", expected struct Nearby"},
  });
}

// Here [7,2] means id 7 and class 2, the reverse of Nearby. A worn list may be left out, but once
// given it must have exactly eleven u16 values: ten and twelve both fail, with different wording.
// Elements are read from left to right, so [2,7,{},[],1] reports the empty worn list before the
// surplus fifth element is noticed.
TEST(Looked, IdComesBeforeClassAndWornHoldsEleven) {
  const Looked bare{7, 2, {}, {}};
  check_cases<Looked>({
      {R"({"id":7,"class":2})", bare},
      {R"([7,2])", bare},
      {R"([7,2,{},[1,2,3,4,5,6,7,8,9,10,65535]])", Looked{7, 2, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 65535}}},
      {R"({"worn":[0,0,0,0,0,0,0,0,0,0,11],"look":{"body":1},"class":2,"id":7})",
       Looked{7, 2, Look{0, 1, {}}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11}}},
      {R"([7])", "invalid length 1, expected struct Looked with 4 elements"},
      {R"([7,2,{},[0,0,0,0,0,0,0,0,0,0,0],1])", "invalid length 5, expected 4 elements in sequence"},
      {R"({"class":2})", "missing field `id`"},
      {R"({"id":7,"class":2,"worn":[0,0,0,0,0,0,0,0,0,0]})",
       "invalid length 10, expected an array of length 11"},
      {R"({"id":7,"class":2,"worn":[0,0,0,0,0,0,0,0,0,0,0,0]})",
       "invalid length 12, expected 11 elements in sequence"},
      {R"({"id":7,"class":2,"worn":[0,0,0,70000,0,0,0,0,0,0,0]})",
       "invalid value: integer `70000`, expected u16"},
      {R"({"id":7,"class":2,"worn":null})", "invalid type: null, expected an array of length 11"},
      {R"([2,7,{},[],1])", "invalid length 0, expected an array of length 11"},
      {R"({"id":7,"class":2,"look":7})", "invalid type: integer `7`, expected struct Look"},
      {"true", "invalid type: boolean `true`, expected struct Looked"},
  });
}

// Nothing may be left out in either form, so five array elements fail where Nearby would accept a
// shortened array. An empty gear list is fine, but null is not a list. All-zero input equals
// Inspected{}, yet the reader does not fill in those defaults for absent members.
TEST(Inspected, EveryMemberIsRequired) {
  // 513 does not fit in a byte, so cutting talents down to u8 would leave 1 and fail the
  // comparison. The -6 shows that the last number of a gear piece is signed.
  const Inspected one{"Bo", 60, 3, 1, 513, {{1, 2, 3, 4, 5, -6}}};
  check_cases<Inspected>({
      {R"({"name":"Bo","level":60,"class":3,"spec":1,"talents":513,"gear":[[1,2,3,4,5,-6]]})", one},
      {R"(["Bo",60,3,1,513,[[1,2,3,4,5,-6]]])", one},
      {R"(["",0,0,0,0,[]])", Inspected{}},
      {R"({"name":"Bo","level":60,"class":3,"spec":1,"talents":513})", "missing field `gear`"},
      {R"({"name":"Bo","class":3,"spec":1,"talents":513})", "missing field `level`"},
      {R"({"NAME":"Bo","level":60,"class":3,"spec":1,"talents":513,"gear":[]})", "missing field `name`"},
      {R"(["Bo",60,3,1,513])", "invalid length 5, expected struct Inspected with 6 elements"},
      {R"(["Bo",60,3,1,513,[],0])", "invalid length 7, expected 6 elements in sequence"},
      {R"(["Bo",65536,3,1,513,[]])", "invalid value: integer `65536`, expected u16"},
      {R"(["Bo",60,3,1,513,[[1,2,3,4,5]]])", "invalid length 5, expected tuple struct Gear with 6 elements"},
      {R"(["Bo",60,3,1,513,null])", "invalid type: null, expected a sequence"},
      {"[]", "invalid length 0, expected struct Inspected with 6 elements"},
      {"1", "invalid type: integer `1`, expected struct Inspected"},
  });
}

}  // namespace
}  // namespace tovik_protocol_test
