/*
 * Feeds whole JSON frames to AccountResponse::deserialize and pins either the variant chosen or
 * the exact error text. outcome() folds both results into one string, so a table row is just a
 * frame and the text expected for it. The first two tests cover the envelope: finding the tag,
 * syntax errors and the nesting limit. The next two cover the members of the variants, and the
 * last one reads the values back out. Expected indexes are positions in the response's variant, so
 * reordering its alternatives breaks the rows.
 */
#include <gtest/gtest.h>

#include "protocol/account.hpp"

namespace tovik_protocol::account {
namespace {

// The read's error text, or "ok" with the variant's index.
std::string outcome(std::string_view frame) {
  auto r = AccountResponse::deserialize(frame);
  if (!r) return r.error().to_string();
  // The index tells which alternative was read but nothing of its values, which is why the last
  // test looks at the members themselves.
  return "ok " + std::to_string(r->message.index());
}

std::string ok(std::size_t index) { return "ok " + std::to_string(index); }

// The names in the order that the unknown-variant error lists them. The indexes expected below
// follow the same order: Auctions is 0, Ok is 16 and Renames is 20. A variant added to the
// response has to be added here at the same place.
constexpr const char* all_names =
    "`Auctions`, `CraftOrders`, `Inspected`, `Who`, `LookingForGroup`, `Gameplay`, `Status`, `Profile`, "
    "`Looks`, "
    "`Route`, `Transfer`, `Authenticated`, `Characters`, `Inventory`, `ItemUsed`, `Settings`, `Ok`, "
    "`Rejected`, "
    "`DebugReply`, `Banned`, `Renames`";

// Errors in the JSON text or in the tag carry a line and column, while errors in the members of
// the chosen variant carry none. The member error also comes before the check for trailing text:
// the Rejected frame that is followed by an x reports the missing reason, not the trailing
// characters.
TEST(AccountResponse, Envelope) {
  struct Case {
    std::string frame;
    std::string outcome;
  };
  const Case cases[] = {
      {R"({"type":"Ok"})", ok(16)},
      {R"(["Ok"])", ok(16)},
      {R"({"type":"Ok","note":[1,2]})", ok(16)},
      {R"({"note":{"x":1},"type":"Ok","type2":null})", ok(16)},
      {R"(["Ok",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"reason":"x","type":"Rejected"})", ok(17)},
      {R"({"type":"Rejected","reason":"x","note":"y"})", "unknown field `note`, expected `reason`"},
      {R"({})", "missing field `type` at line 1 column 2"},
      {R"([])", "missing field `type` at line 1 column 2"},
      {R"({"type":"Ok","type":"Ok"})", "duplicate field `type` at line 1 column 19"},
      {R"({"type":"ok"})",
       std::string("unknown variant `ok`, expected one of ") + all_names + " at line 1 column 12"},
      {R"(["ok"])",
       std::string("unknown variant `ok`, expected one of ") + all_names + " at line 1 column 5"},
      {R"({"type":16})", "invalid type: integer `16`, expected variant identifier at line 1 column 10"},
      {R"({"type":null})", "invalid type: null, expected variant identifier at line 1 column 12"},
      {R"([{}])", "invalid type: map, expected variant identifier at line 1 column 3"},
      {R"("Ok")",
       "invalid type: string \"Ok\", expected internally tagged enum AccountResponse at line 1 column 4"},
      {"null", "invalid type: null, expected internally tagged enum AccountResponse at line 1 column 4"},
      {"-1.5",
       "invalid type: floating point `-1.5`, expected internally tagged enum AccountResponse at line 1 "
       "column 4"},
      {"\"Ok", "EOF while parsing a string at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \t\r\n", "EOF while parsing a value at line 2 column 0"},
      {"x", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{\"type\":\"Ok\"}", "expected value at line 1 column 1"},
      {"{\"type\":\"Ok\"} \n\t\r ", ok(16)},
      {"{\"type\":\"Ok\"}x", "trailing characters at line 1 column 14"},
      {"{\"type\":\"Ok\"}{}", "trailing characters at line 1 column 14"},
      {R"({"type":"Rejected"} x)", "missing field `reason`"},
      {R"({"type":"Ok",})", "trailing comma at line 1 column 14"},
      {R"({"type":"Ok" "a":1})", "expected `,` or `}` at line 1 column 14"},
      {R"(["Ok",])", "trailing comma at line 1 column 7"},
      {R"({"type":"Ok","a":[1,}])", "expected value at line 1 column 21"},
      {R"({"typ\u0065":"Ok"})", ok(16)},
      {R"({"Type":"Ok"})", "missing field `type` at line 1 column 13"},
      {R"({"type":"Ok")", "EOF while parsing an object at line 1 column 12"},
      {R"(["Ok")", "EOF while parsing a list at line 1 column 5"},
      {R"({"type")", "EOF while parsing an object at line 1 column 7"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      // A malformed member fails the frame even though the tag came first.
      {R"({"type":"Ok","a":tru})", "expected ident at line 1 column 21"},
  };
  // The rows share this one assertion, so the frame is printed to show which of them failed.
  for (const Case& c : cases) EXPECT_EQ(outcome(c.frame), c.outcome) << c.frame;
}

// The envelope's own object is one of the counted levels: 127 levels in all are read and 128 are
// refused, even though the deep member is one that Ok would skip.
TEST(AccountResponse, NestingLimitCountsTheEnvelope) {
  auto nested = [](int levels) {
    std::string frame = R"({"type":"Ok","a":)";
    // The envelope and the innermost {} make two levels, so the loop adds levels - 2 more. For
    // nested(3) it runs once and gives {"type":"Ok","a":{"a":{}}}, and the second loop closes what
    // this one opened.
    for (int i = 1; i < levels - 1; ++i) frame += R"({"a":)";
    frame += "{}";
    for (int i = 1; i < levels - 1; ++i) frame += "}";
    return frame + "}";
  };
  EXPECT_EQ(outcome(nested(127)), ok(16));
  // The position depends on the frame's length, so the comparison stops before the " at " that
  // introduces it.
  std::string deep = outcome(nested(128));
  EXPECT_EQ(deep.substr(0, deep.find(" at ")), "recursion limit exceeded");
  // The brackets are never closed, so this also shows that the limit is reported before the end of
  // the input is reached. The message is 24 characters long, and the cut drops the position after
  // it.
  EXPECT_EQ(outcome(std::string(100000, '[')).substr(0, 24), "recursion limit exceeded");
}

// Lengths in the errors leave out the tag, so ["Authenticated"] has length 0. Too few elements
// name the struct and its full member count; too many name the count alone. A short array passes
// when the members it lacks have defaults, as in ["Authenticated","t"]. Settings differs: its
// second member may be absent from an object, but an array has to hold it, if only as null.
TEST(AccountResponse, AccountSideVariants) {
  struct Case {
    std::string frame;
    std::string outcome;
  };
  // Number rows sit on the edges of their types: 9223372036854775808 is one above the largest i64
  // and is refused, while -9223372036854775808 is the smallest and is read. In the CraftOrders row
  // with two orders, one is an object and the other an array, so the form is chosen for each
  // record and not for the whole frame. An enum such as debug is read from a string or from an
  // object with one member, so null is refused there.
  const Case cases[] = {
      {R"({"type":"Authenticated","token":"t"})", ok(11)},
      {R"(["Authenticated","t"])", ok(11)},
      {R"(["Authenticated"])",
       "invalid length 0, expected struct variant AccountResponse::Authenticated with 3 elements"},
      {R"({"type":"Authenticated","token":"t","debug":null})", "invalid type: null, expected string or map"},
      {R"({"type":"Authenticated","token":"t","debug":"root"})",
       "unknown variant `root`, expected `none` or `staff`"},
      {R"({"type":"Authenticated","token":"t","extra":1})",
       "unknown field `extra`, expected one of `token`, `remember`, `debug`"},
      {R"({"type":"Authenticated","token":"t","remember":null,"debug":{"staff":{}}})", ok(11)},
      {R"({"type":"Characters","characters":[]})", ok(12)},
      {R"({"type":"Characters","characters":[],"scope":"beta"})",
       "unknown variant `beta`, expected `full` or `slice`"},
      {R"({"type":"Characters","characters":[["i","n","z",1]]})",
       "invalid length 4, expected struct Character with 10 elements"},
      {R"({"type":"Settings","scope":"account"})", ok(15)},
      {R"(["Settings","account"])",
       "invalid length 1, expected struct variant AccountResponse::Settings with 2 elements"},
      {R"(["Settings","account",null])", ok(15)},
      {R"(["Settings","Account",null])", "unknown variant `Account`, expected `account` or `character`"},
      {R"({"type":"Banned","until":"x"})", "missing field `reason`"},
      {R"({"type":"DebugReply","lines":[],"done":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"(["DebugReply",["a"],true])", ok(18)},
      {R"({"type":"Renames","characters":[["id","Name"]]})", ok(20)},
      {R"({"type":"Renames","characters":[["id"]]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"type":"Renames","characters":[["id","a","b"]]})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"(["CraftOrders",[],1,2])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["CraftOrders",[{"id":"o","r":1,"c":"C","m":0}, ["p",2,"D","",5]],4294967295])", ok(1)},
      {R"(["CraftOrders",[{}],0])", "missing field `id`"},
      {R"({"type":"CraftOrders","rows":[1],"total":0})",
       "invalid type: integer `1`, expected struct OrderRow"},
      {R"({"type":"Inventory","items":[["gold",-5]]})", ok(13)},
      {R"({"type":"Inventory","items":[["gold",9223372036854775808]]})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"type":"ItemUsed","operation_id":"o","quantity":-9223372036854775808})", ok(14)},
      {R"({"type":"Rejected","reason":"x","reason":"x"})", "duplicate field `reason`"},
      {R"(["Rejected","x","y"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["Rejected"])",
       "invalid length 0, expected struct variant AccountResponse::Rejected with 1 element"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.frame), c.outcome) << c.frame;
}

// Members are read in order before the element count is checked, so ["Gameplay",{},1] reports what
// the state lacks and not the extra element. An empty state array fails at length 5, not 0,
// because the count is the place of the first member that has no default to fill it.
TEST(AccountResponse, WorldVariants) {
  struct Case {
    std::string frame;
    std::string outcome;
  };
  // An unknown member is reported before missing ones, as in the Transfer frame that holds just x,
  // and of several missing members the first in declared order is named. A repeated member is
  // refused on its name, before its value is read: the second answered is a string, yet the error
  // is the duplicate. For Route, web may be null, absent from the object or absent from the array.
  const Case cases[] = {
      {R"({"type":"Auctions","rows":[],"total":0})", ok(0)},
      {R"({"type":"Auctions","total":0})", "missing field `rows`"},
      {R"({"type":"Auctions","rows":[],"total":0,"page":1})",
       "unknown field `page`, expected `rows` or `total`"},
      {R"({"type":"Who","total":-1,"rows":[]})", "invalid value: integer `-1`, expected u32"},
      {R"({"type":"LookingForGroup","announced":true})", ok(4)},
      // The first element is the dungeon, and true is no u8.
      {R"(["LookingForGroup",true])", "invalid type: boolean `true`, expected u8"},
      {R"(["LookingForGroup",3])",
       "invalid length 1, expected struct variant AccountResponse::LookingForGroup with 2 elements"},
      {R"(["LookingForGroup",null,true])", ok(4)},
      {R"({"type":"Route","address":"a","zone":"b","web":null})", ok(9)},
      {R"({"type":"Route","address":"a","zone":"b"})", ok(9)},
      {R"(["Route","a","b"])", ok(9)},
      {R"({"type":"Route","address":"a","zone":"b","web":{"address":"w","certificates":[],"port":1}})",
       "unknown field `port`, expected `address` or `certificates`"},
      {R"({"type":"Route","address":"a","zone":"b","porch":1})",
       "unknown field `porch`, expected one of `address`, `zone`, `web`"},
      {R"({"type":"Status","answered":1,"answered":"x","state":{}})", "duplicate field `answered`"},
      {R"(["Gameplay",{},1])", "missing field `combat_events`"},
      {R"(["Gameplay",[]])", "invalid length 5, expected struct State with 51 elements"},
      {R"({"type":"Gameplay","state":"s"})", "invalid type: string \"s\", expected struct State"},
      {R"({"type":"Gameplay"})", "missing field `state`"},
      {R"({"type":"Transfer","operation_id":"o","source_zone":"s","target_zone":"t","state":"queued"})",
       ok(10)},
      {R"({"type":"Transfer","operation_id":"o","source_zone":"s","target_zone":"t"})",
       "missing field `state`"},
      {R"({"type":"Transfer"})", "missing field `operation_id`"},
      {R"({"type":"Transfer","x":1})",
       "unknown field `x`, expected one of `operation_id`, `source_zone`, `target_zone`, `state`"},
      {R"(["Transfer","o"])",
       "invalid length 1, expected struct variant AccountResponse::Transfer with 4 elements"},
      {R"({"type":"Looks","looks":[{"id":1,"class":2},7]})",
       "invalid type: integer `7`, expected struct Looked"},
      {R"({"type":"Profile","profile":null})", "invalid type: null, expected struct Profile"},
      {R"(["Inspected",[]])", "invalid length 0, expected struct Inspected with 6 elements"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.frame), c.outcome) << c.frame;
}

TEST(AccountResponse, ValuesOfTheActedOnVariants) {
  // The tag comes third here, so the members before it must be kept until the variant is known.
  auto a =
      AccountResponse::deserialize(R"({"remember":"r","token":"t","type":"Authenticated","debug":"staff"})");
  // Stops the test on a failed read, since the lines below use the message inside the result.
  ASSERT_TRUE(a) << a.error().to_string();
  const auto& authenticated = std::get<AccountResponse::Authenticated>(a->message);
  EXPECT_EQ(authenticated.token, "t");
  EXPECT_EQ(authenticated.remember, "r");
  EXPECT_EQ(authenticated.debug, debug::Level::staff);

  // With the token alone, remember stays empty and debug falls back to none.
  auto plain = AccountResponse::deserialize(R"(["Authenticated","t"])");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(std::get<AccountResponse::Authenticated>(plain->message).remember);
  EXPECT_EQ(std::get<AccountResponse::Authenticated>(plain->message).debug, debug::Level::none);

  auto banned = AccountResponse::deserialize(R"(["Banned","tomorrow","spam"])");
  ASSERT_TRUE(banned);
  EXPECT_EQ(std::get<AccountResponse::Banned>(banned->message).until, "tomorrow");
  EXPECT_EQ(std::get<AccountResponse::Banned>(banned->message).reason, "spam");

  auto renames = AccountResponse::deserialize(R"({"type":"Renames","characters":[["c1","Placeholder1"]]})");
  ASSERT_TRUE(renames);
  const auto& pairs = std::get<AccountResponse::Renames>(renames->message).characters;
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].first, "c1");
  EXPECT_EQ(pairs[0].second, "Placeholder1");

  // The scope uses the object form of an enum value, one member whose value is null, and must give
  // the same result as the string "slice".
  auto characters = AccountResponse::deserialize(
      R"({"type":"Characters","scope":{"slice":null},"characters":[{"id":"i","name":"n","zone":"z","x_mm":1,"z_mm":-2}]})");
  ASSERT_TRUE(characters) << characters.error().to_string();
  const auto& list = std::get<AccountResponse::Characters>(characters->message);
  EXPECT_EQ(list.scope, scope::Release::slice);
  ASSERT_EQ(list.characters.size(), 1u);
  // The frame has no spec; 255 is the default, unlike the other numbers, which fall back to 0.
  EXPECT_EQ(list.characters[0].spec, 255);

  // The door is given as an array inside an object frame, and its certificate as 32 numbers. The
  // one value that is not zero stands last, so the check at index 31 shows that the array was
  // filled to its end.
  auto route = AccountResponse::deserialize(
      R"({"type":"Route","address":"a","zone":"b","web":["w",[[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,255]]]})");
  ASSERT_TRUE(route) << route.error().to_string();
  const auto& web = std::get<AccountResponse::Route>(route->message).web;
  ASSERT_TRUE(web);
  EXPECT_EQ(web->address, "w");
  ASSERT_EQ(web->certificates.size(), 1u);
  EXPECT_EQ(web->certificates[0][31], 255);
}

}  // namespace
}  // namespace tovik_protocol::account
