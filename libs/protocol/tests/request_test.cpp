/*
 * Compares the JSON text written for stream requests and account requests with exact literals, so
 * key order, omitted members and number formatting are all part of the contract. Two overloads of
 * one helper turn a request into a string. The account writer returns a status that has to be
 * checked, while the stream writer is called for its output alone. The last test calls the account
 * writer directly, because there the failure status is the result being tested.
 */
#include "protocol/request.hpp"

#include <gtest/gtest.h>

#include "protocol/account.hpp"

namespace tovik_protocol {
namespace {

using account::AccountRequest;

// A failed write is recorded with EXPECT rather than ASSERT, because ASSERT returns from the
// function without a value and this one must return a string. The caller still gets whatever text
// was produced and compares it as well. The error is read only when the expectation fails, since
// the streamed message is not evaluated on success.
std::string written(const AccountRequest& request) {
  std::string out;
  auto status = account::serialize(out, request);
  EXPECT_TRUE(status) << status.error().to_string();
  return out;
}

std::string written(const Request& request) {
  std::string out;
  serialize(out, request);
  return out;
}

// Uses the ends of the number ranges where a narrowing or a sign slip would show: 65535 for a
// version, -128 and 127 for a move, and 18446744073709551615 (2^64 - 1) for a nonce. That last
// value has no exact double, so a writer that went through floating point would change its digits.
TEST(RequestWriter, EveryStreamHelloVariant) {
  EXPECT_EQ(written(Request{Request::AccountHello{3, "b-1"}}),
            R"({"type":"AccountHello","version":3,"build":"b-1"})");
  EXPECT_EQ(written(Request{Request::RealtimeHello{65535, "d"}}),
            R"({"type":"RealtimeHello","version":65535,"world_digest":"d"})");
  EXPECT_EQ(written(Request{Request::Hello{0}}), R"({"type":"Hello","version":0})");
  EXPECT_EQ(written(Request{Request::Move{9, -1, 0}}), R"({"type":"Move","sequence":9,"x":-1,"z":0})");
  EXPECT_EQ(written(Request{Request::Move{1, -128, 127}}),
            R"({"type":"Move","sequence":1,"x":-128,"z":127})");
  EXPECT_EQ(written(Request{Request::Ping{18446744073709551615u}}),
            R"({"type":"Ping","nonce":18446744073709551615})");
}

TEST(AccountRequestWriter, MembersInDeclarationOrder) {
  struct Case {
    AccountRequest request;
    const char* json;
  };
  // The empty kind has to come out as an explicit null. Compare the spec of CreateCharacter below,
  // which disappears from the text when it is empty.
  gameplay::AuctionQuery auction{.kind = std::nullopt,
                                 .slot = 4,
                                 .min_level = 1,
                                 .max_level = 60,
                                 .min_quality = 2,
                                 .mine = true,
                                 .page = 7};
  // Whether an empty value is written depends on the member. LookingForGroup without a dungeon
  // writes null, while CreateCharacter without a spec or customization drops those keys, yet a
  // spec of 0 is kept. In the filled Who query, min_level 0 and the empty area are dropped but
  // class 0 stays, so zero alone does not decide it. Changing one of these rules changes the wire
  // text and must fail a row here.
  const Case cases[] = {
      {{AccountRequest::Auctions{auction}},
       R"({"type":"Auctions","query":{"kind":null,"slot":4,"min_level":1,"max_level":60,"min_quality":2,"mine":true,"page":7}})"},
      {{AccountRequest::Inspect{18446744073709551615u}},
       R"({"type":"Inspect","target":18446744073709551615})"},
      {{AccountRequest::Who{}}, R"({"type":"Who","query":{}})"},
      {{AccountRequest::Who{
           {.name = "a", .min_level = 0, .max_level = 9, .class_ = 0, .area = "", .lfg = 3}}},
       R"({"type":"Who","query":{"name":"a","max_level":9,"class":0,"lfg":3}})"},
      {{AccountRequest::LookingForGroup{}}, R"({"type":"LookingForGroup","dungeon":null})"},
      {{AccountRequest::LookingForGroup{7}}, R"({"type":"LookingForGroup","dungeon":7})"},
      {{AccountRequest::CraftOrders{2}}, R"({"type":"CraftOrders","page":2})"},
      {{AccountRequest::Route{"c"}}, R"({"type":"Route","character_id":"c"})"},
      {{AccountRequest::Transfer{"o", "z"}}, R"({"type":"Transfer","operation_id":"o","target_zone":"z"})"},
      {{AccountRequest::TransferStatus{"c", "o"}},
       R"({"type":"TransferStatus","character_id":"c","operation_id":"o"})"},
      {{AccountRequest::CancelTransfer{"c", "o"}},
       R"({"type":"CancelTransfer","character_id":"c","operation_id":"o"})"},
      {{AccountRequest::Login{"u", "p", 4, true}},
       R"({"type":"Login","username":"u","password":"p","terms":4,"remember":true})"},
      {{AccountRequest::Remembered{"t", 4}}, R"({"type":"Remembered","token":"t","terms":4})"},
      {{AccountRequest::Register{"u", "p", 1}},
       R"({"type":"Register","username":"u","password":"p","terms":1})"},
      {{AccountRequest::ResetPassword{"u", "c", "p"}},
       R"({"type":"ResetPassword","username":"u","code":"c","password":"p"})"},
      {{AccountRequest::Resume{"t"}}, R"({"type":"Resume","token":"t"})"},
      {{AccountRequest::Characters{}}, R"({"type":"Characters"})"},
      {{AccountRequest::Profile{}}, R"({"type":"Profile"})"},
      {{AccountRequest::Looks{}}, R"({"type":"Looks"})"},
      {{AccountRequest::CreateCharacter{"Ada", 3, std::nullopt, {1, 0, {}}}},
       R"({"type":"CreateCharacter","name":"Ada","class":3,"look":{"race":1,"body":0}})"},
      {{AccountRequest::CreateCharacter{"Ada", 3, 0, {1, 0, {9}}}},
       R"({"type":"CreateCharacter","name":"Ada","class":3,"spec":0,"look":{"race":1,"body":0,"customization":[9]}})"},
      {{AccountRequest::DeleteCharacter{"c"}}, R"({"type":"DeleteCharacter","character_id":"c"})"},
      {{AccountRequest::EnterWorld{"c"}}, R"({"type":"EnterWorld","character_id":"c"})"},
      {{AccountRequest::Gameplay{{gameplay::Action::Say{"hi", 2}}}},
       R"({"type":"Gameplay","action":{"action":"Say","text":"hi","channel":2}})"},
      {{AccountRequest::Inventory{}}, R"({"type":"Inventory"})"},
      {{AccountRequest::UseItem{"o", "i"}}, R"({"type":"UseItem","operation_id":"o","item":"i"})"},
      {{AccountRequest::Settings{account::SettingsScope::character}},
       R"({"type":"Settings","scope":"character"})"},
      {{AccountRequest::SaveSettings{account::SettingsScope::account, "{}"}},
       R"({"type":"SaveSettings","scope":"account","data":"{}"})"},
      {{AccountRequest::Logout{}}, R"({"type":"Logout"})"},
      {{AccountRequest::DeleteAccount{"p", "c"}}, R"({"type":"DeleteAccount","password":"p","confirm":"c"})"},
      {{AccountRequest::Renames{}}, R"({"type":"Renames"})"},
      {{AccountRequest::ChooseName{"c", "Bea"}}, R"({"type":"ChooseName","character_id":"c","name":"Bea"})"},
  };
  // The expected text is repeated in the message so that a failure also names its row when the
  // mismatch comes from an error inside the helper.
  for (const Case& c : cases) EXPECT_EQ(written(c.request), c.json) << c.json;
}

TEST(AccountRequestWriter, EscapesTextsForTheWire) {
  AccountRequest login{AccountRequest::Login{"q\"b\\\t\x01/\xc3\xa9", "", 0, false}};
  EXPECT_EQ(written(login),
            "{\"type\":\"Login\",\"username\":\"q\\\"b\\\\\\t\\u0001/\xc3\xa9\",\"password\":\"\","
            "\"terms\":0,\"remember\":false}");
}

TEST(AccountRequestWriter, AnActionWithoutWrittenFormFailsTheRequest) {
  for (auto action :
       {gameplay::Action{gameplay::Action::Respawn{}}, gameplay::Action{gameplay::Action::DevScene{}},
        gameplay::Action{gameplay::Action::DevQuest{}}}) {
    std::string out;
    // The failure arises in the nested action and has to reach the status of the whole request.
    auto status = account::serialize(out, AccountRequest{AccountRequest::Gameplay{action}});
    // This must be an ASSERT, because the error read below exists only if the write failed.
    ASSERT_FALSE(status);
    // Visits the active alternative to get its tag at compile time, so one expected message serves
    // all three actions.
    std::string name =
        std::visit([]<class V>(const V&) { return std::string(tovik_json::tag_of<V>); }, action.value);
    EXPECT_EQ(status.error().to_string(), "the enum variant Action::" + name + " cannot be serialized");
  }
}

}  // namespace
}  // namespace tovik_protocol
