/*
 * Checks how release-note markup becomes DisplayLine values and how a text is cut to a number of
 * characters. Most tests are tables of named cases run in a loop, with the name streamed into the
 * failure message, so a new rule usually needs just a new row. Expected lines are built by plain()
 * and heading() and compared whole, text and heading flag together. No window or ImGui context is
 * needed, since both functions under test work on plain strings.
 */
#include "window/markdown.hpp"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovik_window::ui {

// GoogleTest finds this through argument-dependent lookup, so it has to stay outside the unnamed
// namespace below. Without it a failed comparison would print the struct's raw bytes.
void PrintTo(const DisplayLine& line, std::ostream* out) {
  *out << (line.heading ? "heading " : "plain ") << '"' << line.text << '"';
}

namespace {

DisplayLine plain(std::string text) { return {std::move(text), false}; }
DisplayLine heading(std::string text) { return {std::move(text), true}; }

TEST(PlainMarkdown, LinesOfTheLightForm) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<DisplayLine> lines;
  };
  // The odd rows follow from the order of the steps. "- " is trimmed to "-" before the item marker
  // is looked for, so the space the marker needs is gone. "*****" loses two pairs of asterisks
  // from left to right and keeps the fifth.
  const Case cases[] = {
      {"nothing", "", {}},
      {"only white space", " \t\n\r\n\u3000\u00a0\n", {}},
      {"heading", "## Fixes", {heading("Fixes")}},
      {"lone number sign", "#", {heading("")}},
      {"heading trimmed after its signs", "###   Known \u2003 ", {heading("Known")}},
      {"hyphen item with bold", "- Faster **downloads**", {plain("\u2022 Faster downloads")}},
      {"asterisk item with code", "* Use the `root` option", {plain("\u2022 Use the root option")}},
      {"second space stays", "-  indented", {plain("\u2022  indented")}},
      {"lone hyphen", "-", {plain("-")}},
      {"hyphen and space trim to a hyphen", "- ", {plain("-")}},
      {"three asterisks", "***", {plain("*")}},
      {"bold at the start is no item", "**Bold** start", {plain("Bold start")}},
      {"numbered list", "1. First", {plain("1. First")}},
      {"what is not rendered stays",
       "> quoted\n_em_ *one*\n[link](https://example.org)\n| a | b |",
       {plain("> quoted"), plain("_em_ *one*"), plain("[link](https://example.org)"), plain("| a | b |")}},
      // A fence's line is not blank until its backticks go, so it stays as an
      // empty line.
      {"code fence loses its backticks", "```cpp\nint x;\n```", {plain("cpp"), plain("int x;"), plain("")}},
      {"blank lines skipped, indentation trimmed",
       "\n\n  # Title  \n\n\t- item\n  text  \n",
       {heading("Title"), plain("\u2022 item"), plain("text")}},
      {"Unicode white space trimmed", "\u2028\u00a0Hello\u3000\u0085", {plain("Hello")}},
      {"windows line ends", "# A\r\n- b\r\nc\r\n", {heading("A"), plain("\u2022 b"), plain("c")}},
      {"a carriage return inside a line stays", "a\rb", {plain("a\rb")}},
      {"not UTF-8", "bad \xff byte\n- \xc3(", {plain("bad \ufffd byte"), plain("\u2022 \ufffd(")}},
      {"bold marks do not overlap", "*****", {plain("*")}},
  };
  for (const Case& c : cases) EXPECT_EQ(plain_markdown(c.text), c.lines) << c.name;
}

TEST(PlainMarkdown, LineFeedsAndWindowsLineEndsGiveTheSameLines) {
  const std::string unix_text = "## Fixes\n- one\n\n  two  \n* three\n";
  std::string windows_text;
  for (const char ch : unix_text) {
    // The carriage return goes in ahead of the line feed, so the two texts differ in nothing but
    // their line ends.
    if (ch == '\n') windows_text += '\r';
    windows_text += ch;
  }
  EXPECT_EQ(plain_markdown(windows_text), plain_markdown(unix_text));
  // Five lines go in and the blank one is dropped. The count also keeps the comparison above from
  // passing on two empty results.
  EXPECT_EQ(plain_markdown(unix_text).size(), 4u);
}

TEST(PlainMarkdown, OneUnbrokenWordIsOneLine) {
  const std::string word(1500, 'w');
  EXPECT_EQ(plain_markdown(word), std::vector<DisplayLine>{plain(word)});
}

TEST(FirstCharacters, CountsUnicodeScalarValues) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t count;
    std::string expected;
  };
  const std::string emoji = "\U0001F600";
  std::string many_emoji;
  for (int i = 0; i < 2000; ++i) many_emoji += emoji;
  std::string first_emoji;
  for (int i = 0; i < 1500; ++i) first_emoji += emoji;
  // The bad-byte input is split into two literals because a hex escape would otherwise take the
  // letters "abc" as further hex digits. In the truncated row, two bytes of a three-byte sequence
  // become one replacement character, not two.
  const Case cases[] = {
      {"short text whole", "abc", 10, "abc"},
      {"cut", "abcdef", 4, "abcd"},
      {"two-byte letters", "\u00e9\u00e9\u00e9", 2, "\u00e9\u00e9"},
      {"four-byte characters", many_emoji, 1500, first_emoji},
      {"cut inside a word", "hello world", 7, "hello w"},
      {"bad bytes count one each",
       "\xff\xfe"
       "abc",
       3,
       "\ufffd\ufffd"
       "a"},
      {"a truncated sequence at the end", "ab\xe2\x82", 10, "ab\ufffd"},
      {"nothing", "", 5, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(first_characters(c.text, c.count), c.expected) << c.name;
}

TEST(FirstCharacters, AHugeTextGivesItsFirstCharacters) {
  // Just the result is compared here; no time limit is checked.
  const std::string huge(10'000'000, 'x');
  EXPECT_EQ(first_characters(huge, 1500), std::string(1500, 'x'));
}

}  // namespace
}  // namespace tovik_window::ui
