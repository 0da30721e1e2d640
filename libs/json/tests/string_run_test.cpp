// The string reader looks at plain runs many bytes at a time. These tests
// put every kind of byte that ends a run at every offset around the edges of
// the blocks it loads, in texts held in buffers of exactly their size so
// that a read past the end shows under the address sanitizer.

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "json/parse.hpp"
#include "json/plain_run.hpp"
#include "json/write.hpp"

namespace tovik_json {
namespace {

// A copy of `text` in a heap block of exactly its size, with no terminator
// or spare capacity after it for a stray read to land in unnoticed.
class ExactBuffer {
 public:
  explicit ExactBuffer(std::string_view text)
      : bytes_(std::make_unique<char[]>(text.size())), size_(text.size()) {
    if (!text.empty()) std::memcpy(bytes_.get(), text.data(), text.size());
  }
  const char* data() const { return bytes_.get(); }
  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

// What ends a run, written out in the plainest way as the oracle.
std::size_t run_end_reference(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return i;
  }
  return text.size();
}

using RunEnd = std::size_t (*)(const char*, std::size_t, std::size_t);

struct Road {
  const char* name;
  RunEnd end;
};

std::vector<Road> roads() {
  std::vector<Road> out = {{"bytewise", plain_run::end_bytewise}, {"words", plain_run::end_by_words}};
#ifdef TOVIK_JSON_HAS_SSE2
  out.push_back({"blocks", plain_run::end_by_blocks});
#endif
  out.push_back({"chosen", plain_run::end});
  return out;
}

TEST(PlainRun, EveryRoadStopsWhereTheByteAtATimeAnswerDoes) {
  // Stops and near misses: the bytes next to each stop in value must not
  // stop a run (space, '!', '#', '[', ']', DEL), and every stop must.
  const unsigned char bytes[] = {'"', '\\', 0x00, 0x01, 0x1f, 0x80, 0xc3, 0xff,
                                 ' ', '!',  '#',  '[',  ']',  0x7f, 'a'};
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (unsigned char b : bytes) {
        std::string text(length, 'x');
        text[at] = static_cast<char>(b);
        ExactBuffer buffer(text);
        for (std::size_t from = 0; from <= std::min<std::size_t>(length, 18); ++from) {
          const std::size_t expected = run_end_reference(buffer.view(), from);
          for (const Road& road : roads()) {
            ASSERT_EQ(road.end(buffer.data(), from, length), expected)
                << road.name << ": length " << length << ", byte " << int{b} << " at " << at << ", from "
                << from;
          }
        }
      }
    }
  }
}

TEST(PlainRun, EveryRoadFindsTheFirstOfSeveralStops) {
  // A later stop in the same block or word must not hide an earlier one.
  for (std::size_t first = 0; first < 24; ++first) {
    for (std::size_t gap = 1; gap < 10; ++gap) {
      std::string text(40, 'q');
      text[first] = '\x05';
      text[first + gap] = '"';
      ExactBuffer buffer(text);
      for (const Road& road : roads()) {
        EXPECT_EQ(road.end(buffer.data(), 0, text.size()), first) << road.name << " " << first << "+" << gap;
      }
    }
  }
}

std::string parse_error(std::string_view text) {
  ExactBuffer buffer(text);
  auto result = parse(buffer.view());
  if (result) return "parsed: " + to_string(*result);
  return result.error().to_string();
}

// Faults inside a string, each after `k` plain bytes (and once more after a
// character past ASCII, which the fast run steps over rather than stops at).
// `column_after` is where the byte-at-a-time reader put the error, counted
// from the byte the fault starts at.
TEST(ParseStrings, FaultsReportTheSamePlaceAtEveryOffset) {
  struct Fault {
    std::string bytes;  // what follows the plain bytes; the text ends there
    std::string message;
    std::size_t column_after;
  };
  const std::string control = "control character (\\u0000-\\u001F) found while parsing a string";
  const std::string invalid = "invalid unicode code point";
  const Fault faults[] = {
      {std::string(1, '\0') + "\"", control, 1},
      {"\x01\"", control, 1},
      {"\x1f\"", control, 1},
      {"\t\"", control, 1},
      {"\xff\"", invalid, 1},
      {"\x80\"", invalid, 1},
      {"\xc0\xaf\"", invalid, 1},          // overlong
      {"\xed\xa0\x80\"", invalid, 1},      // surrogate
      {"\xf4\x90\x80\x80\"", invalid, 1},  // past U+10FFFF
      {"\xe2\x82\"", invalid, 1},          // cut short by the quote
      {"\xe2\x82", invalid, 1},            // cut short by the end of the text
      {"\xc3", invalid, 1},
      {"\\x\"", "invalid escape", 2},
      {"\\u12g4\"", "invalid escape", 5},
      {"\\", "EOF while parsing a string", 1},
      {"\\u00", "EOF while parsing a string", 4},
      {"", "EOF while parsing a string", 0},
      {"\\ud800\"", "lone leading surrogate in hex escape", 6},
  };
  for (const std::string prefix : {"", "\xc3\xa9", "\\n", "\xf0\x9f\x98\x80z"}) {
    for (std::size_t k = 0; k <= 40; ++k) {
      for (const Fault& fault : faults) {
        const std::string text = "\"" + prefix + std::string(k, 'a') + fault.bytes;
        const std::size_t fault_at = 1 + prefix.size() + k;  // index of its first byte
        const std::string expected =
            fmt::format("{} at line 1 column {}", fault.message, fault_at + fault.column_after);
        EXPECT_EQ(parse_error(text), expected) << "prefix " << prefix.size() << " bytes, k " << k;
      }
    }
  }
}

