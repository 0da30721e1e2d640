#pragma once

// The text table: every text the player sees, found by a dotted key whose
// first component names its area. Tables are built on first use from the
// compiled-in documents and live until the process ends, so lookups hand out
// references that stay valid on any thread for the whole run.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "json/value.hpp"

namespace tovik_lang {

struct Text {
  std::string text;
};
struct Plural {
  std::string one;
  std::string other;
};
struct Gendered {
  std::string m;
  std::string f;
};
using Entry = std::variant<Text, Plural, Gendered>;

// Keys are views into `keys` (or, for a pseudo table, into the English table
// it was made from), so the entries and their keys never move once built.
struct Table {
  std::unordered_map<std::string_view, Entry> entries;
  std::unique_ptr<char[]> keys;

  const Entry* find(std::string_view key) const {
    const auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
  }
};

inline constexpr std::uint8_t english = 0;
inline constexpr std::uint8_t french = 1;
inline constexpr std::uint8_t pseudo_language = 2;

// The language shown: 1 French, 2 pseudo, anything else English.
extern std::atomic<std::uint8_t> ACTIVE;
// ACTIVE as a language number: 0, 1 or 2.
std::uint8_t active_language();
// Lookups that the active language's table could not answer.
extern std::atomic<std::uint32_t> MISSES;

// The key's text in the active language (a plural's "other", a gendered
// entry's "m"), or leak_key(key) when no table has it. Valid for the process.
std::string_view text(std::string_view key);

// The key's entry in the active language, falling back to English.
const Entry* find(std::string_view key);

// The table of a language (0 to 2) and an area name ("editor", "ui",
// "client", "launcher"), built on first use; null for an unknown area.
const Table* table(std::uint8_t language, std::string_view area);

// A table from one JSON document. Anything unusable is left out silently:
// a broken document gives the empty table.
Table parse(std::string_view json);

// The entry that one member value of a document stands for, if any.
std::optional<Entry> entry(const tovik_json::Value& value);

// The key itself, kept for the rest of the process, or "{missing}" once
// 8192 distinct keys have been missed.
std::string_view leak_key(std::string_view key);

}  // namespace tovik_lang
