#pragma once

// The document tree: one parsed JSON text, kept as written. Object members
// stay in text order with repeated names kept, so that record readers can
// report a repeated member; numbers keep their kind (non-negative integer,
// negative integer, anything else), so that "integer `7`" and "floating
// point `7.0`" stay apart.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tovik_json {

struct Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;

// The alternatives of Value::data, in index order.
enum class Type : unsigned char { null, boolean, u64, i64, f64, string, array, object };

struct Value {
  // u64 holds every integer without fraction or exponent that is not negative
  // and fits; i64 every negative one that fits; f64 every other number ("-0"
  // included).
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data;

  // Defined below Member: building the variant instantiates the destructor
  // of every alternative at once (clang does so eagerly), and a vector of a
  // still-incomplete Member cannot be destroyed.
  Value();
  Value(std::nullptr_t);
  explicit Value(bool b);
  explicit Value(std::uint64_t n);
  explicit Value(std::int64_t n);
  explicit Value(double x);
  explicit Value(std::string s);
  explicit Value(Array a);
  explicit Value(Object o);

  Type type() const { return static_cast<Type>(data.index()); }
  bool is_null() const { return data.index() == 0; }
  const bool* boolean() const { return std::get_if<bool>(&data); }
  const std::uint64_t* u64() const { return std::get_if<std::uint64_t>(&data); }
  const std::int64_t* i64() const { return std::get_if<std::int64_t>(&data); }
  const double* f64() const { return std::get_if<double>(&data); }
  const std::string* string() const { return std::get_if<std::string>(&data); }
  const Array* array() const { return std::get_if<Array>(&data); }
  const Object* object() const { return std::get_if<Object>(&data); }
  Array* array() { return std::get_if<Array>(&data); }
  Object* object() { return std::get_if<Object>(&data); }

  // The first member named `name`, or nullptr (also when this is no object).
  const Value* find(std::string_view name) const;
  // The last member named `name`, or nullptr (also when this is no object):
  // for readers that take a repeated name to mean its last value rather than
  // refusing the document.
  const Value* find_last(std::string_view name) const;

  bool operator==(const Value&) const = default;
};

struct Member {
  std::string name;
  Value value;

  bool operator==(const Member&) const = default;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : data(b) {}
inline Value::Value(std::uint64_t n) : data(n) {}
inline Value::Value(std::int64_t n) : data(n) {}
inline Value::Value(double x) : data(x) {}
inline Value::Value(std::string s) : data(std::move(s)) {}
inline Value::Value(Array a) : data(std::move(a)) {}
inline Value::Value(Object o) : data(std::move(o)) {}

// How error texts name a value that did not fit: string "a\"b", integer `7`,
// floating point `1.5`, boolean `true`, null, sequence, map.
std::string describe(const Value& value);

// A text as the error texts quote it: between quotation marks, with quotation
// marks and backslashes escaped, NUL, tab, line feed and carriage return as
// \0 \t \n \r, and every other character that does not print as \u{hex}.
// Bytes that are not UTF-8 show as U+FFFD, one for each maximal ill-formed
// sequence, as a lossy conversion of them would: raw bytes from the network
// are quoted too.
std::string quote(std::string_view text);

// A number with a fraction or exponent as error texts show it: the shortest
// decimal form that reads back the same, never with an exponent, and with
// ".0" added when it would look like an integer (1e20 is 100000000000000000000.0).
std::string float_text(double x);

}  // namespace tovik_json
