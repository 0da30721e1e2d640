/*
 * Builds and reads the JSON records that cross between a test program and the testbed host, and
 * moves them over a socket. The put functions append members to an object, and Fields takes such
 * an object apart again, turning a missing member or a wrong type into an error instead of a
 * default. Byte strings pass through hex on the way in and out, so both sides must agree on which
 * members are bytes and which are text. Channel frames each record as one line and keeps unread
 * bytes in its buffer between calls, so one connection must stay with one Channel.
 */
#include "testbed/wire/wire.hpp"

#include <array>
#include <span>

#include "base/hex.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"

namespace tovik::testbed::wire {

// Appends without looking for a member of the same name, so callers must put each name once.
void put_value(tovik_json::Object& object, std::string_view name, tovik_json::Value value) {
  object.push_back(tovik_json::Member{std::string(name), std::move(value)});
}

tovik_json::Value bytes_value(std::string_view bytes) { return tovik_json::Value(hex::encode(bytes)); }

void put_bytes(tovik_json::Object& object, std::string_view name, std::string_view bytes) {
  put_value(object, name, bytes_value(bytes));
}

void put_text(tovik_json::Object& object, std::string_view name, std::string_view text) {
  put_value(object, name, tovik_json::Value(std::string(text)));
}

void put_number(tovik_json::Object& object, std::string_view name, std::uint64_t n) {
  put_value(object, name, tovik_json::Value(n));
}

void put_flag(tovik_json::Object& object, std::string_view name, bool flag) {
  put_value(object, name, tovik_json::Value(flag));
}

// Undoes bytes_value: "6869" comes back as "hi". The result may hold zero bytes, so its size
// counts, not a terminator.
Result<std::string> bytes_of(const tovik_json::Value& value, std::string_view what) {
  const std::string* text = value.string();
  if (text == nullptr) return fail("{}: not a string", what);
  const auto decoded = hex::decode(*text);
  if (!decoded) return fail("{}: not hexadecimal", what);
  return std::string(decoded->begin(), decoded->end());
}

// The first element that fails ends the whole list; the error carries `what` but not the element's
// position.
Result<std::vector<std::string>> bytes_list(const tovik_json::Array& array, std::string_view what) {
  std::vector<std::string> out;
  out.reserve(array.size());
  for (const tovik_json::Value& element : array) out.push_back(TRY(bytes_of(element, what)));
  return out;
}

tovik_json::Value bytes_list_value(const std::vector<std::string>& list) {
  tovik_json::Array array;
  array.reserve(list.size());
  for (const std::string& bytes : list) array.push_back(bytes_value(bytes));
  return tovik_json::Value(std::move(array));
}

// The result keeps a pointer to `value`, not a copy, so the value must outlive it; `what` is
// copied.
Result<Fields> Fields::of(const tovik_json::Value& value, std::string_view what) {
  if (value.object() == nullptr) return fail("{}: not an object", what);
  return Fields(value, what);
}

Error Fields::wrong(std::string_view name, std::string_view problem) const {
  return Error(fmt::format("{}: member `{}`: {}", what_, name, problem));
}

bool Fields::has(std::string_view name) const { return value_->find(name) != nullptr; }

Result<const tovik_json::Value*> Fields::value(std::string_view name) const {
  const tovik_json::Value* member = value_->find(name);
  if (member == nullptr) return fail(wrong(name, "missing"));
  return member;
}

// bytes_of only knows the label "bytes", so the record and member names are added here as context.
Result<std::string> Fields::bytes(std::string_view name) const {
  const tovik_json::Value* member = TRY(value(name));
  return with_context(bytes_of(*member, "bytes"), fmt::format("{}: member `{}`", what_, name));
}

Result<std::string> Fields::text(std::string_view name) const {
  const tovik_json::Value* member = TRY(value(name));
  if (member->string() == nullptr) return fail(wrong(name, "not a string"));
  return *member->string();
}

Result<std::uint64_t> Fields::number(std::string_view name) const {
  const tovik_json::Value* member = TRY(value(name));
  if (member->u64() == nullptr) return fail(wrong(name, "not a number"));
  return *member->u64();
}

// The limit is inclusive: with max 65535, 65535 passes and 65536 fails, so a caller can then
// narrow to 16 bits without loss.
Result<std::uint64_t> Fields::number(std::string_view name, std::uint64_t max) const {
  const std::uint64_t n = TRY(number(name));
  if (n > max) return fail(wrong(name, fmt::format("over {}", max)));
  return n;
}

Result<bool> Fields::flag(std::string_view name) const {
  const tovik_json::Value* member = TRY(value(name));
  if (member->boolean() == nullptr) return fail(wrong(name, "not a flag"));
  return *member->boolean();
}

Result<const tovik_json::Array*> Fields::array(std::string_view name) const {
  const tovik_json::Value* member = TRY(value(name));
  if (member->array() == nullptr) return fail(wrong(name, "not an array"));
  return member->array();
}

Status Channel::send(const tovik_json::Value& record) {
  std::string line = tovik_json::to_string(record);
  // JSON escapes line breaks inside strings, so this raw one can only mean the end of the record.
  line += '\n';
  std::span<const std::uint8_t> rest(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
  while (!rest.empty()) {
    const std::optional<std::size_t> sent =
        TRY(with_context(platform::send_some(socket_, rest), "cannot send to the testbed host"));
    if (!sent) return fail("cannot send to the testbed host: timed out");
    // A send may take only part of the line: if 4 of 10 bytes went, the loop goes on with the last
    // 6.
    rest = rest.subspan(*sent);
  }
  return {};
}

Result<std::optional<tovik_json::Value>> Channel::receive() {
  constexpr std::size_t piece_bytes = 64 * 1024;
  // Bytes before this offset are known to hold no newline, so a long record arriving in pieces is
  // not scanned from the start each time.
  std::size_t searched = 0;
  for (;;) {
    const std::size_t end = buffer_.find('\n', searched);
    if (end != std::string::npos) {
      auto record = tovik_json::parse(std::string_view(buffer_).substr(0, end));
      // Drops the line even when it did not parse, so the next call starts at the following
      // record. With "{}\n{" buffered, end is 2, three bytes go and "{" stays for later.
      buffer_.erase(0, end + 1);
      if (!record) return fail(std::move(record).error().context("a testbed record is not JSON"));
      return std::optional<tovik_json::Value>(std::move(*record));
    }
    searched = buffer_.size();
    // Reached only when no full line is buffered, so it bounds how far an unfinished record can
    // grow.
    if (buffer_.size() > max_record_bytes) return fail("a testbed record is over {} bytes", max_record_bytes);
    std::array<std::uint8_t, piece_bytes> piece{};
    const std::optional<std::size_t> got =
        TRY(with_context(platform::receive_some(socket_, piece), "cannot read from the testbed connection"));
    if (!got) return fail("the testbed connection timed out");
    // Zero bytes means the other side closed: a normal end if nothing is buffered, a record cut
    // short otherwise.
    if (*got == 0) {
      if (buffer_.empty()) return std::optional<tovik_json::Value>();
      return fail("the testbed connection ended inside a record");
    }
    buffer_.append(reinterpret_cast<const char*>(piece.data()), *got);
  }
}

}  // namespace tovik::testbed::wire
