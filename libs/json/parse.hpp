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
#include <optional>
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

// The same as `parse` without the quick loop that reads most texts: the
// careful reader alone, which words every error. For the tests that hold
// the two to the same trees and the same errors.
tovik::Result<Value> parse_carefully(std::string_view text);

// Each thread reads a value into a flat list of its parts first, with the
// number of entries of each array and object, and builds the tree from that
// list, so that each array and object is allocated once at its final size.
// How many parts that list (and its buffer of unescaped strings) holds now:
// none whenever no read is under way on the thread, whether the last one
// succeeded or failed.
std::size_t pending_scratch_entries();

struct Scratch;
struct Part;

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
  friend tovik::Result<Value> parse_carefully(std::string_view text);

  // What an entry step found: another entry, the closing bracket (consumed,
  // one level up again), or an error, kept in `failure_`.
  enum class Step : unsigned char { more, closed, failed };
  // The reader's own steps report an error by keeping it and returning
  // false (or Step::failed): the public calls turn that into their result.
  // Returned through every level of a read, a Result costs more than the
  // reading of most values.
  bool failed(tovik::Error error);
  tovik::Error take_failure();
  tovik::Status status(bool ok);

  int skip_space();
  bool enter_level();
  Step object_step(bool first);
  Step array_step(bool first);
  bool expect_colon();
  bool read_value(Value& out);
  // One value's parts onto the scratch, the value checked as it is read.
  bool scan_value(Scratch& scratch);
  // The same for a value that reads without a fault, in one loop over the
  // text; false at the first thing it does not take, whether a fault or
  // only something it leaves to `scan_value`, which then reads the value
  // again from its start and words any error.
  bool quick_scan(Scratch& scratch);
  // The string at the current position as a part: where its bytes stand,
  // in the text or, when it has escapes, unescaped onto the end of `aside`.
  bool scan_string(std::string& aside, Part& part);
  bool read_string(std::string& out);
  // The common number, a short integer, read on its own; false, with
  // nothing consumed, for every other number and for malformed ones, which
  // `number` reads or refuses.
  bool small_integer(Part& out);
  bool number(Part& out);
  bool literal(std::string_view word);
  bool append_escape(std::string& out);
  bool hex4(char32_t& out);

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  bool quick_ = true;
  std::optional<tovik::Error> failure_;
};

}  // namespace tovik_json