TEST(ParseStrings, StringsEndingAtBlockEdgesAndAtTheEndOfTheText) {
  // Pieces placed so that runs, escapes and characters past ASCII fall on
  // and across every 16-byte edge; the closing quote is the text's last
  // byte, or is followed by one more structural byte.
  struct Piece {
    std::string text;     // as written in JSON
    std::string decoded;  // as read
  };
  const Piece pieces[] = {
      {"a", "a"},
      {"\\\"", "\""},
      {"\\\\", "\\"},
      {"\\u00e9", "\xc3\xa9"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xe2\x82\xac", "\xe2\x82\xac"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"\\ud83d\\ude00", "\xf0\x9f\x98\x80"},
      {"\x7f", "\x7f"},
  };
  for (std::size_t k = 0; k <= 34; ++k) {
    for (const Piece& piece : pieces) {
      for (const char* after : {"", "a"}) {
        std::string written = std::string(k, 'b') + piece.text + after;
        std::string decoded = std::string(k, 'b') + piece.decoded + after;
        ExactBuffer alone("\"" + written + "\"");
        auto value = parse(alone.view());
        ASSERT_TRUE(value) << k << ": " << value.error().to_string();
        ASSERT_NE(value->string(), nullptr);
        EXPECT_EQ(*value->string(), decoded) << k;

        // The same string as a key and as the last element of a list.
        ExactBuffer nested("[{\"" + written + "\":\"" + written + "\"},\"" + written + "\"]");
        auto tree = parse(nested.view());
        ASSERT_TRUE(tree) << k << ": " << tree.error().to_string();
        const Array& list = *tree->array();
        ASSERT_EQ(list.size(), 2u);
        ASSERT_EQ(list[0].object()->size(), 1u);
        EXPECT_EQ(list[0].object()->front().name, decoded);
        EXPECT_EQ(*list[0].object()->front().value.string(), decoded);
        EXPECT_EQ(*list[1].string(), decoded);
      }
    }
  }
}

// Entries are gathered aside and moved into their array or object by kind:
// every kind, nested at every depth the gathering handles differently, must
// come out as it went in, with nothing left on the gathering stacks.
TEST(ParseStrings, EveryKindSurvivesTheMoveIntoItsContainer) {
  const std::string long_text(40, 'L');  // too long to live inside a string
  const std::string texts[] = {
      "[null,true,false,0,7,-7,1.5,-0.0,\"\",\"s\",\"" + long_text +
          "\",[],{},[1,[2,[3]]],{\"a\":{\"b\":[4]}}]",
      "{\"n\":null,\"t\":true,\"f\":false,\"u\":18446744073709551615,\"i\":-9223372036854775808,"
      "\"d\":2.5e-3,\"s\":\"" +
          long_text + "\",\"a\":[[],[{}]],\"o\":{\"x\":[1,\"y\",{\"z\":null}]},\"s\":\"\"}",
  };
  for (const std::string& text : texts) {
    auto value = parse(text);
    ASSERT_TRUE(value) << value.error().to_string();
    EXPECT_EQ(parse(to_string(*value)).value(), *value) << text;
    EXPECT_EQ(pending_scratch_entries(), 0u);
  }
  const Value first = parse(texts[0]).value();
  const Array& list = *first.array();
  ASSERT_EQ(list.size(), 15u);
  EXPECT_TRUE(list[0].is_null());
  EXPECT_EQ(*list[1].boolean(), true);
  EXPECT_EQ(*list[4].u64(), 7u);
  EXPECT_EQ(*list[5].i64(), -7);
  EXPECT_EQ(*list[6].f64(), 1.5);
  EXPECT_EQ(*list[10].string(), long_text);
  EXPECT_EQ(to_string(list[13]), "[1,[2,[3]]]");
  EXPECT_EQ(to_string(list[14]), "{\"a\":{\"b\":[4]}}");
}

}  // namespace
}  // namespace tovik_json
