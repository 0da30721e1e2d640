/*
 * Brings JSON objects into one sorted, duplicate-free form and edits them without losing it.
 * Parsing goes through canonical, after which lower can find names by binary search.
 * member_or_null and set_member rely on that order and also preserve it, so an object must be
 * canonical before it reaches them.
 */
#include "update/crash/json.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "json/parse.hpp"

namespace tovik_update::crash {

using tovik_json::Member;
using tovik_json::Object;
using tovik_json::Value;

namespace {

Object::iterator lower(Object& object, std::string_view name) {
  return std::lower_bound(object.begin(), object.end(), name,
                          [](const Member& m, std::string_view n) { return m.name < n; });
}

}  // namespace

Value canonical(Value value) {
  if (auto* items = value.array()) {
    for (Value& item : *items) item = canonical(std::move(item));
  } else if (auto* members = value.object()) {
    // Positions sorted by name, then by place in the text, so the last of
    // each run of a repeated name is the one that counts. (Not stable_sort on
    // the members: libstdc++'s uses a helper that clang reports deprecated.)
    std::vector<std::size_t> order(members->size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const std::string& name_a = (*members)[a].name;
      const std::string& name_b = (*members)[b].name;
      return name_a != name_b ? name_a < name_b : a < b;
    });
    Object unique;
    unique.reserve(members->size());
    // For {"b":1,"a":2,"b":3} the order is 1, 0, 2: "a" is added, then "b" with 1, which the later
    // 3 overwrites.
    for (const std::size_t i : order) {
      Member& m = (*members)[i];
      if (!unique.empty() && unique.back().name == m.name) {
        unique.back().value = std::move(m.value);
      } else {
        unique.push_back(std::move(m));
      }
    }
    // Nested values are handled after the duplicates are gone, so no work goes into values that
    // were dropped.
    for (Member& m : unique) m.value = canonical(std::move(m.value));
    *members = std::move(unique);
  }
  return value;
}

tovik::Result<Value> parse_canonical(std::string_view text) {
  return canonical(TRY(tovik_json::parse(text)));
}

// The returned reference holds only until the next insertion, which may move the members.
Value& member_or_null(Object& object, std::string_view name) {
  auto it = lower(object, name);
  if (it == object.end() || it->name != name) it = object.insert(it, Member{std::string(name), Value()});
  return it->value;
}

void set_member(Object& object, std::string_view name, Value value) {
  member_or_null(object, name) = std::move(value);
}

// Nothing means missing or of another type, which callers can tell from a stored 0.
std::optional<std::uint64_t> u64_member(const Value& object, std::string_view name) {
  const Value* v = object.find_last(name);
  if (v == nullptr || v->u64() == nullptr) return std::nullopt;
  return *v->u64();
}

}  // namespace tovik_update::crash
