/*
 * Pins the pseudo texts made from English ones: some letters gain accents, brackets enclose the
 * text and tildes lengthen it, while placeholders stay as they are. pseudo() handles one text and
 * pseudo_entry() the texts of a whole Entry.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "lang/pseudo.hpp"

namespace tovik_lang {
namespace {

TEST(Pseudo, Forms) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The tildes are three tenths of the letters and digits, rounded down, but at least one: 8 give
  // 2, 21 give 6 and none gives 1. The split literals keep `\xff` from taking the `a` as another
  // hex digit.
  for (const auto& c : std::vector<Case>{
           {"Add a cave", "[Ådd à çàvé ~~]"},
           {"{count} coins", "[{count} çöîñs ~]"},
           {"10 files", "[10 fîlés ~~]"},
           {"", "[ ~]"},
           {"a {b", "[à {b ~]"},
           {"été", "[été ~]"},
           {"ACEINOUY aceinouy bdfXZ", "[ÅÇÉÎÑÖÜÝ àçéîñöüý bdfXZ ~~~~~~]"},
           // Placeholders are neither changed nor counted, nested braces included.
           {"{{name}} {a b c d e f g h i j}", "[{{name}} {a b c d e f g h i j} ~]"},
           // Letters and digits of other scripts count; punctuation does not.
           {"日本語 ١٢٣ Ⅻ ² !?.,;", "[日本語 ١٢٣ Ⅻ ² !?.,; ~~]"},
           {"abcdefghij", "[àbçdéfghîj ~~~]"},
           {"\xff"
            "a",
            "[\xff"
            "à ~]"},
       }) {
    EXPECT_EQ(pseudo(c.in), c.out) << c.in;
  }
}

// More than plain digits pass, such as Ⅻ, ² and ½, but a combining accent alone (U+0301) does not.
TEST(Pseudo, LetterOrDigit) {
  for (char32_t c :
       {U'a', U'Z', U'0', U'9', U'é', U'ß', U'Ω', U'ж', U'中', U'٣', U'Ⅻ', U'²', U'½', U'\U00010400'})
    EXPECT_TRUE(is_letter_or_digit(c)) << static_cast<unsigned>(c);
  for (char32_t c :
       {U' ', U'!', U'_', U'{', U'€', U'\u00a0', U'\u0301', U'\U0001F600', U'\U0010FFFF', char32_t{0}})
    EXPECT_FALSE(is_letter_or_digit(c)) << static_cast<unsigned>(c);
}

TEST(Pseudo, EntryKeepsItsVariant) {
  // Each form gets its own brackets and padding.
  const Entry plural = pseudo_entry(Plural{"{count} coin", "{count} coins"});
  ASSERT_TRUE(std::holds_alternative<Plural>(plural));
  EXPECT_EQ(std::get<Plural>(plural).one, "[{count} çöîñ ~]");
  EXPECT_EQ(std::get<Plural>(plural).other, "[{count} çöîñs ~]");
  const Entry gendered = pseudo_entry(Gendered{"He", "She"});
  ASSERT_TRUE(std::holds_alternative<Gendered>(gendered));
  EXPECT_EQ(std::get<Gendered>(gendered).m, "[Hé ~]");
  EXPECT_EQ(std::get<Gendered>(gendered).f, "[Shé ~]");
  const Entry text = pseudo_entry(Text{"Yes"});
  ASSERT_TRUE(std::holds_alternative<Text>(text));
  EXPECT_EQ(std::get<Text>(text).text, "[Ýés ~]");
}

}  // namespace
}  // namespace tovik_lang
