/*
 * Pins what parse() accepts when it turns a JSON document into a Table: which keys and values
 * become entries, which form of an entry wins, and the limits on key length, text length and
 * number of entries. A bad member costs only its own key, while a text that is not one whole JSON
 * object gives an empty table. The tests build small documents, parse them and look keys up with
 * find(); the EntryRule cases each put one value under the key "k".
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include <fmt/format.h>

#include "lang/table.hpp"

namespace tovik_lang {
namespace {

// Adds the quotes but escapes nothing, so `s` must not hold a quote, a backslash or a control
// character.
std::string json_string(std::string_view s) { return "\"" + std::string(s) + "\""; }

TEST(Parse, KeepsOnlyKeysOfLowerCaseLettersDigitsUnderscoresAndDots) {
  // 65 and 64 bytes lie on either side of the key length limit.
  const std::string long_key(65, 'k');
  const std::string longest_key(64, 'k');
  const Table t =
      parse(R"({"_status": "draft", "ok_key": "a", "Bad.Key": "b", "bad-key": "c", )" +
            json_string(long_key) + R"(: "d", )" + json_string(longest_key) +
            R"(: "e", "caf\u00e9": "f", "": "g", "n.9_x": "h", "number": 7, "only_one": {"one": "x"}})");
  // The three are `ok_key`, the 64-byte key and `n.9_x`.
  EXPECT_EQ(t.entries.size(), 3u);
  EXPECT_NE(t.find("ok_key"), nullptr);
  EXPECT_NE(t.find(longest_key), nullptr);
  EXPECT_NE(t.find("n.9_x"), nullptr);
  // Left out although its characters are allowed and its value is a usable text.
  EXPECT_EQ(t.find("_status"), nullptr);
  EXPECT_EQ(t.find("number"), nullptr);
  EXPECT_EQ(t.find("only_one"), nullptr);
}

TEST(Parse, BrokenDocumentsGiveTheEmptyTable) {
  for (const char* doc :
       {"", "[]", "[{\"a\": \"b\"}]", "\"a\"", "{\"a\": \"b\"", "{\"a\": \"b\"} x", "null"}) {
    // There is no partial result: the good member "a" is lost too when the object is not closed or
    // something follows it.
    EXPECT_TRUE(parse(doc).entries.empty()) << doc;
  }
}

TEST(Parse, RepeatedKeyKeepsTheLastValue) {
  const Table t = parse(R"({"k": "first", "k": "second", "j": "kept", "j": 5})");
  ASSERT_NE(t.find("k"), nullptr);
  EXPECT_EQ(std::get<Text>(*t.find("k")).text, "second");
  // The last value of "j" is unusable, so the key is dropped altogether.
  EXPECT_EQ(t.find("j"), nullptr);
}

TEST(Parse, TextLengthLimitIs1024Bytes) {
  const std::string fits(1024, 'x');
  const std::string too_long(1025, 'x');
  // Two-byte characters count by their bytes.
  const std::string too_long_utf8 = std::string(1023, 'x') + "\u00e9";
  // The text of "c" has 1024 characters but 1023 + 2 = 1025 bytes, one too many.
  const Table t = parse("{\"a\": " + json_string(fits) + ", \"b\": " + json_string(too_long) +
                        ", \"c\": " + json_string(too_long_utf8) +
                        ", \"d\": {\"one\": \"x\", \"other\": " + json_string(too_long) + "}}");
  ASSERT_NE(t.find("a"), nullptr);
  EXPECT_EQ(std::get<Text>(*t.find("a")).text, fits);
  EXPECT_EQ(t.find("b"), nullptr);
  EXPECT_EQ(t.find("c"), nullptr);
  // One form that is too long drops the whole entry, although "one" fits.
  EXPECT_EQ(t.find("d"), nullptr);
}

TEST(Parse, KeepsAtMost8192EntriesInKeyOrder) {
  // Written in descending order, with unusable members among them that must
  // not use up the cap.
  std::string doc = "{";
  // 8300 usable keys, 108 over the cap. Stopping at the first 8192 as written would keep k08299
  // down to k00108; the checks below want k00000 to k08191. The zero padding makes text order
  // equal to number order.
  for (int i = 8299; i >= 0; --i) {
    doc += fmt::format("\"k{:05}\": \"t{}\", \"K{:05}\": \"bad key\", \"b{:05}\": 1, ", i, i, i, i);
  }
  doc += "\"_status\": \"x\"}";
  const Table t = parse(doc);
  EXPECT_EQ(t.entries.size(), 8192u);
  ASSERT_NE(t.find("k00000"), nullptr);
  ASSERT_NE(t.find("k08191"), nullptr);
  EXPECT_EQ(std::get<Text>(*t.find("k08191")).text, "t8191");
  EXPECT_EQ(t.find("k08192"), nullptr);
  EXPECT_EQ(t.find("k08299"), nullptr);
}

TEST(Parse, KeysAndTextsStayPutWhenTheTableMoves) {
  Table t = parse(R"({"a.b": "x", "c": {"one": "o", "other": "p"}})");
  const Entry* before = t.find("a.b");
  const Table moved = std::move(t);
  // An Entry pointer taken before the move must still point at the entry in the new table.
  EXPECT_EQ(moved.find("a.b"), before);
  for (const auto& [key, e] : moved.entries) {
    EXPECT_TRUE(key == "a.b" || key == "c") << key;
    (void)e;
  }
}

struct EntryCase {
  const char* json;
  // Otherwise the index within Entry: 0 is Text, 1 Plural, 2 Gendered. Reordering the variant
  // means renumbering the cases.
  int variant;  // -1: no entry
  // The expected `text`, `one` or `m`; `second` is `other` or `f`, and is not compared for a Text.
  const char* first;
  const char* second;
};

class EntryRule : public testing::TestWithParam<EntryCase> {};

TEST_P(EntryRule, GivesTheVariantByPrecedence) {
  const auto& c = GetParam();
  const Table t = parse(std::string("{\"k\": ") + c.json + "}");
  const Entry* e = t.find("k");
  if (c.variant < 0) {
    EXPECT_EQ(e, nullptr);
    return;
  }
  ASSERT_NE(e, nullptr);
  // Must stop the test on a mismatch, since the blocks below skip any other variant without a
  // failure.
  ASSERT_EQ(static_cast<int>(e->index()), c.variant);
  if (const auto* x = std::get_if<Text>(e)) {
    EXPECT_EQ(x->text, c.first);
  }
  if (const auto* x = std::get_if<Plural>(e)) {
    EXPECT_EQ(x->one, c.first);
    EXPECT_EQ(x->other, c.second);
  }
  if (const auto* x = std::get_if<Gendered>(e)) {
    EXPECT_EQ(x->m, c.first);
    EXPECT_EQ(x->f, c.second);
  }
}

// The members present choose the form, and only then are their values checked: "text" first, then
// "one" with "other", then "m" with "f". So a bad "other" beside "one" gives no entry even with a
// good "m" and "f", while "one" without "other" falls through to the gendered pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryRule,
    testing::Values(EntryCase{R"("plain")", 0, "plain", ""}, EntryCase{R"("")", 0, "", ""},
                    EntryCase{R"({"text": "t", "one": "o", "other": "p", "en": "0123abcd"})", 0, "t", ""},
                    // A bad "text" is not rescued by the other forms.
                    EntryCase{R"({"text": 5, "one": "o", "other": "p"})", -1, "", ""},
                    EntryCase{R"({"text": null, "m": "a", "f": "b"})", -1, "", ""},
                    EntryCase{R"({"one": "o", "other": "p", "m": "a", "f": "b"})", 1, "o", "p"},
                    EntryCase{R"({"one": "o", "m": "a", "f": "b"})", 2, "a", "b"},
                    EntryCase{R"({"one": "o", "other": 3, "m": "a", "f": "b"})", -1, "", ""},
                    EntryCase{R"({"m": "a", "f": ["b"]})", -1, "", ""},
                    EntryCase{R"({"m": "a"})", -1, "", ""}, EntryCase{R"({"en": "0123abcd"})", -1, "", ""},
                    // A repeated member means its last value.
                    EntryCase{R"({"text": 5, "text": "t"})", 0, "t", ""},
                    EntryCase{R"({"text": "t", "text": 5})", -1, "", ""},
                    EntryCase{R"({"one": "a", "other": "b", "one": "c"})", 1, "c", "b"},
                    EntryCase{R"({})", -1, "", ""}, EntryCase{"true", -1, "", ""},
                    EntryCase{"null", -1, "", ""}, EntryCase{"1.5", -1, "", ""},
                    EntryCase{R"(["a"])", -1, "", ""}));

}  // namespace
}  // namespace tovik_lang
