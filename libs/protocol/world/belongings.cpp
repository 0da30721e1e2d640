/*
 * Reads one Sold entry from an object whose single key names the variant and whose value is a
 * two-element array. json_read() picks the variant by that key and read_pair() fills its two
 * parts. Failures return at once, and the caller's `out` is assigned after both parts have been
 * read, so a failed read leaves it unchanged.
 */
#include "protocol/world/belongings.hpp"

#include <array>
#include <string>
#include <string_view>

namespace tovik_protocol::gameplay {

namespace {

// json_read() refers to these names by index, 0 for Piece and 1 for Goods, so their order must
// stay as it is.
constexpr std::array<std::string_view, 2> sold_variants = {"Piece", "Goods"};

// [thing, amount], exactly two elements; `variant` names the short-array text.
template <class Thing>
tovik::Status read_pair(const tovik_json::Value& value, std::string_view variant, Thing& thing,
                        std::int64_t& amount) {
  const tovik_json::Array* items = value.array();
  if (items == nullptr) return std::unexpected(tovik_json::invalid_type(value, "tuple variant"));
  const std::string short_text =
      tovik_json::with_elements(std::string("tuple variant ") + std::string(variant), 2);
  // The length is checked step by step, not up front, so errors follow reading order: a lone bad
  // first element reports its own fault, a lone good one reports length 1.
  if (items->empty()) return std::unexpected(tovik_json::invalid_length(0, short_text));
  TRY_VOID(tovik_json::read_into((*items)[0], thing));
  if (items->size() < 2) return std::unexpected(tovik_json::invalid_length(1, short_text));
  TRY_VOID(tovik_json::read_into((*items)[1], amount));
  if (items->size() > 2) return std::unexpected(tovik_json::extra_elements(items->size(), 2));
  return {};
}

}  // namespace

tovik::Status json_read(const tovik_json::Value& value, Sold& out) {
  if (const std::string* name = value.string()) {  // JSON text
    if (*name != sold_variants[0] && *name != sold_variants[1])
      return std::unexpected(tovik_json::unknown_variant(*name, sold_variants));
    // A bare name would be a variant without values; both variants hold two.
    return std::unexpected(tovik_json::invalid_type_found("unit variant", "tuple variant"));
  }
  const tovik_json::Object* members = value.object();
  if (members == nullptr) return std::unexpected(tovik_json::invalid_type(value, "string or map"));
  // Neither an empty object nor one with two keys can select a variant. This check also guarantees
  // that front() below has an element.
  if (members->size() != 1) {
    return std::unexpected(tovik_json::invalid_value("map", "map with a single key"));
  }
  const tovik_json::Member& member = members->front();
  if (member.name == sold_variants[0]) {
    // Filled locally first: `{"Piece":[[1,2,3,4,5,6],7]}` puts six values in the gear and 7 in the
    // amount before `out` is touched.
    Sold::Piece piece;
    TRY_VOID(read_pair(member.value, "Sold::Piece", piece.gear, piece.amount));
    out.entry = piece;
    return {};
  }
  if (member.name == sold_variants[1]) {
    Sold::Goods goods;
    TRY_VOID(read_pair(member.value, "Sold::Goods", goods.goods, goods.amount));
    out.entry = goods;
    return {};
  }
  return std::unexpected(tovik_json::unknown_variant(member.name, sold_variants));
}

}  // namespace tovik_protocol::gameplay
