#pragma once

// Tables of world-record cases: a JSON text and either the record it reads as
// or the exact error it is refused with.

#include <gtest/gtest.h>

#include <string>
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

// The error of reading `text` as a T, or "read".
template <class T>
std::string error_of(const std::string& text) {
  auto tree = tovik_json::parse(text);
  if (!tree) return "unparsable: " + tree.error().to_string();
  auto got = tovik_json::read<T>(*tree);
  return got ? "read" : got.error().to_string();
}

// "[a,b,...]" of `count` copies of `element`.
inline std::string repeated(const std::string& element, std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + element;
  return out + "]";
}

}  // namespace tovik_protocol_test
