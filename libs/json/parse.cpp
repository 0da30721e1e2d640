#include "json/parse.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/hex.hpp"
#include "base/utf8.hpp"
#include "json/plain_run.hpp"

namespace tovik_json {

using tovik::Error;
using tovik::fail;
using tovik::Result;
using tovik::Status;

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Whether a number that std::from_chars found out of range is too small
// rather than too large: its first significant digit stands below the units
// place once the exponent is applied. A tiny number reads as zero.
bool underflows(std::string_view number) {
  std::size_t e = number.find_first_of("eE");
  std::string_view mantissa = number.substr(0, e);
  if (!mantissa.empty() && mantissa[0] == '-') mantissa.remove_prefix(1);
  std::size_t point = mantissa.find('.');
  long long integer_digits =
      static_cast<long long>(point == std::string_view::npos ? mantissa.size() : point);
  long long index = 0;  // among the digits only
  long long first = -1;
  for (char c : mantissa) {
    if (c == '.') continue;
    if (c != '0') {
      first = index;
      break;
    }
    ++index;
  }
  if (first < 0) return true;
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view text = number.substr(e + 1);
    bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
    for (char c : text) {
      exponent = exponent * 10 + (c - '0');
      if (exponent > 1000000) break;  // far past either limit
    }
    if (negative) exponent = -exponent;
  }
  return integer_digits - 1 - first + exponent < 0;
}

// Puts a value of type T into `out`, which the builder always hands over
// null: the new alternative is built over the null, which has nothing to
// destroy, rather than assigned, which would destroy it through a call.
template <class T, class... Args>
T& fill(Value& out, Args&&... args) {
  if (!out.is_null()) out.data = std::monostate{};
  std::construct_at(&out.data, std::in_place_type<T>, std::forward<Args>(args)...);
  return *std::get_if<T>(&out.data);
}

// What the stacks may keep once nothing is read with them: a document that
// grew them further leaves them at nothing, so that one large text does not
// hold its memory after it is read.
constexpr std::size_t max_kept_scratch_bytes = 256 * 1024;

}  // namespace

// One part of a value as the first pass reads it: a scalar with its value,
// a string by where its bytes stand, or an array or object with its number
// of entries, followed by their parts (an object's as key, value, key, ...).
//
// A frame holds about one part for every six bytes, and the parts are
// written once and read once: kept to 16 bytes, they take two thirds of the
// cache they took with a whole word for the size. 48 bits hold any size a
// text in memory can have.
struct Part {
  Type type = Type::null;
  bool aside = false;  // a string's bytes are in Scratch::aside, unescaped
  // A string's bytes; an array's or object's entries.
  std::uint16_t size_high = 0;
  std::uint32_t size_low = 0;
  union {
    bool boolean;
    std::uint64_t u64;
    std::int64_t i64;
    double f64;
    std::size_t offset;  // where a string's bytes begin
  };

  std::size_t size() const { return static_cast<std::size_t>(size_low | (std::uint64_t{size_high} << 32)); }
  void set_size(std::size_t n) {
    size_low = static_cast<std::uint32_t>(n);
    size_high = static_cast<std::uint16_t>(static_cast<std::uint64_t>(n) >> 32);
  }
};
static_assert(sizeof(Part) == 16);

// The parts of the values being read on a thread and the unescaped bytes of
// their strings. A read never runs on two threads at once with the same
// scratch, and readers interleaved on one thread (a record read from the
// middle of another text) each use the part above what was there when they
// began.
//
// The parts are kept in a block of their own rather than a vector, so that
// the quick reader can write them through a pointer, with one check for room
// per part, and room is made without first writing every new part.
class PartList {
 public:
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  Part* data() { return parts_.get(); }
  const Part* data() const { return parts_.get(); }
  Part& operator[](std::size_t i) { return parts_.get()[i]; }
  Part& back() { return parts_.get()[size_ - 1]; }

  Part& emplace_back() {
    if (size_ == capacity_) make_room(1);
    return *std::construct_at(parts_.get() + size_++);
  }
  // Forgets the parts from `size` on.
  void shrink_to(std::size_t size) { size_ = size; }
  // Room for at least `more` parts past the last, which stay unwritten
  // until `grow_to` counts them in.
  void make_room(std::size_t more) {
    if (capacity_ - size_ >= more) return;
    const std::size_t capacity = std::max({size_ + more, capacity_ * 2, std::size_t{256}});
    std::unique_ptr<Part[], Free> parts(static_cast<Part*>(::operator new(capacity * sizeof(Part))));
    if (size_ > 0) std::memcpy(static_cast<void*>(parts.get()), parts_.get(), size_ * sizeof(Part));
    parts_ = std::move(parts);
    capacity_ = capacity;
  }
  void grow_to(std::size_t size) { size_ = size; }
  void release() {
    parts_.reset();
    size_ = capacity_ = 0;
  }

