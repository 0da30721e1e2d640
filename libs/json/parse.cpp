#include "json/parse.hpp"

#include <charconv>
#include <cstddef>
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
bool opens_nesting(int c) { return c == '[' || c == '{'; }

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

// Puts a value of type T into `out`, which the reader always hands over
// null. Assigning to the variant would first destroy what it holds through
// a call per value, even a null; a null has nothing to destroy, so the new
// alternative is built over it instead.
template <class T, class... Args>
T& fill(Value& out, Args&&... args) {
  if (!out.is_null()) out.data = std::monostate{};
  std::construct_at(&out.data, std::in_place_type<T>, std::forward<Args>(args)...);
  return *std::get_if<T>(&out.data);
}

// Moves the alternative T of `from` into the null `to` and leaves `from`
// null: the stacks then destroy nothing but nulls, a branch that always goes
// the same way, where the variant's own move and destruction each take a
// call and a jump that the mix of types makes hard to foresee.
template <class T>
void take_alternative(Value& to, Value& from) {
  T& source = *std::get_if<T>(&from.data);
  fill<T>(to, std::move(source));
  std::destroy_at(&source);
  std::construct_at(&from.data);
}

// By plain branches, strings first as the commonest: a switch here is a jump
// through a table that the mix of kinds sends somewhere else from one entry
// to the next.
inline void move_into(Value& to, Value& from) {
  const Type type = from.type();
  if (type == Type::string) return take_alternative<std::string>(to, from);
  if (type == Type::u64) return take_alternative<std::uint64_t>(to, from);
  if (type == Type::object) return take_alternative<Object>(to, from);
  if (type == Type::array) return take_alternative<Array>(to, from);
  if (type == Type::i64) return take_alternative<std::int64_t>(to, from);
  if (type == Type::f64) return take_alternative<double>(to, from);
  if (type == Type::boolean) return take_alternative<bool>(to, from);
}

// The entries of the arrays and objects being read on a thread, innermost
// last. Each array or object is gathered here and then allocated once at its
// final size: grown in place, every one of them would allocate and free a
// run of ever larger blocks, and the frees of a large document give the
// heap's end back to the kernel, only to fault it in again for the next.
// A parse never runs on two threads at once with the same stacks, and
// readers interleaved on one thread (a record read from the middle of
// another text) each use the part above what was there when they began.
struct Scratch {
  std::vector<Value> elements;
  std::vector<Member> members;
};

// The stacks no thread is reading with, kept for the next outermost array or
// object on any thread. Not a thread_local object: the emulated thread-local
// storage of mingw frees such an object's memory before its destructor runs
// at thread exit. Never destroyed, as a detached worker may still read while
// the process ends.
struct ScratchPool {
  std::mutex mutex;
  std::vector<std::unique_ptr<Scratch>> idle;
};

ScratchPool& scratch_pool() {
  static ScratchPool* const pool = new ScratchPool;
  return *pool;
}

// The stacks of this thread while an array or object is open on it, and
// how many are open; plain values, which need no destruction at thread exit.
thread_local Scratch* thread_scratch = nullptr;
thread_local std::size_t thread_scratch_users = 0;

// The stacks of this thread: taken from the pool by the outermost array or
// object, given back when that one closes, so that the pool holds one set
// per read under way at once, not one per thread that ever read.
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

// What the stacks may keep once nothing is open on them: a document that
// grew them further leaves them at nothing, so that one large text does not
// hold its memory after it is read.
constexpr std::size_t max_kept_scratch_bytes = 256 * 1024;

// The entries of one open array or object: those above `base`. They are
// dropped on every way out, so that a parse that fails half way leaves the
// stack as it found it.
template <class T>
class Pending {
 public:
  explicit Pending(std::vector<T>& stack) : stack_(stack), base_(stack.size()) {}
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() {
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(base_), stack_.end());
    if (base_ == 0 && stack_.capacity() * sizeof(T) > max_kept_scratch_bytes) {
      std::vector<T>().swap(stack_);
    }
  }

  // Moves the entries into `to`, allocated once at their count.
  void take(std::vector<T>& to) {
    to.resize(stack_.size() - base_);
    T* from = stack_.data() + base_;
    for (T& entry : to) {
      if constexpr (std::is_same_v<T, Member>) {
        entry.name = std::move(from->name);
        move_into(entry.value, from->value);
      } else {
        move_into(entry, *from);
      }
      ++from;
    }
  }

 private:
  std::vector<T>& stack_;
  std::size_t base_;
};

}  // namespace

