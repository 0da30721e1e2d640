#pragma once

// The record engine: reads plain structs from a document tree and writes them
// as compact JSON, driven by one declarative member table per struct. The
// engine makes every error text, so records never word their own.
//
// A record declares its table in a static member function `json()`: one line
// per member in declaration order, which is also the order of the array form
// and the order of writing. Defaults live in the member initialisers.
//
//   struct Look {
//     std::uint8_t race = 0;
//     std::uint8_t body = 0;
//     std::vector<std::uint8_t> customization;
//
//     static constexpr auto json() {
//       using namespace tovik_json::members;
//       return tovik_json::record("Look",  // type errors say "struct Look"
//           defaulted("race", &Look::race),
//           defaulted("body", &Look::body),
//           defaulted("customization", &Look::customization).omitted_when_empty());
//     }
//   };
//
//   tovik::Result<tovik_json::Value> tree = tovik_json::parse(R"({"race":2})");
//   tovik::Result<Look> look = tovik_json::read<Look>(*tree);      // race 2, body 0
//   std::string text = tovik_json::to_json(Look{.race = 2, .body = 1});
//                                                                  // {"race":2,"body":1}
//
// Presence of a member (reading):
//   required(name, &C::m)   must be in the object form and in the array form
//                           ("missing field `m`", "invalid length {i}, expected struct C with {n} elements").
//   defaulted(name, &C::m)  may be absent from the object or left off the end of
//                           the array; then m keeps its initialiser. An explicit
//                           value, null included, must fit m's type (a
//                           std::optional member takes null as none).
//   optional(name, &C::m)   m is a std::optional: absent or null in the object
//                           form gives none; the array form needs the element
//                           (null for none).
// Writing: every member is written in table order; an empty std::optional is
// written as null unless the member is marked `.omitted_when_empty()`, which
// leaves name and value out whenever the member equals its empty value (an
// empty optional, string or list, or zero).
//
// Tables: record("Name", ...) reads as "struct Name"; variant_record("U::V", ...)
// as "struct variant U::V" (a variant of a tagged union); tuple_record("Name",
// ...) as "tuple struct Name", read only from an array and written as one;
// plain_tuple("Name", ...) likewise, but its texts are those of an unnamed
// tuple of its size ("a tuple of size 3"), the name serving only as its tag.
// `.closed()` makes the object form refuse undeclared members ("unknown field
// `x`, expected ..."); otherwise they are skipped with their values. A table
// may have no members: its object form then skips every member and its array
// form must be empty.
//
// A variant's tag is its table's name after the last "::", so each variant
// spells its name once; `tag_of<V>` gives it and `serialize_tagged` writes it
// as the first member:
//
//   struct Request {
//     struct Login {
//       std::string username;
//       static constexpr auto json() {
//         using namespace tovik_json::members;
//         return tovik_json::variant_record("Request::Login", required("username", &Login::username));
//       }
//     };
//     struct Logout {
//       static constexpr auto json() { return tovik_json::variant_record("Request::Logout"); }
//     };
//     std::variant<Login, Logout> message;
//   };
//
//   std::visit([&](const auto& v) { tovik_json::serialize_tagged(out, "type", v); }, request.message);
//                                  // {"type":"Login","username":"ada"}, {"type":"Logout"}
//
// Member types the engine knows: bool, the integers (u8 ... u64, i8 ... i64,
// range-checked), double, std::string, std::optional<T>, std::vector<T>,
// std::array<T, N> (an array of exactly N), std::pair and std::tuple (an array
// of exactly their size), std::unique_ptr<T> (a boxed T), Value (the raw
// subtree, kept as it is), records with a `json()` table, and enums without
// data that declare their wire names through an ADL function:
//
//   enum class SettingsScope : std::uint8_t { account, character };
//   constexpr std::array<std::string_view, 2> json_variants(SettingsScope) { return {"account", "character"};
//   }
//
// such an enum is written as a string and read from a string or from a
// single-member object {"name":null} / {"name":{}}.
//
// A record made only to be written, such as a post body put together from
// texts and trees that others own, may hold views: std::string_view is
// written as a string and std::span<T> as an array of T. Nothing is read into
// them.
//
// A type with rules of its own provides, in its namespace (found by ADL),
//   tovik::Status json_read(const tovik_json::Value& value, T& out);
//   void json_write(std::string& out, const T& value);
// and may use the error helpers below so that its texts match the engine's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"
#include "json/write.hpp"

