/*
 * Builds the wording of the record engine's read errors, kept out of the templates so that readers
 * with rules of their own produce the same texts. A failed read passes in what it found and what
 * it wanted; phrases from `expecting`, `expecting_length` and `one_of` fill the "expected" part.
 * The functions share no state, and names are copied into the new text, so the views need only
 * last for the call.
 */
#include "json/record.hpp"

#include <fmt/format.h>

namespace tovik_json {

using tovik::Error;

tovik::Error invalid_type(const Value& found, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", describe(found), expected));
}

tovik::Error invalid_type_found(std::string_view found, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", found, expected));
}

tovik::Error invalid_value(std::string_view found, std::string_view expected) {
  return Error(fmt::format("invalid value: {}, expected {}", found, expected));
}

tovik::Error invalid_length(std::size_t n, std::string_view expected) {
  return Error(fmt::format("invalid length {}, expected {}", n, expected));
}

// `n` is the length of the whole array, not the index of the first surplus element: three elements
// for a one-member table give "invalid length 3, expected 1 element in sequence".
tovik::Error extra_elements(std::size_t n, std::size_t m) {
  return Error(fmt::format("invalid length {}, expected {} element{} in sequence", n, m, m == 1 ? "" : "s"));
}

tovik::Error missing_field(std::string_view name) { return Error(fmt::format("missing field `{}`", name)); }

tovik::Error duplicate_field(std::string_view name) {
  return Error(fmt::format("duplicate field `{}`", name));
}

tovik::Error unknown_field(std::string_view name, std::span<const std::string_view> names) {
  // Must come before `one_of`, which for an empty list would return a bare "one of ". A closed
  // table without members gets here.
  if (names.empty()) return Error(fmt::format("unknown field `{}`, there are no fields", name));
  return Error(fmt::format("unknown field `{}`, expected {}", name, one_of(names)));
}

tovik::Error unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  if (names.empty()) return Error(fmt::format("unknown variant `{}`, there are no variants", name));
  return Error(fmt::format("unknown variant `{}`, expected {}", name, one_of(names)));
}

std::string one_of(std::span<const std::string_view> names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    fmt::format_to(std::back_inserter(out), "`{}`", names[i]);
  }
  return out;
}

std::string with_elements(std::string_view what, std::size_t n) {
  return fmt::format("{} with {} element{}", what, n, n == 1 ? "" : "s");
}

namespace detail {

std::string expecting(Shape shape, std::string_view name, std::size_t size) {
  switch (shape) {
    case Shape::record:
      return fmt::format("struct {}", name);
    case Shape::variant:
      return fmt::format("struct variant {}", name);
    case Shape::tuple:
      return fmt::format("tuple struct {}", name);
    case Shape::plain:
      return fmt::format("a tuple of size {}", size);
  }
  // Reached only by a value outside the four enumerators.
  return std::string(name);
}

std::string expecting_length(Shape shape, std::string_view name, std::size_t size) {
  // The plain text already states the size; adding it again would give "a tuple of size 3 with 3
  // elements".
  if (shape == Shape::plain) return expecting(shape, name, size);
  return with_elements(expecting(shape, name, size), size);
}

}  // namespace detail

}  // namespace tovik_json
