/*
 * Checks the readers of three list rows: WhoRow, AuctionRow and OrderRow. What separates them is
 * where the members that may be absent sit: at the end in WhoRow, in the middle in AuctionRow, and
 * in both places in OrderRow. That position decides how short an array may be and which length the
 * error reports. Objects are free of this, because a key can be left out wherever its member
 * stands.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/world/listings.hpp"
#include "world_cases.hpp"

namespace tovik_protocol_test {
namespace {

using namespace tovik_protocol::gameplay;

TEST(WhoRow, AreaAndGroupMayBeLeftOut) {
  // The result when the last two members are absent: an empty string for the fourth and no value
  // for the fifth.
  const WhoRow three{"Ana", 12, 4, "", std::nullopt};
  // A null is accepted for g but not for a, whose absent state is an empty string. A g of 0 is
  // kept apart from no g at all. Since keys match by case, "N" neither fills n nor counts as its
  // duplicate.
  check_cases<WhoRow>({
      {R"(["Ana",12,4])", three},
      {R"({"n":"Ana","l":12,"c":4,"g":null})", three},
      {R"(["Ana",65535,255,"Dunmoor",3])", WhoRow{"Ana", 65535, 255, "Dunmoor", 3}},
      {R"({"g":0,"a":"","c":4,"l":12,"n":"Ana","N":1})", WhoRow{"Ana", 12, 4, "", 0}},
      {R"(["Ana",12])", "invalid length 2, expected struct WhoRow with 5 elements"},
      {R"(["Ana",12,4,"",null,1])", "invalid length 6, expected 5 elements in sequence"},
      {R"({"n":"Ana","l":12})", "missing field `c`"},
      {R"({"N":"Ana","l":12,"c":4})", "missing field `n`"},
      {R"({"n":"Ana","l":65536,"c":4})", "invalid value: integer `65536`, expected u16"},
      {R"({"n":"Ana","l":12,"c":256})", "invalid value: integer `256`, expected u8"},
      {R"({"n":"Ana","l":12,"c":4,"g":256})", "invalid value: integer `256`, expected u8"},
      {R"({"n":"Ana","l":12,"c":4,"a":null})", "invalid type: null, expected a string"},
      {R"({"n":"Ana","n":"Bo","l":12,"c":4})", "duplicate field `n`"},
      {"null", "invalid type: null, expected struct WhoRow"},
  });
}

TEST(AuctionRow, PieceAndGoodsAreOptionalButTheArrayNeedsAllNine) {
  const AuctionRow plain{"a1", "Bo", std::nullopt, std::nullopt, -5, 10, 100, true, 30};
  // The third and fourth elements may be null or absent from an object, but five required members
  // follow them. Two elements thus report length 4, the position of bid, after both optional ones
  // are passed over. The smallest i64 is written as -9223372036854775807 - 1 because
  // 9223372036854775808 does not fit a signed 64-bit literal. As input, that same positive number
  // fails for bid. A duplicate bid is reported before the absent members are looked at.
  check_cases<AuctionRow>({
      {R"({"id":"a1","seller":"Bo","bid":-5,"next":10,"buyout":100,"mine_high":true,"minutes":30})", plain},
      {R"(["a1","Bo",null,null,-5,10,100,true,30])", plain},
      {R"(["a1","Bo",[1,2,3,4,5,6],[7,4294967295],-9223372036854775808,0,9223372036854775807,false,4294967295])",
       AuctionRow{"a1", "Bo", tovik_protocol::items::Gear{1, 2, 3, 4, 5, 6},
                  std::pair<std::uint16_t, std::uint32_t>{7, 4294967295u}, -9223372036854775807 - 1, 0,
                  9223372036854775807, false, 4294967295u}},
      {R"(["a1","Bo",null,null,-5,10,100,true])",
       "invalid length 8, expected struct AuctionRow with 9 elements"},
      {R"(["a1","Bo"])", "invalid length 4, expected struct AuctionRow with 9 elements"},
      {R"(["a1","Bo",null,null,-5,10,100,true,30,0])", "invalid length 10, expected 9 elements in sequence"},
      {R"({"id":"a1","seller":"Bo","bid":-5,"buyout":100,"minutes":30})", "missing field `next`"},
      {R"({"seller":"Bo","bid":-5,"next":10,"buyout":100,"mine_high":true,"minutes":30})",
       "missing field `id`"},
      {R"(["a1","Bo",null,[7],-5,10,100,true,30])", "invalid length 1, expected a tuple of size 2"},
      {R"(["a1","Bo",null,[7,1,2],-5,10,100,true,30])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["a1","Bo",null,[65536,1],-5,10,100,true,30])", "invalid value: integer `65536`, expected u16"},
      {R"(["a1","Bo",[1,2,3],null,-5,10,100,true,30])",
       "invalid length 3, expected tuple struct Gear with 6 elements"},
      {R"(["a1","Bo",null,null,-5,10,100,true,-1])", "invalid value: integer `-1`, expected u32"},
      {R"(["a1","Bo",null,null,9223372036854775808,10,100,true,30])",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"(["a1","Bo",null,null,-5,10,100,1,30])", "invalid type: integer `1`, expected a boolean"},
      {R"(["a1","Bo",null,null,-5.5,10,100,true,30])", "invalid type: floating point `-5.5`, expected i64"},
      {R"({"id":"a1","bid":1,"bid":2})", "duplicate field `bid`"},
      {"\"a1\"", "invalid type: string \"a1\", expected struct AuctionRow"},
  });
}

TEST(OrderRow, CrafterStateAndTimeHaveDefaults) {
  // The shortest order: the fourth member becomes an empty string and the last two become 0.
  const OrderRow four{"o1", 9, "Cy", "", -3, 0, 0};
  // The fourth member has a default, but m after it is required, so an array needs five elements.
  // Three and four elements both report length 4, the index of m. In an object the fourth can
  // simply be omitted. It is a plain string, so null is an error and "" is the way to leave it
  // empty in an array. The m value is signed and may reach 9223372036854775807.
  check_cases<OrderRow>({
      {R"({"id":"o1","r":9,"c":"Cy","m":-3})", four},
      {R"(["o1",9,"Cy","",-3])", four},
      {R"(["o1",255,"Cy","Di",9223372036854775807,2,4294967295])",
       OrderRow{"o1", 255, "Cy", "Di", 9223372036854775807, 2, 4294967295u}},
      {R"({"t":60,"s":1,"f":"Di","m":0,"c":"Cy","r":0,"id":""})", OrderRow{"", 0, "Cy", "Di", 0, 1, 60}},
      {R"({"id":"o1","r":9,"c":"Cy"})", "missing field `m`"},
      {R"({"id":"o1","R":9,"c":"Cy","m":1})", "missing field `r`"},
      {R"(["o1",9,"Cy"])", "invalid length 4, expected struct OrderRow with 7 elements"},
      {R"(["o1",9,"Cy",""])", "invalid length 4, expected struct OrderRow with 7 elements"},
      {R"(["o1",9,"Cy","",-3,0,0,0])", "invalid length 8, expected 7 elements in sequence"},
      {R"(["o1",256,"Cy","",-3])", "invalid value: integer `256`, expected u8"},
      {R"(["o1",9,"Cy","",-3,256])", "invalid value: integer `256`, expected u8"},
      {R"(["o1",9,"Cy","",-3,0,-1])", "invalid value: integer `-1`, expected u32"},
      {R"(["o1",9,"Cy",null,-3])", "invalid type: null, expected a string"},
      {R"({"id":"o1","r":9,"c":"Cy","m":1,"m":1})", "duplicate field `m`"},
      {"5", "invalid type: integer `5`, expected struct OrderRow"},
  });
}

}  // namespace
}  // namespace tovik_protocol_test