 private:
  struct Free {
    void operator()(Part* parts) const { ::operator delete(static_cast<void*>(parts)); }
  };
  std::unique_ptr<Part[], Free> parts_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

struct Scratch {
  PartList parts;
  std::string aside;
};

namespace {

// The scratch no thread is reading with, kept for the next read on any
// thread. Not a thread_local object: the emulated thread-local storage of
// mingw frees such an object's memory before its destructor runs at thread
// exit. Never destroyed, as a detached worker may still read while the
// process ends.
struct ScratchPool {
  std::mutex mutex;
  std::vector<std::unique_ptr<Scratch>> idle;
};

ScratchPool& scratch_pool() {
  static ScratchPool* const pool = new ScratchPool;
  return *pool;
}

// The scratch of this thread while a read is under way on it, and how many
// are; plain values, which need no destruction at thread exit.
thread_local Scratch* thread_scratch = nullptr;
thread_local std::size_t thread_scratch_users = 0;

// The scratch of this thread: taken from the pool by the outermost read,
// given back when that one ends, so that the pool holds one per read under
// way at once, not one per thread that ever read.
class ScratchLease {
 public:
  ScratchLease() {
    if (thread_scratch_users > 0) {
      ++thread_scratch_users;
      return;
    }
    ScratchPool& pool = scratch_pool();
    std::lock_guard lock(pool.mutex);
    if (pool.idle.empty()) {
      thread_scratch = new Scratch;
    } else {
      thread_scratch = pool.idle.back().release();
      pool.idle.pop_back();
    }
    thread_scratch_users = 1;
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  ~ScratchLease() {
    if (--thread_scratch_users > 0) return;
    std::unique_ptr<Scratch> scratch(std::exchange(thread_scratch, nullptr));
    ScratchPool& pool = scratch_pool();
    std::lock_guard lock(pool.mutex);
    pool.idle.push_back(std::move(scratch));
  }

  Scratch& scratch() const { return *thread_scratch; }
};

// The parts and unescaped bytes of one read: those above where it began.
// They are dropped on every way out, so that a read that fails half way
// leaves the scratch as it found it.
class Pending {
 public:
  explicit Pending(Scratch& scratch)
      : scratch_(scratch), parts_base_(scratch.parts.size()), aside_base_(scratch.aside.size()) {}
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() {
    drop();
    if (parts_base_ == 0 && scratch_.parts.capacity() * sizeof(Part) > max_kept_scratch_bytes) {
      scratch_.parts.release();
    }
    if (aside_base_ == 0 && scratch_.aside.capacity() > max_kept_scratch_bytes)
      std::string().swap(scratch_.aside);
  }

  const Part* first() const { return scratch_.parts.data() + parts_base_; }
  // Back to what was there when the read began.
  void drop() const {
    scratch_.parts.shrink_to(parts_base_);
    scratch_.aside.resize(aside_base_);
  }

 private:
  Scratch& scratch_;
  std::size_t parts_base_;
  std::size_t aside_base_;
};

// Sets the empty `out` to the `size` bytes at `from`, of which `readable`
// may be read. Most keys and short strings fit in the string itself: those
// are copied as one block of 16 bytes, a load and a store, where a copy of
// their exact length is a call.
inline void assign_bytes(std::string& out, const char* from, std::size_t size, std::size_t readable) {
  constexpr std::size_t block_bytes = 16;
  if (size < block_bytes && readable >= block_bytes && out.capacity() >= block_bytes - 1) {
    out.resize_and_overwrite(block_bytes - 1, [&](char* to, std::size_t) {
      std::memcpy(to, from, block_bytes);
      return size;
    });
  } else {
    out.assign(from, size);
  }
}

// Builds the value whose parts begin at `part` into the null `out`; the
// parts past it.
class Builder {
 public:
  Builder(std::string_view text, std::string_view aside) : text_(text), aside_(aside) {}