namespace tovik_json {

// ---- Error texts, shared with readers that have rules of their own --------

// "invalid type: {describe(found)}, expected {expected}"
tovik::Error invalid_type(const Value& found, std::string_view expected);
// "invalid type: {found}, expected {expected}" for a found thing that is no
// value of the tree, such as "unit variant" for a bare variant name.
tovik::Error invalid_type_found(std::string_view found, std::string_view expected);
// "invalid value: {found}, expected {expected}" ({found} as describe words it)
tovik::Error invalid_value(std::string_view found, std::string_view expected);
// "invalid length {n}, expected {expected}"
tovik::Error invalid_length(std::size_t n, std::string_view expected);
// "invalid length {n}, expected {m} elements in sequence" ("1 element in sequence")
tovik::Error extra_elements(std::size_t n, std::size_t m);
// "missing field `{name}`", "duplicate field `{name}`"
tovik::Error missing_field(std::string_view name);
tovik::Error duplicate_field(std::string_view name);
// "unknown field `{name}`, expected {one_of(names)}"
tovik::Error unknown_field(std::string_view name, std::span<const std::string_view> names);
// "unknown variant `{name}`, expected {one_of(names)}"
tovik::Error unknown_variant(std::string_view name, std::span<const std::string_view> names);
// "`a`"; "`a` or `b`"; "one of `a`, `b`, `c`"
std::string one_of(std::span<const std::string_view> names);
// "{what} with {n} elements" ("with 1 element")
std::string with_elements(std::string_view what, std::size_t n);

// ---- Member tables ---------------------------------------------------------

enum class Presence : unsigned char { required, defaulted, optional };

template <class C, class T>
struct Field {
  using Class = C;
  using Type = T;

  std::string_view name;
  T C::*member;
  Presence presence;
  bool omit_empty = false;

  constexpr Field omitted_when_empty() const {
    Field f = *this;
    f.omit_empty = true;
    return f;
  }
};

namespace members {

template <class C, class T>
constexpr Field<C, T> required(std::string_view name, T C::*member) {
  return {name, member, Presence::required};
}
template <class C, class T>
constexpr Field<C, T> defaulted(std::string_view name, T C::*member) {
  return {name, member, Presence::defaulted};
}
template <class C, class T>
constexpr Field<C, std::optional<T>> optional(std::string_view name, std::optional<T> C::*member) {
  return {name, member, Presence::optional};
}

}  // namespace members

enum class Shape : unsigned char { record, variant, tuple, plain };

template <class... F>
struct Table {
  std::string_view name;
  Shape shape;
  bool refuses_unknown;
  std::tuple<F...> fields;

  constexpr Table closed() const {
    Table t = *this;
    t.refuses_unknown = true;
    return t;
  }

  // A variant's own name, the part of "U::V" after the last "::"; the whole
  // name of any other table.
  constexpr std::string_view tag() const {
    const std::size_t colons = name.rfind("::");
    return colons == std::string_view::npos ? name : name.substr(colons + 2);
  }
};

namespace detail {
template <class... F>
constexpr auto make_table(std::string_view name, Shape shape, F... fields) {
  if constexpr (sizeof...(F) > 0) {
    using C = typename std::tuple_element_t<0, std::tuple<F...>>::Class;
    static_assert((std::is_same_v<C, typename F::Class> && ...),
                  "every member must belong to the same record");
  }
  return Table<F...>{name, shape, false, std::tuple<F...>(fields...)};
}
}  // namespace detail

template <class... F>
constexpr auto record(std::string_view name, F... fields) {
  return detail::make_table(name, Shape::record, fields...);
}
template <class... F>
constexpr auto variant_record(std::string_view name, F... fields) {
  return detail::make_table(name, Shape::variant, fields...);
}
template <class... F>
constexpr auto tuple_record(std::string_view name, F... fields) {
  return detail::make_table(name, Shape::tuple, fields...);
}
template <class... F>
constexpr auto plain_tuple(std::string_view name, F... fields) {
  return detail::make_table(name, Shape::plain, fields...);
}

// ---- Type traits -------------------------------------------------------------

template <class T>
concept HasTable = requires {
  T::json();
};

template <class T>
concept UnitEnum = std::is_enum_v<T> && requires(T e) {
  json_variants(e);
};

template <class T>
concept CustomRead = requires(const Value& v, T& out) {
  { json_read(v, out) } -> std::same_as<tovik::Status>;
};

template <class T>
concept CustomWrite = requires(std::string& s, const T& v) {
  json_write(s, v);
};

template <class T>
inline constexpr auto table_of = T::json();

// The name a tagged union gives the variant T in its tag member.
template <class T>
inline constexpr std::string_view tag_of = table_of<T>.tag();

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_std_array : std::false_type {};
template <class T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_tuple_like : std::false_type {};
template <class A, class B>
struct is_tuple_like<std::pair<A, B>> : std::true_type {};
template <class... T>
struct is_tuple_like<std::tuple<T...>> : std::true_type {};
template <class T>
struct is_unique_ptr : std::false_type {};
template <class T>
struct is_unique_ptr<std::unique_ptr<T>> : std::true_type {};
template <class T>
struct is_span : std::false_type {};
template <class T, std::size_t N>
struct is_span<std::span<T, N>> : std::true_type {};

template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1:
      return s ? "i8" : "u8";
    case 2:
      return s ? "i16" : "u16";
    case 4:
      return s ? "i32" : "u32";
    default:
      return s ? "i64" : "u64";
  }
}