std::size_t pending_scratch_entries() {
  if (thread_scratch == nullptr) return 0;
  return thread_scratch->elements.size() + thread_scratch->members.size();
}

Result<Value> parse(std::string_view text) {
  Parser parser(text);
  Value value = TRY(parser.value());
  TRY_VOID(parser.finish());
  return value;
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

Status Parser::enter() {
  if (++depth_ > max_depth_levels) return fail(error("recursion limit exceeded"));
  return {};
}

Status Parser::finish() {
  if (peek() != -1) return fail(error_at_next("trailing characters"));
  return {};
}

Status Parser::literal(std::string_view word) {
  for (char expected : word) {
    if (pos_ >= text_.size()) return fail(error("EOF while parsing a value"));
    if (text_[pos_] != expected) return fail(error_at_next("expected ident"));
    ++pos_;
  }
  return {};
}

Status Parser::open_object() {
  ++pos_;
  return enter();
}

Status Parser::open_array() {
  ++pos_;
  return enter();
}

Result<Value> Parser::member_value() {
  Value out;
  TRY_VOID(read_member_value(out));
  return out;
}

Result<Value> Parser::value() {
  Value out;
  TRY_VOID(read_value(out));
  return out;
}

Status Parser::read_value(Value& out) {
  int c = peek();
  switch (c) {
    case -1:
      return fail(error("EOF while parsing a value"));
    case 'n':
      return literal("null");
    case 't':
      fill<bool>(out, true);
      return literal("true");
    case 'f':
      fill<bool>(out, false);
      return literal("false");
    case '"': {
      std::string& text = fill<std::string>(out);
      return read_string(text);
    }
    case '[': {
      TRY_VOID(open_array());
      // Before the entries it holds, so that they are dropped first.
      const ScratchLease lease;
      Scratch& scratch = lease.scratch();
      Pending<Value> pending(scratch.elements);
      for (bool first = true; TRY(next_element(first)); first = false) {
        // An element that holds arrays of its own grows the stack, which
        // moves whatever a reference into it names: such an element is read
        // aside and moved in. Every other one is read in place.
        if (opens_nesting(peek())) {
          Value element;
          TRY_VOID(read_value(element));
          move_into(scratch.elements.emplace_back(), element);
        } else {
          TRY_VOID(read_value(scratch.elements.emplace_back()));
        }
      }
      pending.take(fill<Array>(out));
      return {};
    }
    case '{': {
      TRY_VOID(open_object());
      const ScratchLease lease;
      Scratch& scratch = lease.scratch();
      Pending<Member> pending(scratch.members);
      // The key goes straight into its member's name, so that no string is
      // made and moved per member; the member made for the closing brace
      // goes again. A value is read in place or aside as an array's
      // elements are.
      for (bool first = true;; first = false) {
        Member& member = scratch.members.emplace_back();
        if (!TRY(next_key(first, member.name))) {
          scratch.members.pop_back();
          break;
        }
        TRY_VOID(colon());
        if (opens_nesting(peek())) {
          const std::size_t index = scratch.members.size() - 1;
          Value value;
          TRY_VOID(read_value(value));
          move_into(scratch.members[index].value, value);
        } else {
          TRY_VOID(read_value(member.value));
        }
      }
      pending.take(fill<Object>(out));
      return {};
    }
    default:
      if (c == '-' || is_digit(c)) {
        if (small_integer(out)) return {};
        return number(out);
      }
      return fail(error_at_next("expected value"));
  }
}

bool Parser::small_integer(Value& out) {
  // At most this many digits: no overflow to look for.
  constexpr std::size_t max_digits = std::numeric_limits<std::uint64_t>::digits10 - 1;
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  std::size_t i = pos_;
  const bool negative = data[i] == '-';
  if (negative) ++i;
  const std::size_t first = i;
  std::uint64_t magnitude = 0;
  while (i < size && is_digit(data[i]) && i - first <= max_digits) {
    magnitude = magnitude * 10 + static_cast<unsigned>(data[i] - '0');
    ++i;
  }
  const std::size_t digits = i - first;
  if (digits == 0 || digits > max_digits || (data[first] == '0' && digits > 1)) return false;
  if (i < size && (is_digit(data[i]) || data[i] == '.' || data[i] == 'e' || data[i] == 'E')) return false;
  if (!negative) {
    fill<std::uint64_t>(out, magnitude);
  } else if (magnitude != 0) {
    fill<std::int64_t>(out, -static_cast<std::int64_t>(magnitude));
  } else {
    return false;  // "-0" is a floating point zero
  }
  pos_ = i;
  return true;
}

Status Parser::number(Value& out) {
  std::size_t start = pos_;
  bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  auto at = [&]() -> int { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; };
  if (!is_digit(at())) {
    if (at() == -1) return fail(error("EOF while parsing a value"));
    return fail(error_at_next("invalid number"));
  }
  std::uint64_t magnitude = 0;
  bool overflow = false;
  if (at() == '0') {
    ++pos_;
    if (is_digit(at())) return fail(error_at_next("invalid number"));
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
      if (at() == -1) return fail(error("EOF while parsing a value"));
      return fail(error_at_next("invalid number"));
    }
    while (is_digit(at())) ++pos_;
  }
  if (at() == 'e' || at() == 'E') {
    integer = false;
    ++pos_;
    if (at() == '+' || at() == '-') ++pos_;
    if (!is_digit(at())) {
      if (at() == -1) return fail(error("EOF while parsing a value"));
      return fail(error_at_next("invalid number"));
    }
    while (is_digit(at())) ++pos_;
  }
  if (integer && !overflow) {
    constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
    if (!negative) {
      fill<std::uint64_t>(out, magnitude);
      return {};
    }
    if (magnitude != 0 && magnitude < min_magnitude) {
      fill<std::int64_t>(out, -static_cast<std::int64_t>(magnitude));
      return {};
    }
    if (magnitude == min_magnitude) {
      fill<std::int64_t>(out, std::numeric_limits<std::int64_t>::min());
      return {};
    }
  }
  std::string_view digits = text_.substr(start, pos_ - start);
  double x = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), x);
  if (ec == std::errc::result_out_of_range) {
    if (!underflows(digits)) return fail(error("number out of range"));
    x = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || end != digits.data() + digits.size()) {
    return fail(error("invalid number"));
  }
  fill<double>(out, x);
  return {};
}

