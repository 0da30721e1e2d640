#pragma once

// The pieces of the records that cross between a test program and the
// testbed host (testbed/host): one JSON object per line. Whatever a peer
// carries as bytes (bodies, frames, certificates, paths) travels as
// lower-case hexadecimal, so that no byte depends on being UTF-8; names of
// calls and fields, numbers and flags travel as themselves.
//
//   tovik_json::Object o;
//   wire::put_bytes(o, "body", answer.body);
//   wire::put_number(o, "status", answer.status);
//   ...
//   const wire::Fields f = TRY(wire::Fields::of(value, "answer"));
//   answer.body = TRY(f.bytes("body"));

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "json/value.hpp"
#include "platform/socket.hpp"

namespace tovik::testbed::wire {

// The longest record either side reads: a served file or a frame, doubled
// by its hexadecimal form, with room to spare.
inline constexpr std::size_t max_record_bytes = 160 * 1024 * 1024;

void put_bytes(tovik_json::Object& object, std::string_view name, std::string_view bytes);
void put_text(tovik_json::Object& object, std::string_view name, std::string_view text);
void put_number(tovik_json::Object& object, std::string_view name, std::uint64_t n);
void put_flag(tovik_json::Object& object, std::string_view name, bool flag);
void put_value(tovik_json::Object& object, std::string_view name, tovik_json::Value value);
tovik_json::Value bytes_value(std::string_view bytes);

// An object read member by member; every error names the record and the
// member ("answer: member `status`: not a number").
class Fields {
 public:
  static Result<Fields> of(const tovik_json::Value& value, std::string_view what);

  bool has(std::string_view name) const;
  Result<const tovik_json::Value*> value(std::string_view name) const;
  Result<std::string> bytes(std::string_view name) const;
  Result<std::string> text(std::string_view name) const;
  Result<std::uint64_t> number(std::string_view name) const;
  // A number that must fit `max`.
  Result<std::uint64_t> number(std::string_view name, std::uint64_t max) const;
  Result<bool> flag(std::string_view name) const;
  Result<const tovik_json::Array*> array(std::string_view name) const;

 private:
  Fields(const tovik_json::Value& value, std::string_view what) : value_(&value), what_(what) {}
  Error wrong(std::string_view name, std::string_view problem) const;

  const tovik_json::Value* value_;
  std::string what_;
};

// A bytes value by itself (an element of an array of bytes).
Result<std::string> bytes_of(const tovik_json::Value& value, std::string_view what);
Result<std::vector<std::string>> bytes_list(const tovik_json::Array& array, std::string_view what);
tovik_json::Value bytes_list_value(const std::vector<std::string>& list);

// One side of the control connection: records out, records in, each one
// line of compact JSON. Reads wait as long as the socket's own receive
// timeout lets them.
class Channel {
 public:
  explicit Channel(platform::Socket socket) : socket_(std::move(socket)) {}

  const platform::Socket& socket() const { return socket_; }
  Status send(const tovik_json::Value& record);
  // The next record; none once the other side has closed the connection
  // between records.
  Result<std::optional<tovik_json::Value>> receive();

 private:
  platform::Socket socket_;
  std::string buffer_;
};

}  // namespace tovik::testbed::wire
