#pragma once

// Tables of world-record cases: a JSON text and either the record it reads as
// or the exact error it is refused with.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "json/parse.hpp"
#include "json/record.hpp"

namespace tovik_protocol_test {

template <class T>
struct Case {
  std::string text;
  std::variant<T, std::string> expected;  // the record, or the error text
};

template <class T>
void check_cases(const std::vector<Case<T>>& cases) {
  for (const Case<T>& c : cases) {
    auto tree = tovik_json::parse(c.text);
    ASSERT_TRUE(tree) << "unparsable case " << c.text;
    auto got = tovik_json::read<T>(*tree);
    if (const std::string* error = std::get_if<std::string>(&c.expected)) {
      if (got) {
        ADD_FAILURE() << c.text << " read, expected " << *error;
      } else {
        EXPECT_EQ(got.error().to_string(), *error) << c.text;
      }
    } else if (!got) {
      ADD_FAILURE() << c.text << " refused: " << got.error().to_string();
    } else {
      EXPECT_TRUE(*got == std::get<T>(c.expected)) << c.text << " read as another record";
    }
  }
}

// The members of an object text, in order, each a key and its value's text.
using Members = std::vector<std::pair<std::string, std::string>>;

inline std::string object(const Members& members) {
  std::string out = "{";
  for (const auto& [key, value] : members) {
    if (out.size() > 1) out += ',';
    out += '"' + key + "\":" + value;
  }
  return out + "}";
}

// `members` with `key` given `value`: where it stands, or at the end.
inline Members with_member(Members members, const std::string& key, const std::string& value) {
  for (auto& [k, v] : members) {
    if (k == key) {
      v = value;
      return members;
    }
  }
  members.emplace_back(key, value);
  return members;
}

inline Members without_member(Members members, const std::string& key) {
  std::erase_if(members, [&](const auto& m) { return m.first == key; });
  return members;
}

// `value` after `change` has been applied to it: a record that differs from a
// base case in one or two members.
template <class T, class F>
T edited(T value, F change) {
  change(value);
  return value;
}

}  // namespace tovik_protocol_test
