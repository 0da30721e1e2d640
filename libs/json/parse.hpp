#pragma once

// The JSON text reader. `parse` turns one whole text into a document tree;
// `Parser` is the same reader taken step by step, for the few callers that
// must act on part of a text while reading it (the account response envelope
// reads its "type" tag before the rest of the object). Objects and arrays
// are walked entry by entry with the same grammar, and so the same errors at
// the same positions, as `parse`:
//
//   TRY_VOID(parser.open_object());  // the byte `peek` returned is '{'
//   std::string key;
//   for (bool first = true; TRY(parser.next_key(first, key)); first = false) {
//     // act on the key; the reader stands just after it
//     Value value = TRY(parser.member_value());
//   }
//
//   TRY_VOID(parser.open_array());   // the byte `peek` returned is '['
//   for (bool first = true; TRY(parser.next_element(first)); first = false) {
//     Value element = TRY(parser.value());
//   }
//
// Every error it makes ends with " at line {line} column {column}" (lines
// from 1; the column is the byte count into the line up to and including the
// byte where reading stopped). Texts are UTF-8; only space, tab, line feed
// and carriage return are white space, so a byte-order mark is refused.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "json/value.hpp"

namespace tovik_json {

// At most this many arrays and objects may be open at once, the outermost
// value counting as the first.
inline constexpr int max_depth_levels = 127;

// One JSON value followed by nothing but white space.
tovik::Result<Value> parse(std::string_view text);

// Each thread gathers the entries of the arrays and objects it is reading on
// stacks of its own, so that each is allocated once at its final size. How
// many entries those stacks hold now: none whenever no read is under way on
// the thread, whether the last one succeeded or failed.
std::size_t pending_scratch_entries();

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Skips white space; the next byte, or -1 at the end of the text.
  int peek() {
    // Every byte above the space is no white space: most calls end here,
    // inlined; this ran to a seventh of the reader's time as a call.
    if (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) > ' ') {
      return static_cast<unsigned char>(text_[pos_]);
    }
    return skip_space();
  }
  // Consumes the byte that `peek` returned.
  void advance() { ++pos_; }

  // One value at the current position, white space before it skipped.
  tovik::Result<Value> value();
  // A string at the current position (after white space), without its quotes.
  tovik::Result<std::string> string();

  // Consume the '{' or '[' that `peek` returned, one level deeper.
  tovik::Status open_object();
  tovik::Status open_array();
  // The separator before an entry (none before the first) and, for an
  // object, the entry's key; false once the closing bracket is consumed,
  // one level up again.
  tovik::Result<bool> next_key(bool first, std::string& key);
  tovik::Result<bool> next_element(bool first);
  // The ':' after a key and the member's value.
  tovik::Result<Value> member_value();

  // Account for one more open array or object ("recursion limit exceeded"
  // past max_depth_levels), and for one closed again.
  tovik::Status enter();
  void leave() { --depth_; }

  // Nothing but white space is left ("trailing characters" otherwise).
  tovik::Status finish();

  // `message` with the position of the byte just consumed (or of the end).
  tovik::Error error(std::string_view message) const;
  // `message` with the position of the next byte, which is consumed for
  // reporting, as the reader does when it meets an unexpected byte.
  tovik::Error error_at_next(std::string_view message);

  std::size_t offset() const { return pos_; }

 private:
  tovik::Status read_value(Value& out);
  int skip_space();
  tovik::Status colon();
  tovik::Status read_member_value(Value& out);
  tovik::Status read_string(std::string& out);
  // The common number, a short integer, read on its own; false, with
  // nothing consumed, for every other number and for malformed ones, which
  // `number` reads or refuses.
  bool small_integer(Value& out);
  tovik::Status number(Value& out);
  tovik::Status literal(std::string_view word);
  tovik::Status append_escape(std::string& out);
  tovik::Result<char32_t> hex4();

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

// The entry steps are defined here so that the tree reader, their busiest
// caller, inlines them: out of line they cost it several percent.

inline tovik::Result<bool> Parser::next_key(bool first, std::string& key) {
  if (first) {
    if (peek() == '}') {
      ++pos_;
      leave();
      return false;
    }
  } else {
    int next = peek();
    if (next == '}') {
      ++pos_;
      leave();
      return false;
    }
    if (next == -1) return tovik::fail(error("EOF while parsing an object"));
    if (next != ',') return tovik::fail(error_at_next("expected `,` or `}`"));
    ++pos_;
    if (peek() == '}') return tovik::fail(error_at_next("trailing comma"));
  }
  int c = peek();
  if (c == -1) return tovik::fail(error("EOF while parsing an object"));
  if (c != '"') return tovik::fail(error_at_next("key must be a string"));
  key.clear();
  TRY_VOID(read_string(key));
  return true;
}

inline tovik::Status Parser::colon() {
  int c = peek();
  if (c == -1) return tovik::fail(error("EOF while parsing an object"));
  if (c != ':') return tovik::fail(error_at_next("expected `:`"));
  ++pos_;
  return {};
}

inline tovik::Status Parser::read_member_value(Value& out) {
  TRY_VOID(colon());
  return read_value(out);
}

inline tovik::Result<bool> Parser::next_element(bool first) {
  if (first) {
    int c = peek();
    if (c == ']') {
      ++pos_;
      leave();
      return false;
    }
    if (c == -1) return tovik::fail(error("EOF while parsing a list"));
    return true;
  }
  int next = peek();
  if (next == ']') {
    ++pos_;
    leave();
    return false;
  }
  if (next == -1) return tovik::fail(error("EOF while parsing a list"));
  if (next != ',') return tovik::fail(error_at_next("expected `,` or `]`"));
  ++pos_;
  if (peek() == ']') return tovik::fail(error_at_next("trailing comma"));
  return true;
}

}  // namespace tovik_json
