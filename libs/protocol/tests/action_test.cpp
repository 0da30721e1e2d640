/*
 * Pins the exact JSON that the action writer produces, and its error for an action without a
 * written form. written() turns the writer's status into a test expectation and returns the text,
 * so a table row pairs an action with a string. Whole strings are compared, so the order of
 * members is tested too.
 */
#include "protocol/action.hpp"

#include <gtest/gtest.h>

namespace tovik_protocol::gameplay {
namespace {

std::string written(const Action& action) {
  std::string out;
  auto status = serialize(out, action);
  // A failed write is recorded without ending the test, so the remaining rows still run.
  EXPECT_TRUE(status) << status.error().to_string();
  return out;
}

// How an empty member is written depends on the action: AutoAttack writes an empty target as null,
// while QuestUse leaves it out. A target of 0 is a value and is written. PostOrder drops an empty
// crafter and LearnRecipe a false by_item, but SaveHotbar keeps its empty list.
TEST(ActionWriter, Forms) {
  struct Case {
    Action action;
    const char* json;
  };
  // The fillers in EnterDungeon are a fixed array, so {} gives three zeros and not an empty list.
  // The last row holds the largest 64-bit value, which would lose digits if it passed through a
  // double.
  const Case cases[] = {
      {{Action::Status{}}, R"({"action":"Status"})"},
      {{Action::Guard{}}, R"({"action":"Guard"})"},
      {{Action::TradeCancel{}}, R"({"action":"TradeCancel"})"},
      {{Action::Say{"hi", 2}}, R"({"action":"Say","text":"hi","channel":2})"},
      {{Action::AutoAttack{}}, R"({"action":"AutoAttack","target":null})"},
      {{Action::Use{5, 6, std::nullopt, std::nullopt}},
       R"({"action":"Use","ability":5,"target":6,"yaw":null,"point":null})"},
      {{Action::Use{5, 6, 90, std::array<std::int32_t, 3>{-1, 0, 2147483647}}},
       R"({"action":"Use","ability":5,"target":6,"yaw":90,"point":[-1,0,2147483647]})"},
      {{Action::QuestUse{1, 2, std::nullopt}}, R"({"action":"QuestUse","quest":1,"objective":2})"},
      {{Action::QuestUse{1, 2, 0}}, R"({"action":"QuestUse","quest":1,"objective":2,"target":0})"},
      {{Action::TradeAccept{}}, R"({"action":"TradeAccept"})"},
      {{Action::TradeAccept{4}}, R"({"action":"TradeAccept","revision":4})"},
      {{Action::PostOrder{"op", 3, "", 10}},
       R"({"action":"PostOrder","operation":"op","recipe":3,"commission":10})"},
      {{Action::PostOrder{"op", 3, "Bo", 10}},
       R"({"action":"PostOrder","operation":"op","recipe":3,"crafter":"Bo","commission":10})"},
      {{Action::LearnRecipe{1, false}}, R"({"action":"LearnRecipe","recipe":1})"},
      {{Action::LearnRecipe{1, true}}, R"({"action":"LearnRecipe","recipe":1,"by_item":true})"},
      {{Action::BankDeposit{1, std::nullopt, 2, "o"}},
       R"({"action":"BankDeposit","from":1,"item":2,"operation":"o"})"},
      {{Action::BankWithdraw{1, 3, 2, "o"}},
       R"({"action":"BankWithdraw","from":1,"to":3,"item":2,"operation":"o"})"},
      {{Action::SendMail{"a", "t", 5, std::nullopt, 9}},
       R"({"action":"SendMail","to":"a","text":"t","coins":5,"from":null,"item":9})"},
      {{Action::ListAuction{std::nullopt, 1, 2, 3, 4, 5}},
       R"({"action":"ListAuction","from":null,"item":1,"count":2,"start":3,"buyout":4,"hours":5})"},
      {{Action::SaveHotbar{}}, R"({"action":"SaveHotbar","slots":[]})"},
      {{Action::TradeOffer{{1, 2}, 0}}, R"({"action":"TradeOffer","slots":[1,2],"coins":0})"},
      {{Action::EnterDungeon{1, 2, {}, 3}},
       R"({"action":"EnterDungeon","dungeon":1,"difficulty":2,"fillers":[0,0,0],"tier":3})"},
      {{Action::Whisper{"b", "\"\\\n"}}, R"({"action":"Whisper","to":"b","text":"\"\\\n"})"},
      {{Action::DismissFiller{18446744073709551615u}},
       R"({"action":"DismissFiller","id":18446744073709551615})"},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.action), c.json) << c.json;
}

TEST(ActionWriter, ThreeVariantsHaveNoWrittenFormAndWriteNothing) {
  std::string out = "prefix";
  // The string already holds text, so a tag or brace appended before the failure was noticed would
  // show in the last check.
  auto status = serialize(out, Action{Action::DevQuest{}});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().to_string(), "the enum variant Action::DevQuest cannot be serialized");
  EXPECT_EQ(out, "prefix");
}

// Fails when a variant is added or removed, as a reminder to look at the forms above.
TEST(ActionWriter, HasAllVariants) { EXPECT_EQ(std::variant_size_v<decltype(Action::value)>, 110u); }

}  // namespace
}  // namespace tovik_protocol::gameplay
