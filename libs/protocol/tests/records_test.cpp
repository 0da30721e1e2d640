/*
 * Tests the smaller records on their own, apart from the response envelope: reading them from
 * objects and arrays, their defaults and error texts, and the written form of those that are sent.
 * read() parses the text into a tree and then reads the record from it, and error_of() reduces the
 * result to a string. The error texts therefore carry no line or column.
 */
#include <gtest/gtest.h>

#include "protocol/account.hpp"
#include "protocol/join_ticket.hpp"

namespace tovik_protocol {
namespace {

template <class T>
tovik::Result<T> read(std::string_view text) {
  auto tree = tovik_json::parse(text);
  EXPECT_TRUE(tree) << text;
  // A parse failure has already failed the test; returning here keeps the empty tree from being
  // used.
  if (!tree) return tovik::fail("unparsable test input");
  return tovik_json::read<T>(*tree);
}

template <class T>
std::string error_of(std::string_view text) {
  auto r = read<T>(text);
  // Success gives the word "read", so a row that expects an error shows plainly when the input was
  // accepted.
  return r ? "read" : r.error().to_string();
}

TEST(JoinTicket, TokenFirstThenCharacter) {
  std::string out;
  account::serialize(out, account::JoinTicket{"tok", ""});
  EXPECT_EQ(out, R"({"token":"tok","character_id":""})");
}

TEST(Look, WritesCustomizationOnlyWhenPresent) {
  std::string out;
  customization::serialize(out, {2, 1, {4, 250}});
  EXPECT_EQ(out, R"({"race":2,"body":1,"customization":[4,250]})");
  // serialize appends, so the string has to be emptied before the next record is written.
  out.clear();
  customization::serialize(out, {2, 1, {}});
  EXPECT_EQ(out, R"({"race":2,"body":1})");
}

TEST(Look, Reads) {
  using customization::Look;
  // Members that are absent keep their defaults in both forms, so "[5]" sets the race alone.
  EXPECT_EQ(*read<Look>(R"({"customization":[1]})"), (Look{0, 0, {1}}));
  EXPECT_EQ(*read<Look>("[5]"), (Look{5, 0, {}}));
  EXPECT_EQ(*read<Look>("{}"), Look{});
  EXPECT_EQ(*read<Look>("[]"), Look{});
  // Names are matched by case: RACE is an unknown member, which a Look skips, and so it doesn't
  // count as a duplicate of race.
  EXPECT_EQ(*read<Look>(R"({"RACE":3,"race":4})"), (Look{4, 0, {}}));
  EXPECT_EQ(error_of<Look>("[1,2,[3],4]"), "invalid length 4, expected 3 elements in sequence");
  EXPECT_EQ(error_of<Look>(R"({"customization":null})"), "invalid type: null, expected a sequence");
  EXPECT_EQ(error_of<Look>(R"({"race":null})"), "invalid type: null, expected u8");
  EXPECT_EQ(error_of<Look>(R"({"body":-1})"), "invalid value: integer `-1`, expected u8");
  EXPECT_EQ(error_of<Look>(R"({"body":1,"body":1})"), "duplicate field `body`");
  EXPECT_EQ(error_of<Look>("7"), "invalid type: integer `7`, expected struct Look");
}

// The first five members are required and the other five have defaults, so an array of five
// elements reads the same as an object with just those names. A character skips unknown members
// such as guild.
TEST(Character, Reads) {
  using account::Character;
  auto object = read<Character>(R"({"id":"i","name":"n","zone":"z","x_mm":1,"z_mm":2,"guild":"skipped"})");
  ASSERT_TRUE(object);
  EXPECT_EQ(object->level, 0);
  EXPECT_EQ(object->race, 0);
  EXPECT_EQ(object->class_, 0);
  EXPECT_EQ(object->spec, 255);
  EXPECT_EQ(object->look, customization::Look{});
  EXPECT_EQ(*read<Character>(R"(["i","n","z",1,2])"), *object);
  // A full array fixes the order of the members: level, race, look, class and spec follow the two
  // coordinates.
  auto full = read<Character>(R"(["i","n","z",1,2,60,3,[1,2,[3]],4,255])");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->level, 60);
  EXPECT_EQ(full->look, (customization::Look{1, 2, {3}}));
  EXPECT_EQ(full->class_, 4);
  EXPECT_EQ(full->spec, 255);
  EXPECT_EQ(
      read<Character>(R"({"id":"i","name":"n","zone":"z","x_mm":1,"z_mm":2,"class":7,"spec":0})")->class_, 7);