  // In one loop over the parts, with the containers being filled on a
  // stack of its own: built by a call for each value, as a recursion does,
  // every scalar paid for saving and restoring the registers of a container.
  //
  // The innermost open container is kept in locals, and only those around
  // it on the stack: counted down in memory, its count was stored and loaded
  // again for every entry, a chain of dependent memory accesses that took a
  // fifth of the build.
  const Part* build(const Part* part, Value& out) const {
    // An array or object with entries still to build: the next one.
    struct Open {
      Value* item;
      Member* member;  // for an object; null for an array
      std::size_t left;
    };
    Open outer[max_depth_levels];
    Open inner{nullptr, nullptr, 0};
    int levels = 0;  // open containers, `inner` included
    Value* target = &out;
    for (;;) {
      const Part& at = *part++;
      const Type type = at.type;
      // By plain branches, the commonest kinds first.
      if (type == Type::u64) {
        fill<std::uint64_t>(*target, at.u64);
      } else if (type == Type::string) {
        set_string(fill<std::string>(*target), at);
      } else if (type == Type::object || type == Type::array) {
        const std::size_t size = at.size();
        Open opened{nullptr, nullptr, size};
        if (type == Type::object) {
          Object& members = fill<Object>(*target);
          members.resize(size);
          opened.member = members.data();
        } else {
          Array& items = fill<Array>(*target);
          items.resize(size);
          opened.item = items.data();
        }
        if (size > 0) {
          if (levels > 0) outer[levels - 1] = inner;
          ++levels;
          inner = opened;
        }
      } else if (type == Type::i64) {
        fill<std::int64_t>(*target, at.i64);
      } else if (type == Type::f64) {
        fill<double>(*target, at.f64);
      } else if (type == Type::boolean) {
        fill<bool>(*target, at.boolean);
      }
      if (levels == 0) return part;
      while (inner.left == 0) {
        if (--levels == 0) return part;
        inner = outer[levels - 1];
      }
      --inner.left;
      if (inner.member != nullptr) {
        Member& member = *inner.member++;
        set_string(member.name, *part++);
        target = &member.value;
      } else {
        target = inner.item++;
      }
    }
  }

 private:
  void set_string(std::string& out, const Part& part) const {
    const std::string_view source = part.aside ? aside_ : text_;
    assign_bytes(out, source.data() + part.offset, part.size(), source.size() - part.offset);
  }

