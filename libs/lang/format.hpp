#pragma once

// Filling a text's {name} placeholders from named values, and choosing the
// singular or plural form by "count" and the masculine or feminine form by
// "gender".

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "base/error.hpp"
#include "lang/table.hpp"
#include "platform/narrow_path.hpp"

namespace tovik_lang {

// A text sink of 32 bytes on the stack, for reading a selector value without
// allocating. A write that does not fit writes nothing and fails; after a
// failure the overflow flag stays set.
class Shown {
 public:
  static constexpr std::size_t capacity = 32;

  bool push(std::string_view text) {
    if (text.size() > capacity - length_) {
      overflow_ = true;
      return false;
    }
    text.copy(bytes_.data() + length_, text.size());
    length_ += text.size();
    return true;
  }
  bool push(char c) { return push(std::string_view(&c, 1)); }

  // The value's ordinary text form ("{}"), written through push(char); the
  // first failed push ends the value.
  template <class T>
  bool print(const T& value) {
    bool ok = true;
    fmt::format_to(Out{this, &ok}, "{}", value);
    return ok;
  }

  std::string_view view() const { return {bytes_.data(), length_}; }
  bool overflowed() const { return overflow_; }

 private:
  struct Out {
    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;
    Shown* sink;
    bool* ok;
    Out& operator*() { return *this; }
    Out& operator++() { return *this; }
    Out operator++(int) { return *this; }
    Out& operator=(char c) {
      if (*ok) *ok = sink->push(c);
      return *this;
    }
  };

  std::array<char, capacity> bytes_{};
  std::size_t length_ = 0;
  bool overflow_ = false;
};

namespace detail {

struct Appender {
  std::string& out;
  bool push(std::string_view text) {
    out.append(text);
    return true;
  }
  template <class T>
  bool print(const T& value) {
    fmt::format_to(std::back_inserter(out), "{}", value);
    return true;
  }
};

// A value's text as people write it: texts as they are, paths in the
// system's form without quotes, errors as their whole chain, numbers and
// everything else through their ordinary "{}" form (1.5 is "1.5").
template <class Sink, class T>
void write_text(Sink& sink, const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    sink.push(std::string_view(value));
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    // UTF-8 on every system: Windows keeps paths in UTF-16.
    sink.push(std::string_view(tovik::platform::shown_path(value)));
  } else if constexpr (std::is_same_v<T, tovik::Error>) {
    sink.push(std::string_view(value.to_string()));
  } else {
    sink.print(value);
  }
}

}  // namespace detail

// One named value for format. Small plain values (numbers, characters,
// views) are copied into it; anything else is referred to and must outlive
// the call (a braced list of values in the call does).
class Value {
 public:
  template <class T>
  Value(std::string_view name, const T& value)
      : name_(name),
        append_([](const void* v, std::string& out) {
          detail::Appender sink{out};
          detail::write_text(sink, *static_cast<const T*>(v));
        }),
        show_([](const void* v, Shown& out) { detail::write_text(out, *static_cast<const T*>(v)); }) {
    if constexpr (std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(copy_) &&
                  alignof(T) <= alignof(Value)) {
      std::memcpy(copy_, &value, sizeof(T));
    } else {
      referred_ = &value;
    }
  }

  std::string_view name() const { return name_; }
  void append_to(std::string& out) const { append_(data(), out); }
  void show(Shown& out) const { show_(data(), out); }

 private:
  const void* data() const { return referred_ ? referred_ : copy_; }

  std::string_view name_;
  const void* referred_ = nullptr;
  alignas(16) unsigned char copy_[16] = {};
  void (*append_)(const void*, std::string&);
  void (*show_)(const void*, Shown&);
};

// The key's text in the active language with its form chosen and its
// placeholders filled; the key itself, untouched, when no table has it.
std::string format(std::string_view key, std::span<const Value> values);
inline std::string format(std::string_view key, std::initializer_list<Value> values) {
  return format(key, std::span<const Value>(values.begin(), values.size()));
}

// The form of an entry that the values select in a language (0 to 2): a
// plural's "one" when "count" reads as a number that takes the singular, a
// gendered entry's "f" when "gender" is exactly "f", otherwise "other" or "m".
std::string_view choose(const Entry& entry, std::span<const Value> values, std::uint8_t language);

// Fills the placeholders of `template_text` left to right; inserted values
// are never scanned for placeholders. A value that ends its own sentence
// ('.', '!', '?' or an ellipsis) takes the place of the template's single
// full stop right after it.
std::string fill(std::string_view template_text, std::span<const Value> values);

}  // namespace tovik_lang