template <class T>
constexpr bool always_false = false;

}  // namespace detail

template <class T>
tovik::Status read_into(const Value& value, T& out);
template <class T>
void serialize(std::string& out, const T& value);

namespace detail {

// What an expectation calls a record of `size` members: "struct Look",
// "struct variant U::V", "tuple struct Gear", "a tuple of size 3".
std::string expecting(Shape shape, std::string_view name, std::size_t size);
// What a short array is refused against: "struct Look with 3 elements", and
// for a plain tuple its expecting text alone.
std::string expecting_length(Shape shape, std::string_view name, std::size_t size);

template <class C, std::size_t I>
tovik::Status read_field(const Value& value, C& out) {
  constexpr auto& field = std::get<I>(table_of<C>.fields);
  using T = typename std::remove_cvref_t<decltype(field)>::Type;
  T fresh{};
  TRY_VOID(read_into(value, fresh));
  out.*(field.member) = std::move(fresh);
  return {};
}

template <class C>
struct TableInfo {
  static constexpr std::size_t size = std::tuple_size_v<decltype(table_of<C>.fields)>;
  using Reader = tovik::Status (*)(const Value&, C&);

  template <std::size_t... I>
  static constexpr auto make(std::index_sequence<I...>) {
    struct Arrays {
      std::array<std::string_view, size> names;
      std::array<Presence, size> presence;
      std::array<Reader, size> readers;
    };
    return Arrays{{std::get<I>(table_of<C>.fields).name...},
                  {std::get<I>(table_of<C>.fields).presence...},
                  {&read_field<C, I>...}};
  }
  static constexpr auto arrays = make(std::make_index_sequence<size>());
};

template <class C>
tovik::Status read_object(const Object& object, C& out) {
  using Info = TableInfo<C>;
  constexpr auto& names = Info::arrays.names;
  std::array<bool, Info::size> seen{};
  for (const Member& m : object) {
    std::size_t i = 0;
    while (i < Info::size && names[i] != m.name) ++i;
    if (i == Info::size) {
      if (table_of<C>.refuses_unknown) return std::unexpected(unknown_field(m.name, names));
      continue;
    }
    if (seen[i]) return std::unexpected(duplicate_field(m.name));
    seen[i] = true;
    TRY_VOID(Info::arrays.readers[i](m.value, out));
  }
  for (std::size_t i = 0; i < Info::size; ++i) {
    if (!seen[i] && Info::arrays.presence[i] == Presence::required) {
      return std::unexpected(missing_field(names[i]));
    }
  }
  return {};
}

template <class C>
tovik::Status read_array(const Array& array, C& out) {
  using Info = TableInfo<C>;
  for (std::size_t i = 0; i < Info::size; ++i) {
    if (i < array.size()) {
      TRY_VOID(Info::arrays.readers[i](array[i], out));
    } else if (Info::arrays.presence[i] != Presence::defaulted) {
      return std::unexpected(
          invalid_length(i, expecting_length(table_of<C>.shape, table_of<C>.name, Info::size)));
    }
  }
  if (array.size() > Info::size) return std::unexpected(extra_elements(array.size(), Info::size));
  return {};
}

template <class C>
tovik::Status read_record(const Value& value, C& out) {
  constexpr auto& table = table_of<C>;
  if (const Array* a = value.array()) return read_array(*a, out);
  if (table.shape != Shape::tuple && table.shape != Shape::plain) {
    if (const Object* o = value.object()) return read_object(*o, out);
  }
  return std::unexpected(invalid_type(value, expecting(table.shape, table.name, TableInfo<C>::size)));
}

template <class T>
tovik::Status read_integer(const Value& value, T& out) {
  constexpr std::string_view name = integer_name<T>();
  if (const std::uint64_t* u = value.u64()) {
    if (*u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return std::unexpected(invalid_value(describe(value), name));
    }
    out = static_cast<T>(*u);
    return {};
  }
  if (const std::int64_t* i = value.i64()) {
    if constexpr (std::is_unsigned_v<T>) {
      return std::unexpected(invalid_value(describe(value), name));
    } else {
      if (*i < static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
        return std::unexpected(invalid_value(describe(value), name));
      }
      out = static_cast<T>(*i);
      return {};
    }
  }
  return std::unexpected(invalid_type(value, name));
}

template <class E>
tovik::Status read_enum(const Value& value, E& out) {
  constexpr auto names = json_variants(E{});
  std::string_view name;
  const Value* payload = nullptr;
  if (const std::string* s = value.string()) {
    name = *s;
  } else if (const Object* o = value.object()) {
    if (o->size() != 1) return std::unexpected(invalid_value("map", "map with a single key"));
    name = (*o)[0].name;
    payload = &(*o)[0].value;
  } else {
    return std::unexpected(invalid_type(value, "string or map"));
  }
  std::size_t i = 0;
  while (i < names.size() && names[i] != name) ++i;
  if (i == names.size()) return std::unexpected(unknown_variant(name, names));
  if (payload != nullptr && !payload->is_null()) {
    const Object* empty = payload->object();
    if (empty == nullptr || !empty->empty()) return std::unexpected(invalid_type(*payload, "unit"));
  }
  out = static_cast<E>(i);
  return {};
}

// Elements in order: the first failure, or a missing element, stops the read.
template <std::size_t I = 0, class T>
tovik::Status read_tuple(const Array& array, T& out) {
  constexpr std::size_t n = std::tuple_size_v<T>;
  if constexpr (I == n) {
    if (array.size() > n) return std::unexpected(extra_elements(array.size(), n));
    return {};
  } else {
    if (I >= array.size()) return std::unexpected(invalid_length(I, "a tuple of size " + std::to_string(n)));
    TRY_VOID(read_into(array[I], std::get<I>(out)));
    return read_tuple<I + 1>(array, out);
  }
}

template <class T>
bool is_empty(const T& value) {
  if constexpr (is_optional<T>::value) {
    return !value.has_value();
  } else if constexpr (requires { value.empty(); }) {
    return value.empty();
  } else if constexpr (requires { value == T{}; }) {
    return value == T{};
  } else {
    return false;
  }
}

template <class C, class F>
void write_field(std::string& out, const C& record, const F& field, bool& first) {
  const auto& value = record.*(field.member);
  if (field.omit_empty && is_empty(value)) return;
  if (!first) out += ',';
  first = false;
  write_key(out, field.name);
  serialize(out, value);
}

template <class C, class F>
void write_element(std::string& out, const C& record, const F& field, bool& first) {
  if (!first) out += ',';
  first = false;
  serialize(out, record.*(field.member));
}

}  // namespace detail