Result<char32_t> Parser::hex4() {
  char32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos_ >= text_.size()) return fail(error("EOF while parsing a string"));
    const int d = tovik::hex::digit_value(text_[pos_]);
    if (d < 0) return fail(error_at_next("invalid escape"));
    ++pos_;
    v = v * 16 + static_cast<char32_t>(d);
  }
  return v;
}

Status Parser::append_escape(std::string& out) {
  // pos_ stands on the byte after the backslash.
  if (pos_ >= text_.size()) return fail(error("EOF while parsing a string"));
  char c = text_[pos_++];
  switch (c) {
    case '"':
      out += '"';
      return {};
    case '\\':
      out += '\\';
      return {};
    case '/':
      out += '/';
      return {};
    case 'b':
      out += '\b';
      return {};
    case 'f':
      out += '\f';
      return {};
    case 'n':
      out += '\n';
      return {};
    case 'r':
      out += '\r';
      return {};
    case 't':
      out += '\t';
      return {};
    case 'u':
      break;
    default:
      return fail(error("invalid escape"));
  }
  char32_t unit = TRY(hex4());
  if (unit >= 0xDC00 && unit <= 0xDFFF) return fail(error("lone trailing surrogate in hex escape"));
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    if (pos_ >= text_.size() || (text_[pos_] == '\\' && pos_ + 1 >= text_.size())) {
      return fail(error("EOF while parsing a string"));
    }
    if (text_.substr(pos_, 2) != "\\u") return fail(error("lone leading surrogate in hex escape"));
    pos_ += 2;
    char32_t low = TRY(hex4());
    if (low < 0xDC00 || low > 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  tovik::utf8::append(out, unit);
  return {};
}

Result<std::string> Parser::string() {
  std::string out;
  TRY_VOID(read_string(out));
  return out;
}

Status Parser::read_string(std::string& out) {
  if (peek() != '"') return fail(error_at_next("expected value"));
  ++pos_;
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  // The run from `run` to `i` is copied in one piece when a quotation mark
  // or an escape ends it: the characters past ASCII inside it are checked
  // where they stand and need no copy of their own.
  std::size_t run = pos_;
  std::size_t i = pos_;
  for (;;) {
    i = plain_run::end(data, i, size);
    if (i >= size) {
      pos_ = size;
      return fail(error("EOF while parsing a string"));
    }
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c >= 0x80) {
      std::size_t length = 0;
      if (!tovik::utf8::decode(text_.substr(i), length)) {
        pos_ = i;
        return fail(error_at_next("invalid unicode code point"));
      }
      i += length;
      continue;
    }
    out.append(data + run, i - run);
    pos_ = i + 1;
    if (c == '"') return {};
    if (c != '\\') {
      return fail(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    TRY_VOID(append_escape(out));
    run = i = pos_;
  }
}

}  // namespace tovik_json