  std::string_view text_;
  std::string_view aside_;
};

}  // namespace

std::size_t pending_scratch_entries() {
  if (thread_scratch == nullptr) return 0;
  return thread_scratch->parts.size() + thread_scratch->aside.size();
}

Result<Value> parse(std::string_view text) {
  Parser parser(text);
  Value value = TRY(parser.value());
  TRY_VOID(parser.finish());
  return value;
}

Result<Value> parse_carefully(std::string_view text) {
  Parser parser(text);
  parser.quick_ = false;
  Value value = TRY(parser.value());
  TRY_VOID(parser.finish());
  return value;
}

bool Parser::failed(Error error) {
  failure_.emplace(std::move(error));
  return false;
}

Error Parser::take_failure() {
  Error error = std::move(*failure_);
  failure_.reset();
  return error;
}

Status Parser::status(bool ok) {
  if (!ok) return fail(take_failure());
  return {};
}

int Parser::skip_space() {
  while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

Error Parser::error(std::string_view message) const {
  std::size_t line = 1, line_start = 0;
  std::size_t end = std::min(pos_, text_.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return Error(fmt::format("{} at line {} column {}", message, line, end - line_start));
}

Error Parser::error_at_next(std::string_view message) {
  if (pos_ < text_.size()) ++pos_;
  return error(message);
}

bool Parser::enter_level() {
  if (++depth_ > max_depth_levels) return failed(error("recursion limit exceeded"));
  return true;
}

Status Parser::enter() { return status(enter_level()); }

Status Parser::finish() {
  if (peek() != -1) return fail(error_at_next("trailing characters"));
  return {};
}

bool Parser::literal(std::string_view word) {
  for (char expected : word) {
    if (pos_ >= text_.size()) return failed(error("EOF while parsing a value"));
    if (text_[pos_] != expected) return failed(error_at_next("expected ident"));
    ++pos_;
  }
  return true;
}

Status Parser::open_object() {
  ++pos_;
  return enter();
}

Status Parser::open_array() {
  ++pos_;
  return enter();
}

inline Parser::Step Parser::object_step(bool first) {
  if (first) {
    if (peek() == '}') {
      ++pos_;
      leave();
      return Step::closed;
    }
  } else {
    const int next = peek();
    if (next == '}') {
      ++pos_;
      leave();
      return Step::closed;
    }
    if (next == -1) return failed(error("EOF while parsing an object")), Step::failed;
    if (next != ',') return failed(error_at_next("expected `,` or `}`")), Step::failed;
    ++pos_;
    if (peek() == '}') return failed(error_at_next("trailing comma")), Step::failed;
  }
  const int c = peek();
  if (c == -1) return failed(error("EOF while parsing an object")), Step::failed;
  if (c != '"') return failed(error_at_next("key must be a string")), Step::failed;
  return Step::more;
}

inline Parser::Step Parser::array_step(bool first) {
  const int next = peek();
  if (next == ']') {
    ++pos_;
    leave();
    return Step::closed;
  }
  if (next == -1) return failed(error("EOF while parsing a list")), Step::failed;
  if (first) return Step::more;
  if (next != ',') return failed(error_at_next("expected `,` or `]`")), Step::failed;
  ++pos_;
  if (peek() == ']') return failed(error_at_next("trailing comma")), Step::failed;
  return Step::more;
}

inline bool Parser::expect_colon() {
  const int c = peek();
  if (c == -1) return failed(error("EOF while parsing an object"));
  if (c != ':') return failed(error_at_next("expected `:`"));
  ++pos_;
  return true;
}

Result<bool> Parser::next_key(bool first, std::string& key) {
  const Step step = object_step(first);
  if (step == Step::failed) return fail(take_failure());
  if (step == Step::closed) return false;
  key.clear();
  TRY_VOID(status(read_string(key)));
  return true;
}

Result<bool> Parser::next_element(bool first) {
  const Step step = array_step(first);
  if (step == Step::failed) return fail(take_failure());
  return step == Step::more;
}

Result<Value> Parser::member_value() {
  TRY_VOID(status(expect_colon()));
  return value();
}

Result<Value> Parser::value() {
  Value out;
  TRY_VOID(status(read_value(out)));
  return out;
}

// Two passes: the first reads the text, checks it and notes its parts; the
// second builds the tree from them. Knowing each array's and object's count
// before it is built, the second allocates each once at its final size and
// builds every entry where it stays: none is moved. Gathered in the tree as
// it is read, each entry would be built on a stack and moved, or the
// containers grown step by step, allocating and freeing a run of ever larger
// blocks.
//
// A value is read by the quick loop first. Only a value it does not take is
// read again, from its start, by the careful reader, which stands at each
// fault in the order the grammar meets it and words the error: a fault found
// by the quick loop is found again there, at the same place.
bool Parser::read_value(Value& out) {
  const ScratchLease lease;
  Scratch& scratch = lease.scratch();
  const Pending pending(scratch);
  const std::size_t start = pos_;
  if (!quick_ || !quick_scan(scratch)) {
    pending.drop();
    failure_.reset();
    pos_ = start;
    if (!scan_value(scratch)) return false;
  }
  Builder(text_, scratch.aside).build(pending.first(), out);
  return true;
}

namespace {

// The digits of an integer of at most seven digits at `from`, when eight
// bytes may be read there: how many there are (eight when there are more)
// and their value.
struct Digits {
  std::size_t count;
  std::uint64_t value;
};

inline Digits short_digits(const char* from) {
  // Byte by byte: the end of the loop is predicted, so where the number
  // ends is known before its digits are loaded, and the read runs on; found
  // a word at a time, the end waited for the load and the arithmetic on it,
  // and the next part for the end, which made the quick reader a seventh
  // slower.
  std::size_t count = 0;
  std::uint64_t value = 0;
  while (count < 8 && is_digit(from[count])) {
    value = value * 10 + static_cast<unsigned>(from[count] - '0');
    ++count;
  }
  return {count, value};
}

// A number at `at` with a fraction, no exponent and at most fifteen digits
// in all, the common kind of fraction, read into `out`, `at` moved past it;
// false, with nothing done, for any other number. Its digits as an integer
// and the power of ten to divide by are both exact in a double, so the one
// division rounds as reading the decimal text exactly would.
inline bool short_decimal(const char* data, std::size_t size, std::size_t& at, Part& out) {
  constexpr std::size_t max_digits = 15;
  constexpr double powers[max_digits + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  std::size_t i = at;
  const bool negative = data[i] == '-';
  if (negative) ++i;
  const std::size_t first = i;
  std::uint64_t digits = 0;
  while (i < size && is_digit(data[i]) && i - first <= max_digits) {
    digits = digits * 10 + static_cast<unsigned>(data[i] - '0');
    ++i;
  }
  const std::size_t whole = i - first;
  if (whole == 0 || (data[first] == '0' && whole > 1) || i >= size || data[i] != '.') return false;
  ++i;
  const std::size_t fraction_first = i;
  while (i < size && is_digit(data[i]) && whole + (i - fraction_first) <= max_digits) {
    digits = digits * 10 + static_cast<unsigned>(data[i] - '0');
    ++i;
  }
  const std::size_t fraction = i - fraction_first;
  if (fraction == 0 || whole + fraction > max_digits) return false;
  if (i < size && (is_digit(data[i]) || data[i] == 'e' || data[i] == 'E')) return false;
  const double x = static_cast<double>(digits) / powers[fraction];
  out.type = Type::f64;
  out.aside = false;
  out.f64 = negative ? -x : x;
  at = i;
  return true;
}

// How many bytes of a plain run are looked at one by one before the rest is
// taken in blocks.
constexpr std::size_t bytewise_run_bytes = 16;

// Where the plain run of a string from `from` ends, as plain_run::end. The
// first bytes are looked at one by one, and only a longer run is left to the
// blocks. Keys and most values are short, and their lengths repeat from
// record to record: the end of a byte loop is predicted and the read runs on
// to the next part, where the end found in a block is known only once the
// block is loaded and compared, and every next part waited for it (a fifth
// of the quick loop's time in frames).
inline std::size_t plain_end(const char* data, std::size_t from, std::size_t size) {
  const std::size_t bytewise_end = std::min(size, from + bytewise_run_bytes);
  std::size_t end = from;
  while (end < bytewise_end && plain_run::plain_bytes[static_cast<unsigned char>(data[end])]) ++end;
  return end == bytewise_end ? plain_run::end(data, end, size) : end;
}

// Each byte's value as a hexadecimal digit of either case, or -1.
constexpr std::array<signed char, 256> hex_digits = [] {
  std::array<signed char, 256> digits{};
  for (int c = 0; c < 256; ++c)
    digits[static_cast<std::size_t>(c)] =
        static_cast<signed char>(tovik::hex::digit_value(static_cast<char>(c)));
  return digits;
}();

// Where the white space from `i` ends.
inline std::size_t skip_white(const char* data, std::size_t i, std::size_t size) {
  while (i < size && static_cast<unsigned char>(data[i]) <= ' ' && is_space(data[i])) ++i;
  return i;
}

}  // namespace

bool Parser::quick_scan(Scratch& scratch) {
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  PartList& parts = scratch.parts;
  // The innermost array or object open: where its part stands, its entries
  // so far and its kind, kept out of memory while its entries are read; the
  // same for those around it on `outer`, innermost last.
  struct Level {
    std::size_t at;
    std::size_t count;
    bool object;
  };
  Level outer[max_depth_levels];
  Level inner{};
  int levels = 0;
  const int room = max_depth_levels - depth_;
  std::size_t i = pos_;

  // Room for the parts is made in runs, each at least an eighth of what is
  // left of the text: frames hold about one part for every five bytes, and a
  // run much larger would pass what the scratch may keep between reads
  // (max_kept_scratch_bytes) and be allocated anew for every frame.
  Part* out = parts.data() + parts.size();
  Part* limit = parts.data() + parts.capacity();
  auto next_part = [&]() -> Part* {
    if (out == limit) {
      const std::size_t at = static_cast<std::size_t>(out - parts.data());
      parts.grow_to(at);
      parts.make_room((size - i) / 8 + 64);
      out = parts.data() + at;
      limit = parts.data() + parts.capacity();
    }
    return out++;
  };
  auto part_at = [&](std::size_t at) -> Part& { return parts.data()[at]; };
  auto index_of = [&](const Part* p) { return static_cast<std::size_t>(p - parts.data()); };

  // A string at i, just past its opening quotation mark, into `part`. Those
  // with escapes or bytes past ASCII are read by scan_string, from the mark.
  auto string = [&](Part* part) -> bool {
    const std::size_t start = i;
    const std::size_t end = plain_end(data, start, size);
    if (end < size && data[end] == '"') {
      part->type = Type::string;
      part->aside = false;
      part->offset = start;
      part->set_size(end - start);
      i = end + 1;
      return true;
    }
    pos_ = start - 1;
    *part = Part{};
    if (!scan_string(scratch.aside, *part)) return false;
    i = pos_;
    return true;
  };

  // The byte at i once white space is skipped, i moved to it; -1 at the
  // end. Most texts have no white space between their parts: one look.
  auto next_byte = [&]() -> int {
    if (i<size&& static_cast<unsigned char>(data[i])> ' ') return static_cast<unsigned char>(data[i]);
    i = skip_white(data, i, size);
    return i < size ? static_cast<unsigned char>(data[i]) : -1;
  };

  for (;;) {
    // A value at i, after white space.
    {
      const int c = next_byte();
      if (c < 0) return false;
      Part* part = next_part();
      if (c == '"') {
        ++i;
        if (!string(part)) return false;
      } else if (c == '-' || is_digit(c)) {
        // Short integers here; every other number, and every malformed
        // one, through `number`.
        const bool negative = c == '-';
        const std::size_t first = i + (negative ? 1 : 0);
        bool done = false;
        if (size - first >= sizeof(std::uint64_t)) {
          const Digits digits = short_digits(data + first);
          const std::size_t after = first + digits.count;
          if (digits.count > 0 && digits.count < 8 && (data[first] != '0' || digits.count == 1) &&
              data[after] != '.' && (data[after] | 0x20) != 'e' && (!negative || digits.value != 0)) {
            if (negative) {
              part->type = Type::i64;
              part->i64 = -static_cast<std::int64_t>(digits.value);
            } else {
              part->type = Type::u64;
              part->u64 = digits.value;
            }
            part->aside = false;
            i = after;
            done = true;
          }
        }
        if (!done) done = short_decimal(data, size, i, *part);
        if (!done) {
          pos_ = i;
          *part = Part{};
          if (!small_integer(*part) && !number(*part)) return false;
          i = pos_;
        }
      } else if (c == '{' || c == '[') {
        if (levels == room) return false;
        part->type = c == '{' ? Type::object : Type::array;
        part->aside = false;
        part->set_size(0);
        if (levels > 0) outer[levels - 1] = inner;
        ++levels;
        inner = {index_of(part), 0, c == '{'};
        ++i;
        const int first = next_byte();
        if (first == (c == '{' ? '}' : ']')) {
          ++i;
          if (--levels > 0) inner = outer[levels - 1];
        } else if (c == '[') {
          continue;
        } else {
          // The first key.
          if (first != '"') return false;
          ++i;
          if (!string(next_part())) return false;
          if (next_byte() != ':') return false;
          ++i;
          continue;
        }
      } else if (c == 't' && size - i >= 4 && std::memcmp(data + i, "true", 4) == 0) {
        part->type = Type::boolean;
        part->aside = false;
        part->boolean = true;
        i += 4;
      } else if (c == 'f' && size - i >= 5 && std::memcmp(data + i, "false", 5) == 0) {
        part->type = Type::boolean;
        part->aside = false;
        part->boolean = false;
        i += 5;
      } else if (c == 'n' && size - i >= 4 && std::memcmp(data + i, "null", 4) == 0) {
        part->type = Type::null;
        part->aside = false;
        i += 4;
      } else {
        return false;
      }
    }
    // After a value: the next entry of the innermost array or object, or
    // its end, until the outermost value is whole.
    for (;;) {
      if (levels == 0) {
        parts.grow_to(index_of(out));
        pos_ = i;
        return true;
      }
      ++inner.count;
      const int c = next_byte();
      ++i;
      if (!inner.object) {
        if (c == ',') break;
        if (c != ']') return false;
      } else {
        if (c == ',') {
          if (next_byte() != '"') return false;
          ++i;
          if (!string(next_part())) return false;
          if (next_byte() != ':') return false;
          ++i;
          break;
        }
        if (c != '}') return false;
      }
      part_at(inner.at).set_size(inner.count);
      if (--levels > 0) inner = outer[levels - 1];
    }
  }
}

bool Parser::scan_value(Scratch& scratch) {
  PartList& parts = scratch.parts;
  const int c = peek();
  switch (c) {
    case -1:
      return failed(error("EOF while parsing a value"));
    case 'n':
      parts.emplace_back();
      return literal("null");
    case 't':
      parts.emplace_back().type = Type::boolean;
      parts.back().boolean = true;
      return literal("true");
    case 'f':
      parts.emplace_back().type = Type::boolean;
      parts.back().boolean = false;
      return literal("false");
    case '"': {
      return scan_string(scratch.aside, parts.emplace_back());
    }
    case '[': {
      ++pos_;
      if (!enter_level()) return false;
      const std::size_t at = parts.size();
      parts.emplace_back().type = Type::array;
      std::size_t count = 0;
      for (bool first = true;; first = false) {
        const Step step = array_step(first);
        if (step == Step::closed) break;
        if (step == Step::failed || !scan_value(scratch)) return false;
        ++count;
      }
      parts[at].set_size(count);
      return true;
    }
    case '{': {
      ++pos_;
      if (!enter_level()) return false;
      const std::size_t at = parts.size();
      parts.emplace_back().type = Type::object;
      std::size_t count = 0;
      for (bool first = true;; first = false) {
        const Step step = object_step(first);
        if (step == Step::closed) break;
        if (step == Step::failed || !scan_string(scratch.aside, parts.emplace_back())) return false;
        if (!expect_colon() || !scan_value(scratch)) return false;
        ++count;
      }
      parts[at].set_size(count);
      return true;
    }
    default:
      if (c == '-' || is_digit(c)) {
        Part& part = parts.emplace_back();
        return small_integer(part) || number(part);
      }
      return failed(error_at_next("expected value"));
  }
}

bool Parser::small_integer(Part& out) {
  // At most this many digits: no overflow to look for.
  constexpr std::size_t max_digits = std::numeric_limits<std::uint64_t>::digits10 - 1;
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  std::size_t i = pos_;
  const bool negative = data[i] == '-';
  if (negative) ++i;
  const std::size_t first = i;
  std::uint64_t magnitude = 0;
  bool counted = false;
  if constexpr (std::endian::native == std::endian::little) {
    // Fewer than eight digits, the common case, are found and added up a
    // word at a time: the same steps for every length, where a loop over
    // the digits mispredicts its end nearly every time, the lengths
    // changing from one number to the next.
    if (size - first >= sizeof(std::uint64_t)) {
      std::uint64_t word;
      std::memcpy(&word, data + first, sizeof word);
      constexpr std::uint64_t ones = 0x0101010101010101u;
      // A byte is a digit when it and the byte six above it both have 0x3
      // in their high half. Six added to a byte from 0xFA up carries into
      // the next one, past the first that is no digit: no matter.
      const std::uint64_t stops =
          ((word & (ones * 0xF0)) ^ (ones * 0x30)) | (((word + ones * 6) & (ones * 0xF0)) ^ (ones * 0x30));
      if (stops != 0) {
        const std::size_t count = static_cast<std::size_t>(std::countr_zero(stops)) / 8;
        if (count > 0) {
          // The digits to the top of the word, the first highest, zeros
          // below them; then pairs, fours and eights of digits combined.
          std::uint64_t v = (word << (64 - 8 * count)) & (ones * 0x0F);
          v = (v * 2561) >> 8;
          v = ((v & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
          v = ((v & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
          magnitude = v & 0xFFFFFFFFu;
        }
        i = first + count;
        counted = true;
      }
    }
  }
  if (!counted) {
    const std::size_t limit = std::min(size, first + max_digits + 1);
    while (i < limit && is_digit(data[i])) {
      magnitude = magnitude * 10 + static_cast<unsigned>(data[i] - '0');
      ++i;
    }
  }
  const std::size_t digits = i - first;
  if (digits == 0 || digits > max_digits || (data[first] == '0' && digits > 1)) return false;
  if (i < size && (is_digit(data[i]) || data[i] == '.' || data[i] == 'e' || data[i] == 'E')) return false;
  if (!negative) {
    out.type = Type::u64;
    out.u64 = magnitude;
  } else if (magnitude != 0) {
    out.type = Type::i64;
    out.i64 = -static_cast<std::int64_t>(magnitude);
  } else {
    return false;  // "-0" is a floating point zero
  }
  pos_ = i;
  return true;
}

bool Parser::number(Part& out) {
  std::size_t start = pos_;
  bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  auto at = [&]() -> int { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; };
  if (!is_digit(at())) {
    if (at() == -1) return failed(error("EOF while parsing a value"));
    return failed(error_at_next("invalid number"));
  }
  std::uint64_t magnitude = 0;
  bool overflow = false;
  if (at() == '0') {
    ++pos_;
    if (is_digit(at())) return failed(error_at_next("invalid number"));
  } else {
    // Up to this many digits cannot overflow, so only longer runs check.
    constexpr std::size_t safe_digits = std::numeric_limits<std::uint64_t>::digits10;
    std::size_t end = pos_;
    while (end < text_.size() && is_digit(text_[end])) ++end;
    for (std::size_t i = pos_; i < end; ++i) {
      unsigned digit = static_cast<unsigned>(text_[i] - '0');
      if (end - pos_ > safe_digits && magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        overflow = true;
      }
      magnitude = magnitude * 10 + digit;
    }
    pos_ = end;
  }
  bool integer = true;
  if (at() == '.') {
    integer = false;
    ++pos_;
    if (!is_digit(at())) {
      if (at() == -1) return failed(error("EOF while parsing a value"));
      return failed(error_at_next("invalid number"));
    }
    while (is_digit(at())) ++pos_;
  }
  if (at() == 'e' || at() == 'E') {
    integer = false;
    ++pos_;
    if (at() == '+' || at() == '-') ++pos_;
    if (!is_digit(at())) {
      if (at() == -1) return failed(error("EOF while parsing a value"));
      return failed(error_at_next("invalid number"));
    }
    while (is_digit(at())) ++pos_;
  }
  if (integer && !overflow) {
    constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
    if (!negative) {
      out.type = Type::u64;
      out.u64 = magnitude;
      return true;
    }
    if (magnitude != 0 && magnitude < min_magnitude) {
      out.type = Type::i64;
      out.i64 = -static_cast<std::int64_t>(magnitude);
      return true;
    }
    if (magnitude == min_magnitude) {
      out.type = Type::i64;
      out.i64 = std::numeric_limits<std::int64_t>::min();
      return true;
    }
  }
  std::string_view digits = text_.substr(start, pos_ - start);
  double x = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), x);
  if (ec == std::errc::result_out_of_range) {
    if (!underflows(digits)) return failed(error("number out of range"));
    x = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || end != digits.data() + digits.size()) {
    return failed(error("invalid number"));
  }
  out.type = Type::f64;
  out.f64 = x;
  return true;
}

bool Parser::hex4(char32_t& out) {
  // Four digits at once when there are four bytes: most escapes are whole.
  if (text_.size() - pos_ >= 4) {
    const char* at = text_.data() + pos_;
    const int a = hex_digits[static_cast<unsigned char>(at[0])];
    const int b = hex_digits[static_cast<unsigned char>(at[1])];
    const int c = hex_digits[static_cast<unsigned char>(at[2])];
    const int d = hex_digits[static_cast<unsigned char>(at[3])];
    if ((a | b | c | d) >= 0) {
      out = static_cast<char32_t>((a << 12) | (b << 8) | (c << 4) | d);
      pos_ += 4;
      return true;
    }
  }
  // One by one, to stop at the first that is no digit.
  char32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos_ >= text_.size()) return failed(error("EOF while parsing a string"));
    const int d = tovik::hex::digit_value(text_[pos_]);
    if (d < 0) return failed(error_at_next("invalid escape"));
    ++pos_;
    v = v * 16 + static_cast<char32_t>(d);
  }
  out = v;
  return true;
}

bool Parser::append_escape(std::string& out) {
  // pos_ stands on the byte after the backslash.
  if (pos_ >= text_.size()) return failed(error("EOF while parsing a string"));
  char c = text_[pos_++];
  switch (c) {
    case '"':
      out += '"';
      return true;
    case '\\':
      out += '\\';
      return true;
    case '/':
      out += '/';
      return true;
    case 'b':
      out += '\b';
      return true;
    case 'f':
      out += '\f';
      return true;
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
    case 'u':
      break;
    default:
      return failed(error("invalid escape"));
  }
  char32_t unit = 0;
  if (!hex4(unit)) return false;
  if (unit >= 0xDC00 && unit <= 0xDFFF) return failed(error("lone trailing surrogate in hex escape"));
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    if (pos_ >= text_.size() || (text_[pos_] == '\\' && pos_ + 1 >= text_.size())) {
      return failed(error("EOF while parsing a string"));
    }
    if (text_.substr(pos_, 2) != "\\u") return failed(error("lone leading surrogate in hex escape"));
    pos_ += 2;
    char32_t low = 0;
    if (!hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return failed(error("lone leading surrogate in hex escape"));
    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  // The escapes of letters past ASCII in names, inline; the rest by call.
  if (unit < 0x800) {
    if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else {
      out += static_cast<char>(0xC0 | (unit >> 6));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    }
    return true;
  }
  tovik::utf8::append(out, unit);
  return true;
}

Result<std::string> Parser::string() {
  std::string out;
  TRY_VOID(status(read_string(out)));
  return out;
}

bool Parser::read_string(std::string& out) {
  // A string with escapes is unescaped onto the end of `out`, which is empty.
  Part piece;
  if (!scan_string(out, piece)) return false;
  if (!piece.aside) out.assign(text_.data() + piece.offset, piece.size());
  return true;
}

bool Parser::scan_string(std::string& aside, Part& part) {
  if (peek() != '"') return failed(error_at_next("expected value"));
  ++pos_;
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  // A string without escapes is left where it stands in the text. In one
  // with escapes, the run from `run` to `i` is copied in one piece when a
  // quotation mark or an escape ends it: the characters past ASCII inside
  // it are checked where they stand and need no copy of their own.
  const std::size_t start = pos_;
  std::size_t run = pos_;
  std::size_t i = pos_;
  bool escaped = false;
  std::size_t aside_start = 0;
  for (;;) {
    i = plain_end(data, i, size);
    if (i >= size) {
      pos_ = size;
      return failed(error("EOF while parsing a string"));
    }
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c >= 0x80) {
      // Two-byte sequences, the letters of most names past ASCII, are
      // checked here; the rest by the full decoder.
      if (c >= 0xC2 && c <= 0xDF && i + 1 < size &&
          (static_cast<unsigned char>(data[i + 1]) & 0xC0) == 0x80) {
        i += 2;
        continue;
      }
      std::size_t length = 0;
      if (!tovik::utf8::decode(text_.substr(i), length)) {
        pos_ = i;
        return failed(error_at_next("invalid unicode code point"));
      }
      i += length;
      continue;
    }
    pos_ = i + 1;
    if (c == '"') {
      part.type = Type::string;
      if (!escaped) {
        part.offset = start;
        part.set_size(i - start);
      } else {
        aside.append(data + run, i - run);
        part.aside = true;
        part.offset = aside_start;
        part.set_size(aside.size() - aside_start);
      }
      return true;
    }
    if (c != '\\') {
      return failed(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (!escaped) {
      escaped = true;
      aside_start = aside.size();
    }
    aside.append(data + run, i - run);
    if (!append_escape(aside)) return false;
    run = i = pos_;
  }
}

}  // namespace tovik_json
