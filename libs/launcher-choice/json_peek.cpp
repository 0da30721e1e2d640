/*
 * Checks a whole JSON text in one recursive pass but keeps only the members of a top-level object,
 * in written order. Strings and plain unsigned numbers keep their value; everything else becomes
 * std::monostate. An error anywhere, even deep inside a dropped value, makes peek_json() return
 * nothing instead of a partial list. find_member() then searches the list it returned.
 */
#include "launcher-choice/json_peek.hpp"

#include "base/utf8.hpp"

namespace tovik_launcher_choice {
namespace {

// Counts open objects and arrays together: 127 nested `[` pass, 128 fail. This bounds the
// recursion through value(), which a long run of `[` could otherwise drive until the stack is used
// up.
constexpr int kMaxDepth = 127;

// The parsing methods share `at_`, the next unread byte, and leave it just past what they
// accepted. After a failure it may stand in the middle of a value, so each failure is passed up
// and ends the parse. The text is only borrowed and must outlive the Reader.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<JsonMembers> document() {
    JsonMembers members;
    JsonValue ignored;
    skip_space();
    // A valid text that is not an object, such as `7`, succeeds with an empty list.
    if (!value(0, ignored, &members)) return std::nullopt;
    skip_space();
    // Only white space may follow the value, so `{} x` fails.
    if (at_ != text_.size()) return std::nullopt;
    return members;
  }

 private:
  bool more() const { return at_ < text_.size(); }
  // Does no bounds check; callers test more() first.
  char peek() const { return text_[at_]; }
  bool take(char c) {
    if (!more() || peek() != c) return false;
    ++at_;
    return true;
  }
  void skip_space() {
    while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
  }

  // One value at nesting `depth`; a top-level object's members go to `members`.
  bool value(int depth, JsonValue& out, JsonMembers* members) {
    if (!more()) return false;
    switch (peek()) {
      case '{':
        // The key stays in the list with an empty value, so a member of another type can be told
        // from an absent one.
        out = std::monostate();
        return object(depth + 1, members);
      case '[':
        out = std::monostate();
        return array(depth + 1);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        out = std::monostate();
        return word("true");
      case 'f':
        out = std::monostate();
        return word("false");
      case 'n':
        out = std::monostate();
        return word("null");
      default:
        // Also takes bytes that start no value at all; number() rejects them.
        return number(out);
    }
  }

  // Does not look at what follows: in `truex` the caller fails on the `x`.
  bool word(std::string_view w) {
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  bool object(int depth, JsonMembers* members) {
    if (depth > kMaxDepth) return false;
    ++at_;
    skip_space();
    if (take('}')) return true;
    for (;;) {
      std::string key;
      // Reached again after each comma, so a trailing one as in `{"a":1,}` fails here.
      if (!more() || peek() != '"' || !string(key)) return false;
      skip_space();
      if (!take(':')) return false;
      skip_space();
      JsonValue v;
      // Null keeps the members of nested objects out of the top-level list.
      if (!value(depth, v, nullptr)) return false;
      // Repeated keys are all kept; find_member() settles which one counts.
      if (members != nullptr) members->emplace_back(std::move(key), std::move(v));
      skip_space();
      if (take('}')) return true;
      if (!take(',')) return false;
      skip_space();
    }
  }

  bool array(int depth) {
    if (depth > kMaxDepth) return false;
    ++at_;
    skip_space();
    if (take(']')) return true;
    for (;;) {
      JsonValue v;
      if (!value(depth, v, nullptr)) return false;
      skip_space();
      if (take(']')) return true;
      if (!take(',')) return false;
      skip_space();
    }
  }

  bool digits() {
    const std::size_t from = at_;
    while (more() && peek() >= '0' && peek() <= '9') ++at_;
    return at_ > from;
  }

  bool number(JsonValue& out) {
    const bool negative = take('-');
    const std::size_t from = at_;
    // A leading 0 stands alone: for `01` the caller then meets the `1` and fails.
    if (take('0')) {
    } else if (more() && peek() >= '1' && peek() <= '9') {
      digits();
    } else {
      return false;
    }
    const std::string_view integer = text_.substr(from, at_ - from);
    // Cleared by a fraction or exponent as well, so `1.0`, `1e2` and `-0` are valid but carry no
    // number.
    bool plain = !negative;
    if (take('.')) {
      if (!digits()) return false;
      plain = false;
    }
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return false;
      plain = false;
    }
    out = std::monostate();
    if (!plain) return true;
    std::uint64_t n = 0;
    for (char c : integer) {
      const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
      // Tests n * 10 + d > UINT64_MAX without overflowing. With n = 1844674407370955161, a last
      // digit of 5 just fits, while 6 lowers the bound to 1844674407370955160 and is too large.
      if (n > (UINT64_MAX - d) / 10) return true;  // too large: a number, but not a u64
      n = n * 10 + d;
    }
    out = n;
    return true;
  }

  std::optional<unsigned> hex4() {
    // `at_` never passes the end, so the subtraction cannot wrap, and the four reads below stay in
    // range.
    if (text_.size() - at_ < 4) return std::nullopt;
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
    }
    return v;
  }

  // The text is valid UTF-8 already, so plain bytes are copied as they are.
  bool string(std::string& out) {
    ++at_;
    for (;;) {
      if (!more()) return false;
      const char c = text_[at_++];
      if (c == '"') return true;
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
      // text would be refused.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (!more()) return false;
      switch (text_[at_++]) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          const auto unit = hex4();
          if (!unit) return false;
          char32_t cp = *unit;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a lone trailing surrogate
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (!take('\\') || !take('u')) return false;
            const auto low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
            // Each half carries 10 bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
          }
          tovik::utf8::append(out, cp);
          break;
        }
        default:
          return false;
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<JsonMembers> peek_json(std::string_view text) { return Reader(text).document(); }

// The pointer leads into `members`, so it lasts only as long as that list is alive and unchanged.
const JsonValue* find_member(const JsonMembers& members, std::string_view key) {
  // Searching from the end makes the last of repeated keys win: `{"a":1,"a":2}` gives 2.
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

}  // namespace tovik_launcher_choice
