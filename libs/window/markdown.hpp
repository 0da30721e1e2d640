#pragma once

// The light markdown of the release notes, turned into display lines: the
// notes column shows headings, bullets and plain paragraphs, and drops the
// bold marks and backticks it does not render. Anything else (emphasis,
// links, numbered lists, quotes, tables) stays in the text as written.
//
//   for (const ui::DisplayLine& line : ui::plain_markdown(notes))
//     line.heading ? strong(line.text) : label(line.text);

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovik_window::ui {

struct DisplayLine {
  std::string text;
  bool heading = false;
  bool operator==(const DisplayLine&) const = default;
};

// Starts the text of a bullet line: U+2022 and one space.
inline constexpr std::string_view bullet_prefix = "\u2022 ";

// Never fails: bytes that are not UTF-8 come out as U+FFFD.
std::vector<DisplayLine> plain_markdown(std::string_view text);

// The first `count` Unicode scalar values of `text`, with every ill-formed
// sequence replaced by U+FFFD (one character each). Reads no more of `text`
// than those characters can take, however long it is.
std::string first_characters(std::string_view text, std::size_t count);

}  // namespace tovik_window::ui
