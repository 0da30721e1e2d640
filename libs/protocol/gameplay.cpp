#include "protocol/gameplay.hpp"

namespace tovik_protocol::gameplay {

namespace {

tovik::Status keep(const tovik_json::Value& value, tovik_json::Value& out, std::string_view expected) {
  if (value.object() == nullptr && value.array() == nullptr) {
    return std::unexpected(tovik_json::invalid_type(value, expected));
  }
  out = value;
  return {};
}

}  // namespace

void serialize(std::string& out, const WhoQuery& query) { tovik_json::serialize(out, query); }
void serialize(std::string& out, const AuctionQuery& query) { tovik_json::serialize(out, query); }

tovik::Status json_read(const tovik_json::Value& value, State& out) {
  return keep(value, out.raw, "struct State");
}
tovik::Status json_read(const tovik_json::Value& value, Profile& out) {
  return keep(value, out.raw, "struct Profile");
}
tovik::Status json_read(const tovik_json::Value& value, AuctionRow& out) {
  return keep(value, out.raw, "struct AuctionRow");
}
tovik::Status json_read(const tovik_json::Value& value, WhoRow& out) {
  return keep(value, out.raw, "struct WhoRow");
}
tovik::Status json_read(const tovik_json::Value& value, OrderRow& out) {
  return keep(value, out.raw, "struct OrderRow");
}
tovik::Status json_read(const tovik_json::Value& value, Inspected& out) {
  return keep(value, out.raw, "struct Inspected");
}
tovik::Status json_read(const tovik_json::Value& value, Looked& out) {
  return keep(value, out.raw, "struct Looked");
}

}  // namespace tovik_protocol::gameplay
