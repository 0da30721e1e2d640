// Whole account answers that carry world records: a record read through the
// answer keeps its values, and a failure deep inside one fails the answer
// with that record's own text.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "protocol/account.hpp"
#include "world_state_fixture.hpp"

namespace tovik_protocol_test {
namespace {

using tovik_protocol::account::AccountResponse;
namespace gameplay = tovik_protocol::gameplay;

// Maps success to the word "read", so that accepted and refused frames can share one table with a
// single string comparison.
std::string error_of(const std::string& frame) {
  auto r = AccountResponse::deserialize(frame);
  return r ? std::string("read") : r.error().to_string();
}

TEST(WorldAnswers, GameplayAndStatusCarryTheWholeSnapshot) {
  // The calls nest: the inner one sets nearby on the required members and the outer one then sets
  // dc on that result. An existing key is replaced in place, so neither call can create a
  // duplicate.
  const std::string state = object(with_member(
      with_member(required_state_members(), "nearby", R"([[3,42,"Ana",{"race":2},1]])"), "dc", "[[1,2,3]]"));
  auto gameplay = AccountResponse::deserialize(R"({"type":"Gameplay","state":)" + state + "}");
  ASSERT_TRUE(gameplay) << gameplay.error().to_string();
  // The reference points into the parsed answer, which must outlive it. std::get throws if the
  // answer was read as another alternative.
  const auto& snapshot = *std::get<AccountResponse::Gameplay>(gameplay->message).state;
  // The size is asserted before the element is indexed, so an empty list ends the test instead of
  // reading past the end.
  ASSERT_EQ(snapshot.nearby.size(), 1u);
  EXPECT_EQ(snapshot.nearby[0].id, 42u);
  EXPECT_EQ(snapshot.nearby[0].look.race, 2);
  EXPECT_EQ(snapshot.dc.size(), 1u);
  EXPECT_EQ(snapshot.health, 1);

  // This is the array form of an answer: the tag first, then answered, then the state, itself
  // written by position. The largest 64-bit number checks that answered keeps all its digits.
  auto status = AccountResponse::deserialize(R"(["Status",18446744073709551615,)" +
                                             joined(minimal_state_elements()) + "]");
  ASSERT_TRUE(status) << status.error().to_string();
  const auto& answered = std::get<AccountResponse::Status>(status->message);
  EXPECT_EQ(answered.answered, 18446744073709551615u);
  // Has to stop the test when there is no state, because the next line dereferences it.
  ASSERT_TRUE(answered.state);
  EXPECT_TRUE(*answered.state == minimal_state());
}

TEST(WorldAnswers, AFailureInsideARecordFailsTheAnswer) {
  const std::string state = minimal_state_object();
  // The entry has two of its five elements, so the expected error counts 2 and names Nearby, not
  // the answer or the state around it.
  const std::string bad_nearby = object(with_member(required_state_members(), "nearby", "[[3,42]]"));
  // Two lists of gear end this progression. The first is valid and the second ends in -32769, one
  // below the smallest i16, so the reader has to pass the good piece before it meets the bad one.
  const std::string bad_gear = object(with_member(required_state_members(), "progression",
                                                  "[0,0,0,[0,0,0],0,null,{},0,0,0,0,0,[[1,2,3,4,5,6]],"
                                                  "[[1,2,3,4,5,-32769]]]"));
  struct Case {
    std::string frame;
    std::string error;
  };
  // The length of an array answer leaves out its tag: a Gameplay frame with a state and an extra 1
  // has length 2, not 3. Unknown keys are refused by the Status answer and by preload, with the
  // allowed names listed. Rows of one list may mix the array and the object form, as the accepted
  // Who and Looks frames do. The refused frames place the fault at different depths, and each
  // expects the text of the innermost record that failed.
  const Case cases[] = {
      {R"({"type":"Gameplay","state":)" + state + "}", "read"},
      {R"({"type":"Gameplay","state":)" + bad_nearby + "}",
       "invalid length 2, expected struct Nearby with 5 elements"},
      {R"({"type":"Gameplay","state":)" + bad_gear + "}", "invalid value: integer `-32769`, expected i16"},
      {R"({"type":"Status","answered":1,"state":)" + state + R"(,"tick":2})",
       "unknown field `tick`, expected `answered` or `state`"},
      {R"(["Gameplay",)" + state + ",1]", "invalid length 2, expected 1 element in sequence"},
      {R"({"type":"Status","state":)" + state + "}", "missing field `answered`"},
      {R"({"type":"Profile","profile":{"social":{"guild":["Oaks",1,40],"friends":[{"n":"Ana"}]}}})", "read"},
      {R"({"type":"Profile","profile":{"preload":{"zone":"z","digest":"d","size":1}}})",
       "unknown field `size`, expected `zone` or `digest`"},
      {R"({"type":"Profile","profile":[{"roster":[["Ana",1,60,true]]}]})",
       "invalid length 4, expected tuple struct RosterEntry with 5 elements"},
      {R"({"type":"Auctions","rows":[["a","s",null,null,1,2,3,false,4]],"total":1})", "read"},
      {R"({"type":"Auctions","rows":[["a","s",null,[1],1,2,3,false,4]],"total":1})",
       "invalid length 1, expected a tuple of size 2"},
      {R"({"type":"Who","rows":[["Ana",12,4],{"n":"Bo","l":1,"c":1,"g":3}],"total":2})", "read"},
      {R"({"type":"Who","rows":[["Ana",12,256]],"total":1})", "invalid value: integer `256`, expected u8"},
      {R"({"type":"CraftOrders","rows":[{"id":"o","r":1,"c":"C"}],"total":1})", "missing field `m`"},
      {R"({"type":"Looks","looks":[[7,2],{"id":8,"class":1,"worn":[1,2,3,4,5,6,7,8,9,10,11]}]})", "read"},
      {R"({"type":"Looks","looks":[[7,2,{},[1]]]})", "invalid length 1, expected an array of length 11"},
      {R"({"type":"Inspected","inspected":["Bo",60,3,1,0,[]]})", "read"},
      {R"({"type":"Inspected","inspected":{"name":"Bo","level":60,"class":3,"spec":1,"talents":0}})",
       "missing field `gear`"},
  };
  // The frame is printed with a failure because several rows share the outcome "read" and could
  // not be told apart by it.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.frame), c.error) << c.frame;
}

TEST(WorldAnswers, ListingsKeepTheirValues) {
  // The object form is used with total ahead of the rows, so members are found by key and not by
  // place.
  auto auctions = AccountResponse::deserialize(
      R"({"type":"Auctions","total":9,"rows":[{"id":"a","seller":"s","piece":[1,2,3,4,5,6],"bid":-1,"next":2,"buyout":3,"mine_high":true,"minutes":4}]})");
  ASSERT_TRUE(auctions) << auctions.error().to_string();
  const auto& page = std::get<AccountResponse::Auctions>(auctions->message);
  EXPECT_EQ(page.total, 9u);
  ASSERT_EQ(page.rows.size(), 1u);
  // The row text leaves out the member between the piece and the bid, and the nullopt in that
  // place checks that it stays empty. The bid of -1 checks that the sign survives.
  EXPECT_TRUE(page.rows[0] == (gameplay::AuctionRow{"a", "s", tovik_protocol::items::Gear{1, 2, 3, 4, 5, 6},
                                                    std::nullopt, -1, 2, 3, true, 4}));

  // The profile is given by position, with an empty list and a null filling the places between the
  // reputation and the preload. Without them the last pair would be read as a different member.
  auto profile = AccountResponse::deserialize(
      R"(["Profile",[{"orders":[["o",1,"C"," ",5]]},[[2,-1500]],[],null,["z","d"]]])");
  ASSERT_TRUE(profile) << profile.error().to_string();
  const auto& p = *std::get<AccountResponse::Profile>(profile->message).profile;
  // The social part and the preload can both be absent, so each is asserted before it is
  // dereferenced.
  ASSERT_TRUE(p.social);
  ASSERT_EQ(p.social->orders.size(), 1u);
  // A single space has to survive as it is, neither trimmed nor treated as empty.
  EXPECT_EQ(p.social->orders[0].f, " ");
  EXPECT_EQ(p.social->orders[0].m, 5);
  ASSERT_EQ(p.reputation.size(), 1u);
  EXPECT_EQ(p.reputation[0].value, -1500);
  ASSERT_TRUE(p.preload);
  EXPECT_EQ(p.preload->digest, "d");
}

}  // namespace
}  // namespace tovik_protocol_test