// ---- Reading -----------------------------------------------------------------

// Reads `value` into `out`, which should hold a freshly made T (absent members
// with defaults keep what it holds). On failure `out` is left partly read.
template <class T>
tovik::Status read_into(const Value& value, T& out) {
  if constexpr (CustomRead<T>) {
    return json_read(value, out);
  } else if constexpr (HasTable<T>) {
    return detail::read_record(value, out);
  } else if constexpr (UnitEnum<T>) {
    return detail::read_enum(value, out);
  } else if constexpr (std::is_same_v<T, Value>) {
    out = value;
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    if (const bool* b = value.boolean()) {
      out = *b;
      return {};
    }
    return std::unexpected(invalid_type(value, "a boolean"));
  } else if constexpr (std::is_integral_v<T>) {
    return detail::read_integer(value, out);
  } else if constexpr (std::is_same_v<T, double>) {
    if (const double* x = value.f64())
      out = *x;
    else if (const std::uint64_t* u = value.u64())
      out = static_cast<double>(*u);
    else if (const std::int64_t* i = value.i64())
      out = static_cast<double>(*i);
    else
      return std::unexpected(invalid_type(value, "f64"));
    return {};
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (const std::string* s = value.string()) {
      out = *s;
      return {};
    }
    return std::unexpected(invalid_type(value, "a string"));
  } else if constexpr (detail::is_optional<T>::value) {
    if (value.is_null()) {
      out.reset();
      return {};
    }
    typename T::value_type inner{};
    TRY_VOID(read_into(value, inner));
    out = std::move(inner);
    return {};
  } else if constexpr (detail::is_unique_ptr<T>::value) {
    auto inner = std::make_unique<typename T::element_type>();
    TRY_VOID(read_into(value, *inner));
    out = std::move(inner);
    return {};
  } else if constexpr (detail::is_vector<T>::value) {
    const Array* items = value.array();
    if (items == nullptr) return std::unexpected(invalid_type(value, "a sequence"));
    T result;
    result.reserve(items->size());
    for (const Value& item : *items) {
      typename T::value_type element{};
      TRY_VOID(read_into(item, element));
      result.push_back(std::move(element));
    }
    out = std::move(result);
    return {};
  } else if constexpr (detail::is_std_array<T>::value) {
    constexpr std::size_t n = std::tuple_size_v<T>;
    const std::string expected = "an array of length " + std::to_string(n);
    const Array* items = value.array();
    if (items == nullptr) return std::unexpected(invalid_type(value, expected));
    for (std::size_t i = 0; i < n; ++i) {
      if (i >= items->size()) return std::unexpected(invalid_length(i, expected));
      typename T::value_type element{};
      TRY_VOID(read_into((*items)[i], element));
      out[i] = std::move(element);
    }
    if (items->size() > n) return std::unexpected(extra_elements(items->size(), n));
    return {};
  } else if constexpr (detail::is_tuple_like<T>::value) {
    constexpr std::size_t n = std::tuple_size_v<T>;
    const Array* items = value.array();
    if (items == nullptr) {
      return std::unexpected(invalid_type(value, std::string("a tuple of size ") + std::to_string(n)));
    }
    return detail::read_tuple(*items, out);
  } else {
    static_assert(detail::always_false<T>, "no JSON reader for this type");
  }
}

