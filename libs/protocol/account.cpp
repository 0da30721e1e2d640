#include "protocol/account.hpp"

#include <array>

#include "json/parse.hpp"

namespace tovik_protocol::account {

using tovik_json::Value;

void serialize(SettingsScope scope, std::string& out) { tovik_json::serialize(out, scope); }

void serialize(const JoinTicket& ticket, std::string& out) { tovik_json::serialize(out, ticket); }

tovik::Status serialize(const AccountRequest& request, std::string& out) {
  return std::visit(
      [&]<class V>(const V& variant) -> tovik::Status {
        if constexpr (std::is_same_v<V, AccountRequest::Gameplay>) {
          out += '{';
          tovik_json::write_key(out, "type");
          tovik_json::write_string(out, V::tag);
          out += ',';
          tovik_json::write_key(out, "action");
          TRY_VOID(gameplay::serialize(variant.action, out));
          out += '}';
        } else if constexpr (tovik_json::HasTable<V>) {
          tovik_json::serialize_tagged(out, "type", V::tag, variant);
        } else {
          tovik_json::serialize_tag(out, "type", V::tag);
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
  using V = std::variant_alternative_t<I, Variant>;
  V variant{};
  if constexpr (std::is_same_v<V, AccountResponse::Ok>) {
    // Ok skips every member of the object form, but its array form must
    // end with the tag.
    const tovik_json::Array* items = rest.array();
    if (items != nullptr && !items->empty()) {
      return std::unexpected(tovik_json::extra_elements(items->size(), 0));
    }
  } else {
    TRY_VOID(tovik_json::read_into(rest, variant));
  }
  out.message.emplace<I>(std::move(variant));
  return {};
}

template <std::size_t... I>
constexpr auto make_tables(std::index_sequence<I...>) {
  struct Tables {
    std::array<std::string_view, variant_count> names;
    std::array<Reader, variant_count> readers;
  };
  return Tables{{std::variant_alternative_t<I, Variant>::tag...}, {&read_variant<I>...}};
}

constexpr auto tables = make_tables(std::make_index_sequence<variant_count>());

// The variant that a tag value names, or the envelope's error.
tovik::Result<std::size_t> variant_of(const Value& tag, tovik_json::Parser& parser) {
  const std::string* name = tag.string();
  if (name == nullptr) {
    return tovik::fail(parser.error(tovik_json::invalid_type(tag, "variant identifier").message()));
  }
  for (std::size_t i = 0; i < variant_count; ++i) {
    if (tables.names[i] == *name) return i;
  }
  return tovik::fail(parser.error(tovik_json::unknown_variant(*name, tables.names).message()));
}

}  // namespace

tovik::Result<AccountResponse> AccountResponse::deserialize(std::string_view frame) {
  tovik_json::Parser parser(frame);
  std::optional<std::size_t> variant;
  Value rest;
  int first = parser.peek();
  if (first == '{') {
    parser.advance();
    TRY_VOID(parser.enter());
    tovik_json::Object& members = rest.data.emplace<tovik_json::Object>();
    if (parser.peek() == '}') {
      parser.advance();
    } else {
      for (;;) {
        int key = parser.peek();
        if (key == -1) return tovik::fail(parser.error("EOF while parsing an object"));
        if (key != '"') return tovik::fail(parser.error_at_next("key must be a string"));
        std::string name = TRY(parser.string());
        bool is_tag = name == "type";
        if (is_tag && variant) return tovik::fail(parser.error("duplicate field `type`"));
        int colon = parser.peek();
        if (colon == -1) return tovik::fail(parser.error("EOF while parsing an object"));
        if (colon != ':') return tovik::fail(parser.error_at_next("expected `:`"));
        parser.advance();
        Value value = TRY(parser.value());
        if (is_tag) {
          variant = TRY(variant_of(value, parser));
        } else {
          members.push_back(tovik_json::Member{std::move(name), std::move(value)});
        }
        int next = parser.peek();
        if (next == ',') {
          parser.advance();
          if (parser.peek() == '}') return tovik::fail(parser.error_at_next("trailing comma"));
        } else if (next == '}') {
          parser.advance();
          break;
        } else if (next == -1) {
          return tovik::fail(parser.error("EOF while parsing an object"));
        } else {
          return tovik::fail(parser.error_at_next("expected `,` or `}`"));
        }
      }
    }
    parser.leave();
    if (!variant) return tovik::fail(parser.error("missing field `type`"));
  } else if (first == '[') {
    parser.advance();
    TRY_VOID(parser.enter());
    tovik_json::Array& items = rest.data.emplace<tovik_json::Array>();
    if (parser.peek() == ']') {
      parser.advance();
      return tovik::fail(parser.error("missing field `type`"));
    }
    if (parser.peek() == -1) return tovik::fail(parser.error("EOF while parsing a list"));
    Value tag = TRY(parser.value());
    variant = TRY(variant_of(tag, parser));
    for (;;) {
      int next = parser.peek();
      if (next == ']') {
        parser.advance();
        break;
      }
      if (next == -1) return tovik::fail(parser.error("EOF while parsing a list"));
      if (next != ',') return tovik::fail(parser.error_at_next("expected `,` or `]`"));
      parser.advance();
      if (parser.peek() == ']') return tovik::fail(parser.error_at_next("trailing comma"));
      items.push_back(TRY(parser.value()));
    }
    parser.leave();
  } else {
    // A scalar is read whole so that the error can describe it; a syntax
    // error in it is reported as such.
    Value scalar = TRY(parser.value());
    return tovik::fail(
        parser.error(tovik_json::invalid_type(scalar, "internally tagged enum AccountResponse").message()));
  }

  AccountResponse response;
  TRY_VOID(tables.readers[*variant](rest, response));
  TRY_VOID(parser.finish());
  return response;
}

}  // namespace tovik_protocol::account
