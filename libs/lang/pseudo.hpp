#pragma once

// The pseudo language: English texts with accented letters, in brackets and
// lengthened, so that words left untranslated or clipped by a layout stand
// out while placeholders keep working.

#include <string>
#include <string_view>

#include "lang/table.hpp"

namespace tovik_lang {

std::string pseudo(std::string_view text);

Entry pseudo_entry(const Entry& entry);

// The pseudo table of an area: the same keys as `english` (views into its
// key storage, so `english` must outlive the result) with every entry
// pseudo-localised.
Table pseudo_table(const Table& english);

// Alphabetic, or a number of general category Nd, Nl or No.
bool is_letter_or_digit(char32_t code_point);

}  // namespace tovik_lang
