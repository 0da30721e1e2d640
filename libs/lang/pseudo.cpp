/*
 * Rewrites English texts so that they stay readable but plainly differ from the originals. pseudo
 * walks a text once, decoding UTF-8, accenting some letters, copying placeholders whole, and
 * counting letters and digits to size the tilde padding. pseudo_entry applies it to each form of
 * an entry and keeps the entry's kind; pseudo_table does so for a whole table.
 */
#include "lang/pseudo.hpp"

#include <algorithm>
#include <iterator>

#include "base/utf8.hpp"

namespace tovik_lang {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

constexpr Range letter_or_digit_ranges[] = {
#include "lang/letter_or_digit_ranges.inc"
};

// The sixteen ASCII letters that take an accent; every other character stays.
std::string_view accented(char32_t c) {
  switch (c) {
    case 'A':
      return "\u00C5";
    case 'C':
      return "\u00C7";
    case 'E':
      return "\u00C9";
    case 'I':
      return "\u00CE";
    case 'N':
      return "\u00D1";
    case 'O':
      return "\u00D6";
    case 'U':
      return "\u00DC";
    case 'Y':
      return "\u00DD";
    case 'a':
      return "\u00E0";
    case 'c':
      return "\u00E7";
    case 'e':
      return "\u00E9";
    case 'i':
      return "\u00EE";
    case 'n':
      return "\u00F1";
    case 'o':
      return "\u00F6";
    case 'u':
      return "\u00FC";
    case 'y':
      return "\u00FD";
    default:
      return {};
  }
}

}  // namespace

bool is_letter_or_digit(char32_t c) {
  // The last range that starts at or before c is the only one that can hold it, so the ranges must
  // be ascending and must not overlap. A c below the first range leaves no earlier range to look
  // at, hence the check against begin.
  const auto it = std::upper_bound(std::begin(letter_or_digit_ranges), std::end(letter_or_digit_ranges), c,
                                   [](char32_t value, const Range& r) { return value < r.first; });
  return it != std::begin(letter_or_digit_ranges) && c <= std::prev(it)->last;
}

std::string pseudo(std::string_view text) {
  std::string out;
  out.reserve(2 * text.size() + 8);
  out += '[';
  std::size_t counted = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '{') {
      // A placeholder passes untouched so that filling it still works.
      const auto close = text.find('}', i);
      // Without a closing brace the rest of the text is copied as it is.
      const auto end = close == std::string_view::npos ? text.size() : close + 1;
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    std::size_t length = 1;
    const auto c = tovik::utf8::decode(text.substr(i), length);
    if (!c) {
      // Not a character: the byte is kept as it is and not counted.
      out += text[i];
      i += 1;
      continue;
    }
    if (is_letter_or_digit(*c)) ++counted;
    const auto replacement = accented(*c);
    out.append(replacement.empty() ? text.substr(i, length) : replacement);
    i += length;
  }
  out += ' ';
  // Three tildes for ten letters or digits, rounded down, but at least one: "{count} coin" counts
  // 4, as the placeholder is left out, and 3 * 4 / 10 gives 1.
  out.append(std::max<std::size_t>(1, 3 * counted / 10), '~');
  out += ']';
  return out;
}

Entry pseudo_entry(const Entry& entry) {
  struct Visit {
    Entry operator()(const Text& e) const { return Text{pseudo(e.text)}; }
    Entry operator()(const Plural& e) const { return Plural{pseudo(e.one), pseudo(e.other)}; }
    Entry operator()(const Gendered& e) const { return Gendered{pseudo(e.m), pseudo(e.f)}; }
  };
  return std::visit(Visit{}, entry);
}

Table pseudo_table(const Table& english) {
  Table table;
  table.entries.reserve(english.entries.size());
  // Copying a key copies only the view, so table.keys stays null here.
  for (const auto& [key, entry] : english.entries) table.entries.emplace(key, pseudo_entry(entry));
  return table;
}

}  // namespace tovik_lang