template <class T>
tovik::Result<T> read(const Value& value) {
  T out{};
  TRY_VOID(read_into(value, out));
  return out;
}

// Parses a whole text (its errors carry " at line {} column {}") and reads a T
// from it (those errors carry no position).
template <class T>
tovik::Result<T> from_text(std::string_view text) {
  Value tree = TRY(parse(text));
  return read<T>(tree);
}

// ---- Writing -----------------------------------------------------------------

// Appends the compact JSON of `value`.
template <class T>
void serialize(std::string& out, const T& value) {
  if constexpr (CustomWrite<T>) {
    json_write(out, value);
  } else if constexpr (HasTable<T>) {
    bool first = true;
    if constexpr (table_of<T>.shape == Shape::tuple || table_of<T>.shape == Shape::plain) {
      out += '[';
      std::apply([&](const auto&... f) { (detail::write_element(out, value, f, first), ...); },
                 table_of<T>.fields);
      out += ']';
    } else {
      out += '{';
      std::apply([&](const auto&... f) { (detail::write_field(out, value, f, first), ...); },
                 table_of<T>.fields);
      out += '}';
    }
  } else if constexpr (UnitEnum<T>) {
    constexpr auto names = json_variants(T{});
    write_string(out, names[static_cast<std::size_t>(value)]);
  } else if constexpr (std::is_same_v<T, Value>) {
    write(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    write_bool(out, value);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    write_u64(out, value);
  } else if constexpr (std::is_integral_v<T>) {
    write_i64(out, value);
  } else if constexpr (std::is_same_v<T, double>) {
    write_f64(out, value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    write_string(out, value);
  } else if constexpr (detail::is_optional<T>::value) {
    if (value)
      serialize(out, *value);
    else
      write_null(out);
  } else if constexpr (detail::is_unique_ptr<T>::value) {
    if (value)
      serialize(out, *value);
    else
      write_null(out);
  } else if constexpr (detail::is_vector<T>::value || detail::is_std_array<T>::value ||
                       detail::is_span<T>::value) {
    out += '[';
    bool first = true;
    for (const auto& item : value) {
      if (!first) out += ',';
      first = false;
      serialize(out, item);
    }
    out += ']';
  } else if constexpr (detail::is_tuple_like<T>::value) {
    out += '[';
    bool first = true;
    auto element = [&](const auto& item) {
      if (!first) out += ',';
      first = false;
      serialize(out, item);
    };
    std::apply([&](const auto&... item) { (element(item), ...); }, value);
    out += ']';
  } else {
    static_assert(detail::always_false<T>, "no JSON writer for this type");
  }
}

template <class T>
std::string to_json(const T& value) {
  std::string out;
  serialize(out, value);
  return out;
}

// Appends a variant as one object whose first member is its tag: for a
// tagged union, {"type":"Login","username":...}, or {"type":"Logout"} for a
// variant without members.
template <class C>
void serialize_tagged(std::string& out, std::string_view tag_name, const C& variant) {
  out += '{';
  write_key(out, tag_name);
  write_string(out, tag_of<C>);
  bool first = false;
  std::apply([&](const auto&... f) { (detail::write_field(out, variant, f, first), ...); },
             table_of<C>.fields);
  out += '}';
}

}  // namespace tovik_json