  // One element short of the required five; the message still names all ten members.
  EXPECT_EQ(error_of<Character>(R"(["i","n","z",1])"),
            "invalid length 4, expected struct Character with 10 elements");
  EXPECT_EQ(error_of<Character>(R"(["i","n","z",1,2,0,0,{},0,0,0])"),
            "invalid length 11, expected 10 elements in sequence");
  EXPECT_EQ(error_of<Character>(R"({"id":"i","name":"n","x_mm":1,"z_mm":2})"), "missing field `zone`");
  // The value is one above the largest i32.
  EXPECT_EQ(error_of<Character>(R"({"id":"i","name":"n","zone":"z","x_mm":2147483648,"z_mm":2})"),
            "invalid value: integer `2147483648`, expected i32");
  // The duplicate is reported although other required members are missing as well, since that
  // check comes after the members are read.
  EXPECT_EQ(error_of<Character>(R"({"id":"i","id":"i"})"), "duplicate field `id`");
  EXPECT_EQ(error_of<Character>(R"({"id":"i","name":"n","zone":"z","x_mm":1,"z_mm":2,"look":{"race":300}})"),
            "invalid value: integer `300`, expected u8");
}

// Unlike a look or a character, a door refuses unknown members and has no defaults. An empty
// certificate list is accepted, but a missing one is not.
TEST(WebDoor, Reads) {
  std::string digest = "[";
  // Builds 32 numbers from 0 to 31 * 8 = 248, so they all fit a byte and the last one can be told
  // from the rest.
  for (int i = 0; i < 32; ++i) digest += (i ? "," : "") + std::to_string(i * 8);
  digest += "]";
  auto door = read<WebDoor>(R"({"certificates":[)" + digest + "," + digest + R"(],"address":"a:1"})");
  ASSERT_TRUE(door) << door.error().to_string();
  EXPECT_EQ(door->address, "a:1");
  ASSERT_EQ(door->certificates.size(), 2u);
  EXPECT_EQ(door->certificates[1][31], 248);
  EXPECT_EQ(error_of<WebDoor>(R"({"address":"a","certificates":[]})"), "read");
  EXPECT_EQ(error_of<WebDoor>(R"({"address":"a","certificates":[],"port":1})"),
            "unknown field `port`, expected `address` or `certificates`");
  EXPECT_EQ(error_of<WebDoor>("{}"), "missing field `address`");
  EXPECT_EQ(error_of<WebDoor>(R"({"address":"a"})"), "missing field `certificates`");
  EXPECT_EQ(error_of<WebDoor>(R"(["a"])"), "invalid length 1, expected struct WebDoor with 2 elements");
  EXPECT_EQ(error_of<WebDoor>(R"(["a",[],1])"), "invalid length 3, expected 2 elements in sequence");
  // Cutting at the last comma drops the 32nd number and leaves 31.
  std::string short_digest = digest.substr(0, digest.rfind(',')) + "]";
  EXPECT_EQ(error_of<WebDoor>(R"(["a",[)" + short_digest + "]]"),
            "invalid length 31, expected an array of length 32");
  // Takes off the closing bracket and adds a 33rd number.
  std::string long_digest = digest.substr(0, digest.size() - 1) + ",1]";
  EXPECT_EQ(error_of<WebDoor>(R"(["a",[)" + long_digest + "]]"),
            "invalid length 33, expected 32 elements in sequence");
  std::string big = digest.substr(0, digest.size() - 1);
  // Replaces the last number and so keeps the length at 32, which leaves 256 as the sole reason to
  // refuse the array.
  big = big.substr(0, big.rfind(',')) + ",256]";
  EXPECT_EQ(error_of<WebDoor>(R"(["a",[)" + big + "]]"), "invalid value: integer `256`, expected u8");
}

// An enum value is read from its name or from an object whose single member has that name and
// holds null or {}. The name is checked before the value, so {"guild":1} reports an unknown
// variant and {"account":1} a value that is not a unit.
TEST(UnitEnums, ReadFromStringOrSingleMemberObject) {
  struct Case {
    const char* text;
    const char* outcome;
  };
  const Case scopes[] = {
      {R"("character")", "character"},
      {R"({"character":null})", "character"},
      {R"({"character":{}})", "character"},
      {R"("account")", "account"},
      {R"("Character")", "unknown variant `Character`, expected `account` or `character`"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"account":null,"character":null})", "invalid value: map, expected map with a single key"},
      {"1", "invalid type: integer `1`, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
      {R"({"account":1})", "invalid type: integer `1`, expected unit"},
      {R"({"account":{"a":1}})", "invalid type: map, expected unit"},
      {R"({"guild":1})", "unknown variant `guild`, expected `account` or `character`"},
  };
  // The value is turned back into its name, so that good and bad inputs can share one table.
  for (const Case& c : scopes) {
    auto r = read<account::SettingsScope>(c.text);
    std::string got = !r                                      ? r.error().to_string()
                      : *r == account::SettingsScope::account ? "account"
                                                              : "character";
    EXPECT_EQ(got, c.outcome) << c.text;
  }
  EXPECT_EQ(*read<debug::Level>(R"("staff")"), debug::Level::staff);
  EXPECT_EQ(*read<debug::Level>(R"({"none":{}})"), debug::Level::none);
  EXPECT_EQ(error_of<debug::Level>(R"("admin")"), "unknown variant `admin`, expected `none` or `staff`");
  EXPECT_EQ(error_of<debug::Level>("null"), "invalid type: null, expected string or map");
  EXPECT_EQ(*read<scope::Release>(R"("slice")"), scope::Release::slice);
  EXPECT_EQ(error_of<scope::Release>(R"("all")"), "unknown variant `all`, expected `full` or `slice`");

  std::string out;
  account::serialize(out, account::SettingsScope::character);
  EXPECT_EQ(out, R"("character")");
}

// The two searches treat empty members in opposite ways: an empty who search is {}, while an empty
// auction search still writes all seven members.
TEST(Searches, WhoAndAuctionQueries) {
  std::string out;
  gameplay::serialize(out, gameplay::WhoQuery{});
  EXPECT_EQ(out, "{}");
  out.clear();
  // lfg is optional, and a 0 that was set counts as present, so it is written; a min_level of 0
  // would be left out.
  gameplay::serialize(out, gameplay::WhoQuery{"n", 1, 2, 3, "a", 0});
  EXPECT_EQ(out, R"({"name":"n","min_level":1,"max_level":2,"class":3,"area":"a","lfg":0})");
  out.clear();
  gameplay::serialize(out, gameplay::AuctionQuery{});
  EXPECT_EQ(out,
            R"({"kind":null,"slot":null,"min_level":0,"max_level":0,"min_quality":0,"mine":false,"page":0})");
}

}  // namespace
}  // namespace tovik_protocol
