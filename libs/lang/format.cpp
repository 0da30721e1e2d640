/*
 * Builds the text shown for a message key. format looks up the entry, choose picks one of its
 * variants by the "count" or "gender" value and the active language, and fill puts the values into
 * that template's placeholders. Counts are judged by the text they show as, so the number parsers
 * here accept signs and group separators.
 */
#include "lang/format.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <variant>

#include "base/decimal.hpp"
#include "base/utf8.hpp"
#include "lang/table.hpp"

namespace tovik_lang {
namespace {

// The first value wins when a name is given twice. The pointer refers into the caller's span.
const Value* first_named(std::span<const Value> values, std::string_view name) {
  for (const auto& v : values)
    if (v.name() == name) return &v;
  return nullptr;
}

// `magnitude` with its sign, when it fits i64.
std::optional<std::int64_t> signed_value(bool negative, std::uint64_t magnitude) {
  constexpr std::uint64_t max_magnitude = std::numeric_limits<std::int64_t>::max();
  if (negative) {
    // The negative side reaches one further: 9223372036854775808 is allowed with a minus sign and
    // refused without one.
    if (magnitude > max_magnitude + 1) return std::nullopt;
    // Through the unsigned negation so that i64's minimum fits too.
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > max_magnitude) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// "+12", "-3", "007": an optional sign and digits only, within i64.
std::optional<std::int64_t> signed_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const std::optional<std::uint64_t> magnitude = tovik::parse_decimal<std::uint64_t>(text);
  if (!magnitude) return std::nullopt;
  return signed_value(negative, *magnitude);
}

// "1 000", "1\u00A0000", "1\u202F000": digits with the group separators
// people put between them, and at least one digit.
std::optional<std::int64_t> grouped_decimal(std::string_view text) {
  // The last two separators take several bytes in UTF-8, so they are matched as strings and
  // skipped by their size.
  static constexpr std::string_view separators[] = {" ", "\u00A0", "\u202F"};
  std::string digits;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] >= '0' && text[i] <= '9') {
      digits += text[i];
      ++i;
      continue;
    }
    bool separator = false;
    for (const auto s : separators) {
      if (text.substr(i).starts_with(s)) {
        i += s.size();
        separator = true;
        break;
      }
    }
    // Anything else, a sign or a decimal point included, makes the whole text no number. Group
    // lengths are not checked, so "10 00" reads as 1000.
    if (!separator) return std::nullopt;
  }
  const std::optional<std::uint64_t> magnitude = tovik::parse_decimal<std::uint64_t>(digits);
  if (!magnitude) return std::nullopt;
  return signed_value(false, *magnitude);
}

// Decides whether a count takes the singular form. " 1 " and "+1" do, "-1" and "1.0" do not, and
// "0" does in French alone. Text that is not a whole number within i64 counts as plural.
bool is_one(const Value& count, std::uint8_t language) {
  Shown shown;
  count.show(shown);
  // An overflowed Shown does not hold the full text, so a number read from it could be wrong.
  if (shown.overflowed() || !tovik::utf8::valid(shown.view())) return false;
  const auto trimmed = tovik::utf8::trim(shown.view());
  if (trimmed.empty()) return false;
  auto number = signed_decimal(trimmed);
  if (!number) number = grouped_decimal(trimmed);
  if (!number) return false;
  if (language == french) return *number == 0 || *number == 1;
  return *number == 1;
}

// Whether `text` ends a sentence of its own: an inserted sentence such as
// "... then try again." needs no second full stop from the template.
bool ends_a_sentence(std::string_view text) {
  static constexpr std::string_view enders[] = {".", "!", "?", "\u2026"};
  return std::ranges::any_of(enders, [&](std::string_view e) { return text.ends_with(e); });
}

// The template's own full stop right after a placeholder: one '.', not the
// start of an ellipsis.
bool full_stop_at(std::string_view template_text, std::size_t at) {
  // `at` may equal the template's length, as when a placeholder ends it; substr then gives an
  // empty view and the answer is false.
  return template_text.substr(at).starts_with('.') && !template_text.substr(at).starts_with("..");
}

}  // namespace

// Copies the template piece by piece, with `at` as the start of what is not yet copied. The search
// for braces runs over the template and not over the output, so braces inside an inserted value
// are not taken for placeholders.
std::string fill(std::string_view template_text, std::span<const Value> values) {
  std::string out;
  out.reserve(template_text.size() + 16);
  std::size_t at = 0;
  while (true) {
    const auto open = template_text.find('{', at);
    if (open == std::string_view::npos) {
      out.append(template_text.substr(at));
      break;
    }
    out.append(template_text.substr(at, open - at));
    const auto close = template_text.find('}', open + 1);
    if (close == std::string_view::npos) {
      // A brace that is never closed is plain text, and so is everything after it.
      out.append(template_text.substr(open));
      break;
    }
    const auto name = template_text.substr(open + 1, close - open - 1);
    at = close + 1;
    if (const Value* v = first_named(values, name)) {
      const std::size_t value_at = out.size();
      v->append_to(out);
      // With "Failed: {why}." and the value "Try again.", the template's full stop is skipped and
      // the text ends in one. Only the part from value_at on is examined, so an empty value does
      // not borrow the ending of the text before it.
      if (full_stop_at(template_text, at) && ends_a_sentence(std::string_view(out).substr(value_at))) ++at;
    } else {
      // An unknown name stays in the text with its braces, so a missing value is visible in the
      // result.
      out.append(template_text.substr(open, close + 1 - open));
    }
  }
  return out;
}

std::string_view choose(const Entry& entry, std::span<const Value> values, std::uint8_t language) {
  struct Choose {
    std::span<const Value> values;
    std::uint8_t language;
    std::string_view operator()(const Text& e) const { return e.text; }
    std::string_view operator()(const Plural& e) const {
      const Value* count = first_named(values, "count");
      // Without a "count" value the general form is used.
      return count && is_one(*count, language) ? e.one : e.other;
    }
    std::string_view operator()(const Gendered& e) const {
      const Value* gender = first_named(values, "gender");
      if (!gender) return e.m;
      Shown shown;
      gender->show(shown);
      // Only the exact text "f" selects the feminine form; anything else, or no "gender" value,
      // gives the masculine one.
      return !shown.overflowed() && shown.view() == "f" ? e.f : e.m;
    }
  };
  return std::visit(Choose{values, language}, entry);
}

std::string format(std::string_view key, std::span<const Value> values) {
  const Entry* entry = find(key);
  // An unknown key is returned as the text itself, without filling in any values.
  if (!entry) return std::string(key);
  return fill(choose(*entry, values, active_language()), values);
}

}  // namespace tovik_lang
