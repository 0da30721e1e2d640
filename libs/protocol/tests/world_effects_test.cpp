/*
 * Checks how an Effect is read from a short array and how two bit sets, QuestsDone and StoryFlags,
 * are read from strings of hex digits. The digit at index i fills the four bits from bit 4*i
 * upward, counted across 64-bit words, so the text runs from low to high, the reverse of a normal
 * hex number. Most set cases go through the JSON reader, and the last test calls from_hex
 * directly. The helpers build sets and long strings that would be unreadable as literals.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/write.hpp"
#include "protocol/world/effects.hpp"
#include "world_cases.hpp"

namespace tovik_protocol_test {
namespace {

using tovik_protocol::gameplay::QuestsDone;
using tovik_protocol::gameplay::StoryFlags;
using tovik_protocol::gameplay::effects::Effect;

// Shared ending of the length and type errors of Effect. It describes both accepted shapes, so one
// text serves arrays that are too short and too long.
const std::string effect_text = "an effect: [kind, remaining] or [kind, remaining, dispel]";

// Turns raw bytes into a quoted JSON string, so that cases can use texts whose length is computed,
// such as 1024 digits.
std::string json_string(std::string_view raw) {
  std::string out;
  tovik_json::write_string(out, raw);
  return out;
}

template <class Set>
Set with_word(std::size_t index, std::uint64_t word) {
  // The comparison covers the whole set, so this relies on a default-constructed set having its
  // other words at zero.
  Set set;
  set.words[index] = word;
  return set;
}

template <class Set>
Set full() {
  Set set;
  set.words.fill(~std::uint64_t{0});
  return set;
}

TEST(Effect, ReadsTwoOrThreeElementsOnly) {
  // A missing third element reads as 0, and 4 is the highest class accepted here. Reading stops at
  // the fourth element, so six elements still report length 4. Unlike the structs with named
  // members, an Effect has no object form.
  check_cases<Effect>({
      {"[3,120]", Effect{3, 120, 0}},
      {"[3,120,4]", Effect{3, 120, 4}},
      {"[255,65535,0]", Effect{255, 65535, 0}},
      {"[3,120,5]", "unknown dispel class"},
      {"[3,120,255]", "unknown dispel class"},
      // The class is judged before the fourth element is looked for.
      {"[3,120,9,1]", "unknown dispel class"},
      {"[3,120,0,0]", "invalid length 4, expected " + effect_text},
      {"[1,2,3,4,5,6]", "invalid length 4, expected " + effect_text},
      {"[1,2,3,null]", "invalid length 4, expected " + effect_text},
      {"[]", "invalid length 0, expected " + effect_text},
      {"[3]", "invalid length 1, expected " + effect_text},
      {"[3,120,null]", "invalid type: null, expected u8"},
      {"[256,1]", "invalid value: integer `256`, expected u8"},
      {"[1,70000]", "invalid value: integer `70000`, expected u16"},
      {"[-1,1]", "invalid value: integer `-1`, expected u8"},
      {"[1.5,1]", "invalid type: floating point `1.5`, expected u8"},
      // The element is read before the length is judged.
      {"[\"a\"]", "invalid type: string \"a\", expected u8"},
      {R"({"kind":3,"remaining":120,"dispel":0})", "invalid type: map, expected " + effect_text},
      {"null", "invalid type: null, expected " + effect_text},
      {"3", "invalid type: integer `3`, expected " + effect_text},
  });
}

TEST(QuestsDone, DigitsFillBitsLowestFirst) {
  // In "01" the 1 sits at index 1 and becomes 1 << 4, or 0x10, while "10" gives 0x1. Index 16 is
  // the first digit of word 1. The limit of 1024 digits is 4096 bits, or 64 words, so an 8 at
  // index 1023 lands in word 63, shifted by 60. Shorter texts leave the upper bits clear.
  check_cases<QuestsDone>({
      {R"("")", QuestsDone{}},
      {R"("1")", with_word<QuestsDone>(0, 0x1)},
      {R"("8")", with_word<QuestsDone>(0, 0x8)},
      {R"("01")", with_word<QuestsDone>(0, 0x10)},
      {R"("10")", with_word<QuestsDone>(0, 0x1)},
      {R"("ff")", with_word<QuestsDone>(0, 0xff)},
      {R"("0000000000000000f")", with_word<QuestsDone>(1, 0xf)},
      {R"("aAbBcCdDeEfF")", with_word<QuestsDone>(0, 0xFFEEDDCCBBAA)},
      {R"("0123456789")", with_word<QuestsDone>(0, 0x9876543210)},
      {json_string(std::string(1024, 'f')), full<QuestsDone>()},
      {json_string(std::string(1023, '0') + "8"), with_word<QuestsDone>(63, std::uint64_t{8} << 60)},
      {json_string(std::string(1025, '0')), "a done set of 1025 digits is too long"},
      // Bytes are counted, not characters, and before any digit is judged.
      {json_string(std::string(1023, '0') + "\xC3\xA9"), "a done set of 1025 digits is too long"},
      {json_string(std::string(2000, 'g')), "a done set of 2000 digits is too long"},
      {R"("0x10")", "'x' is not a hex digit"},
      {R"(" 1")", "' ' is not a hex digit"},
      {R"("12g4")", "'g' is not a hex digit"},
      {R"("1'")", R"('\'' is not a hex digit)"},
      {R"("\"")", R"('"' is not a hex digit)"},
      {R"("\\")", R"('\\' is not a hex digit)"},
      {R"("\t")", R"('\t' is not a hex digit)"},
      {R"("\r")", R"('\r' is not a hex digit)"},
      {R"("\n")", R"('\n' is not a hex digit)"},
      {R"("\u0000")", R"('\0' is not a hex digit)"},
      {R"("\u0001")", R"('\u{1}' is not a hex digit)"},
      {R"("\u007f")", R"('\u{7f}' is not a hex digit)"},
      {R"("1é")", "'é' is not a hex digit"},
      {"5", "invalid type: integer `5`, expected a string"},
      {"null", "invalid type: null, expected a string"},
      {"[]", "invalid type: sequence, expected a string"},
      {"{}", "invalid type: map, expected a string"},
  });
}

TEST(StoryFlags, SixtyFourDigitsAtMost) {
  // The limit follows from four words of 16 digits each. Index 63 is the last digit of word 3,
  // which is why a final 1 becomes 1 << 60 there.
  check_cases<StoryFlags>({
      {R"("")", StoryFlags{}},
      {R"("01")", with_word<StoryFlags>(0, 0x10)},
      {json_string(std::string(64, 'F')), full<StoryFlags>()},
      {json_string(std::string(63, '0') + "1"), with_word<StoryFlags>(3, std::uint64_t{1} << 60)},
      {json_string(std::string(65, '0')), "a flag set of 65 digits is too long"},
      {R"("G")", "'G' is not a hex digit"},
      {"true", "invalid type: boolean `true`, expected a string"},
  });
}

TEST(HexSets, FromHexGivesTheMessageItself) {
  auto done = QuestsDone::from_hex("00f");
  // The ASSERT checks leave the test on failure, so the value or the error is not read from a
  // result that lacks it. For "00f" the f is at index 2, giving 0xf << 8.
  ASSERT_TRUE(done);
  EXPECT_EQ(done->words[0], 0xf00u);
  auto flags = StoryFlags::from_hex("z");
  ASSERT_FALSE(flags);
  EXPECT_EQ(flags.error().to_string(), "'z' is not a hex digit");
  auto long_flags = StoryFlags::from_hex(std::string(100, '0'));
  ASSERT_FALSE(long_flags);
  EXPECT_EQ(long_flags.error().to_string(), "a flag set of 100 digits is too long");
}

}  // namespace
}  // namespace tovik_protocol_test
