/*
 * Turns the compiled-in JSON documents into tables and answers key lookups from them. The part of
 * a key before its first dot picks the area, table_of builds that area's table once per language,
 * and find falls back from the active language to English. text then takes a default form of the
 * entry, or hands the key to leak_key when find gives null. Threads share ACTIVE and MISSES as
 * atomics, the table slots through their once flags, and the kept missing keys under a mutex.
 */
#include "lang/table.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "json/parse.hpp"
#include "lang/documents.hpp"
#include "lang/pseudo.hpp"

namespace tovik_lang {

std::atomic<std::uint8_t> ACTIVE{0};
std::atomic<std::uint32_t> MISSES{0};

namespace {

constexpr std::size_t max_entries = 8192;
constexpr std::size_t max_text_bytes = 1024;
constexpr std::size_t max_key_bytes = 64;
constexpr std::size_t max_missing_keys = 8192;

bool usable_key(std::string_view key) {
  if (key.empty() || key.size() > max_key_bytes || key.front() == '_') return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  });
}

const std::string* usable_text(const tovik_json::Value* value) {
  if (!value) return nullptr;
  const std::string* s = value->string();
  return s && s->size() <= max_text_bytes ? s : nullptr;
}

// One slot per language and area. The tables are never destroyed: detached
// workers may still hold their references while the process ends.
struct Slot {
  std::once_flag once;
  const Table* table = nullptr;
};
Slot TABLES[12];

const Table& table_of(std::uint8_t language, Area area);

Table build(std::uint8_t language, Area area) {
  // This runs inside the pseudo slot's call_once and may enter the English slot's. The two flags
  // differ and building English never asks for pseudo, so the nesting cannot deadlock.
  if (language == pseudo_language) return pseudo_table(table_of(english, area));
  const auto text = document(language, area);
  return text ? parse(*text) : Table{};
}

const Table& table_of(std::uint8_t language, Area area) {
  // Each language has four slots in a row, so language 2 uses 8 to 11. A language above 2 would
  // index past the array; table turns those away before calling.
  Slot& slot = TABLES[language * 4 + static_cast<std::size_t>(area)];
  std::call_once(slot.once, [&] { slot.table = new Table(build(language, area)); });
  return *slot.table;
}

struct Seen {
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::mutex mutex;
  // Node-based, so a kept key never moves once recorded.
  std::unordered_set<std::string, Hash, std::equal_to<>> keys;
};

}  // namespace

std::optional<Entry> entry(const tovik_json::Value& value) {
  if (value.string()) {  // JSON text
    if (const auto* s = usable_text(&value)) return Text{*s};
    return std::nullopt;
  }
  // A document repeating a name means its last value, as for the document's
  // own members.
  if (const auto* text = value.find_last("text")) {
    // A broken "text" is not rescued by the other forms.
    if (const auto* s = usable_text(text)) return Text{*s};
    return std::nullopt;
  }
  // A lone "one" or "other" is ignored and the gendered pair is tried next, but a complete pair
  // with an unusable text ends the search with no entry.
  const auto* one = value.find_last("one");
  const auto* other = value.find_last("other");
  if (one && other) {
    const auto *a = usable_text(one), *b = usable_text(other);
    if (a && b) return Plural{*a, *b};
    return std::nullopt;
  }
  const auto* m = value.find_last("m");
  const auto* f = value.find_last("f");
  if (m && f) {
    const auto *a = usable_text(m), *b = usable_text(f);
    if (a && b) return Gendered{*a, *b};
  }
  return std::nullopt;
}

Table parse(std::string_view json) {
  Table table;
  const auto document = tovik_json::parse(json);
  if (!document) return table;
  const auto* object = document->object();
  if (!object) return table;

  // Members in ascending byte order of their keys, the last of a repeated
  // key winning, so that the entry cap keeps the same entries however the
  // document is laid out.
  std::map<std::string_view, const tovik_json::Value*> members;
  for (const auto& m : *object) members.insert_or_assign(m.name, &m.value);

  std::vector<std::pair<std::string_view, Entry>> kept;
  std::size_t key_bytes = 0;
  for (const auto& [key, value] : members) {
    if (!usable_key(key)) continue;
    // Only usable entries count towards the cap, since refused keys and values never reach kept.
    if (kept.size() >= max_entries) break;
    auto e = entry(*value);
    if (!e) continue;
    kept.emplace_back(key, std::move(*e));
    key_bytes += key.size();
  }

  // The total is known by now, so one buffer takes all the keys and never has to grow under the
  // views into it. Moving the table out keeps the buffer's address.
  table.keys = std::make_unique<char[]>(std::max<std::size_t>(key_bytes, 1));
  table.entries.reserve(kept.size());
  char* at = table.keys.get();
  for (auto& [key, e] : kept) {
    std::memcpy(at, key.data(), key.size());
    table.entries.emplace(std::string_view(at, key.size()), std::move(e));
    at += key.size();
  }
  return table;
}

std::uint8_t active_language() {
  const auto a = ACTIVE.load(std::memory_order_relaxed);
  return a == french || a == pseudo_language ? a : english;
}

const Table* table(std::uint8_t language, std::string_view area_name) {
  const auto area = area_of(area_name);
  if (!area || language > pseudo_language) return nullptr;
  return &table_of(language, *area);
}

const Entry* find(std::string_view key) {
  const auto area = key.substr(0, key.find('.'));
  // Read once, so that a change of ACTIVE during the lookup cannot mix two languages.
  const auto language = active_language();
  if (const Table* t = table(language, area)) {
    if (const Entry* e = t->find(key)) return e;
  }
  // Counted even when English then has the key.
  MISSES.fetch_add(1, std::memory_order_relaxed);
  if (language == english) return nullptr;
  const Table* t = table(english, area);
  return t ? t->find(key) : nullptr;
}

std::string_view text(std::string_view key) {
  const Entry* e = find(key);
  if (!e) return leak_key(key);
  struct Visit {
    std::string_view operator()(const Text& t) const { return t.text; }
    std::string_view operator()(const Plural& p) const { return p.other; }
    std::string_view operator()(const Gendered& g) const { return g.m; }
  };
  return std::visit(Visit{}, *e);
}

std::string_view leak_key(std::string_view key) {
  static Seen* const seen = new Seen;
  std::lock_guard lock(seen->mutex);
  // Checked before the search, so at the cap even a kept key gives "{missing}". Views returned
  // earlier stay valid, as nothing is ever erased.
  if (seen->keys.size() >= max_missing_keys) return "{missing}";
  if (const auto it = seen->keys.find(key); it != seen->keys.end()) return *it;
  return *seen->keys.emplace(key).first;
}

}  // namespace tovik_lang
