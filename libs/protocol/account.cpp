#include "protocol/account.hpp"

#include <array>

#include "json/parse.hpp"

namespace tovik_protocol::account {

using tovik_json::Value;

namespace {

// The member that names the variant of a request or an answer.
constexpr std::string_view type_member = "type";

}  // namespace

void serialize(std::string& out, SettingsScope scope) { tovik_json::serialize(out, scope); }

tovik::Status serialize(std::string& out, const AccountRequest& request) {
  return std::visit(
      [&]<class V>(const V& variant) -> tovik::Status {
        if constexpr (std::is_same_v<V, AccountRequest::Gameplay>) {
          out += '{';
          tovik_json::write_key(out, type_member);
          tovik_json::write_string(out, tovik_json::tag_of<V>);
          out += ',';
          tovik_json::write_key(out, std::get<0>(tovik_json::table_of<V>.fields).name);
          TRY_VOID(gameplay::serialize(out, variant.action));
          out += '}';
        } else {
          tovik_json::serialize_tagged(out, type_member, variant);
        }
        return {};
      },
      request.message);
}

namespace {

using Variant = decltype(AccountResponse::message);
constexpr std::size_t variant_count = std::variant_size_v<Variant>;
using Reader = tovik::Status (*)(const Value& rest, AccountResponse& out);

template <std::size_t I>
tovik::Status read_variant(const Value& rest, AccountResponse& out) {
  std::variant_alternative_t<I, Variant> variant{};
  TRY_VOID(tovik_json::read_into(rest, variant));
  out.message.emplace<I>(std::move(variant));
  return {};
}

template <std::size_t... I>
constexpr auto make_tables(std::index_sequence<I...>) {
  struct Tables {
    std::array<std::string_view, variant_count> names;
    std::array<Reader, variant_count> readers;
  };
  return Tables{{tovik_json::tag_of<std::variant_alternative_t<I, Variant>>...}, {&read_variant<I>...}};
}

constexpr auto tables = make_tables(std::make_index_sequence<variant_count>());

// The variant that a tag value names, or the envelope's error.
tovik::Result<std::size_t> variant_of(const Value& tag, tovik_json::Parser& parser) {
  const std::string* name = tag.string();  // JSON text
  if (name == nullptr) {
    return tovik::fail(parser.error(tovik_json::invalid_type(tag, "variant identifier").message()));
  }
  for (std::size_t i = 0; i < variant_count; ++i) {
    if (tables.names[i] == *name) return i;
  }
  return tovik::fail(parser.error(tovik_json::unknown_variant(*name, tables.names).message()));
}

}  // namespace

// The tag is judged where it stands, so that a bad tag is reported at its
// position even when the rest of the frame is malformed; the other members
// are gathered for the variant's table.
tovik::Result<AccountResponse> AccountResponse::deserialize(std::string_view frame) {
  tovik_json::Parser parser(frame);
  std::optional<std::size_t> variant;
  Value rest;
  const int opening = parser.peek();
  if (opening == '{') {
    TRY_VOID(parser.open_object());
    tovik_json::Object& members = rest.data.emplace<tovik_json::Object>();
    std::string key;
    for (bool first = true; TRY(parser.next_key(first, key)); first = false) {
      if (key != type_member) {
        Value value = TRY(parser.member_value());
        members.push_back(tovik_json::Member{std::move(key), std::move(value)});
      } else if (variant) {
        return tovik::fail(parser.error(tovik_json::duplicate_field(type_member).message()));
      } else {
        variant = TRY(variant_of(TRY(parser.member_value()), parser));
      }
    }
  } else if (opening == '[') {
    TRY_VOID(parser.open_array());
    tovik_json::Array& items = rest.data.emplace<tovik_json::Array>();
    for (bool first = true; TRY(parser.next_element(first)); first = false) {
      Value element = TRY(parser.value());
      if (first) {
        variant = TRY(variant_of(element, parser));
      } else {
        items.push_back(std::move(element));
      }
    }
  } else {
    // A scalar is read whole so that the error can describe it; a syntax
    // error in it is reported as such.
    Value scalar = TRY(parser.value());
    return tovik::fail(
        parser.error(tovik_json::invalid_type(scalar, "internally tagged enum AccountResponse").message()));
  }
  if (!variant) return tovik::fail(parser.error(tovik_json::missing_field(type_member).message()));

  AccountResponse response;
  TRY_VOID(tables.readers[*variant](rest, response));
  TRY_VOID(parser.finish());
  return response;
}

}  // namespace tovik_protocol::account
