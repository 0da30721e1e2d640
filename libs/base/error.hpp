#pragma once

// One error value for the whole program: an English message, an optional
// cause beneath it, a kind tag for the causes that callers look for anywhere
// in the chain, and an optional typed payload that callers branch on.

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace tovik {

// Known causes. A kind stays on the error where it was made, however many
// context messages are stacked above it later.
enum class Kind : unsigned char {
  none,
  quic_connection,    // the QUIC connection failed or was closed
  quic_connect,       // a QUIC connection could not be set up
  stream_write,       // writing to a QUIC stream failed
  stream_read_exact,  // a stream ended or failed before the bytes asked for
  deadline_elapsed,   // a timer ran out
  system_io,          // the operating system refused; os_error() holds errno
};

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  static Error of_kind(Kind kind, std::string message) {
    Error e(std::move(message));
    e.kind_ = kind;
    return e;
  }

  // "{strerror} (os error {n})", the system's own words for errno.
  static Error from_errno(int errno_value);
  // "{message} (os error {n})" with the system_io kind.
  static Error system(int errno_value, std::string_view message);
  // An I/O error of the system_io kind whose message is exactly `message`:
  // for I/O failures that the program finds itself (invalid input, damaged
  // data) and words in its own terms.
  static Error io(int errno_value, std::string message) {
    Error e(std::move(message));
    e.kind_ = Kind::system_io;
    e.os_error_ = errno_value;
    return e;
  }

  template <class T>
  static Error with_payload(T payload, std::string message) {
    Error e(std::move(message));
    e.payload_ = std::move(payload);
    return e;
  }

  // A new error whose message is `message` and whose cause is this one.
  Error context(std::string message) const& {
    Error e(std::move(message));
    e.cause_ = std::make_shared<const Error>(*this);
    return e;
  }
  Error context(std::string message) && {
    Error e(std::move(message));
    e.cause_ = std::make_shared<const Error>(std::move(*this));
    return e;
  }
  // Sets the cause of an error that was made without one.
  Error caused_by(Error cause) && {
    cause_ = std::make_shared<const Error>(std::move(cause));
    return std::move(*this);
  }

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }
  Kind kind() const { return kind_; }
  int os_error() const { return os_error_; }
  bool has_payload() const { return payload_.has_value(); }

  template <class T>
  const T* payload_as() const {
    return std::any_cast<T>(&payload_);
  }

  // The whole chain on one line, messages joined by ": ".
  std::string to_string() const;

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  Kind kind_ = Kind::none;
  int os_error_ = 0;
  std::any payload_;
};

// std::expected with the project's error, and [[nodiscard]], so that a failure
// is never dropped by forgetting it: `(void)` says that it is on purpose.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  Result() = default;
  Result(const Base& base) : Base(base) {}
  Result(Base&& base) : Base(std::move(base)) {}
};
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
template <class... A>
std::unexpected<Error> fail(fmt::format_string<A...> format, A&&... args) {
  return std::unexpected<Error>(Error(fmt::format(format, std::forward<A>(args)...)));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// The payload test: the outermost error holds a T, or the outermost error is a
// context message (no payload of its own) standing directly over one that does.
template <class T>
const T* find_payload(const Error& error) {
  if (const T* p = error.payload_as<T>()) return p;
  if (error.has_payload() || error.cause() == nullptr) return nullptr;
  return error.cause()->payload_as<T>();
}

// The deep payload search: the first T anywhere in the chain, under any
// number of contexts and other errors.
template <class T>
const T* find_payload_in_chain(const Error& error) {
  for (const Error* e = &error; e != nullptr; e = e->cause()) {
    if (const T* p = e->payload_as<T>()) return p;
  }
  return nullptr;
}

// The kind search: the first error of `kind` anywhere in the chain.
const Error* find_kind(const Error& error, Kind kind);

// Adds a context message to a failed result and passes a value through.
template <class T>
Result<T> with_context(Result<T>&& result, std::string message) {
  if (!result) return std::unexpected<Error>(std::move(result).error().context(std::move(message)));
  return std::move(result);
}

}  // namespace tovik

// TRY(expr): the value of a Result, or return its error from the enclosing
// function. TRY_VOID(expr) for Status.
#define TRY(...)                                                                    \
  ({                                                                                \
    auto tovik_try_result_ = (__VA_ARGS__);                                         \
    if (!tovik_try_result_) [[unlikely]]                                            \
      return std::unexpected<::tovik::Error>(std::move(tovik_try_result_).error()); \
    std::move(tovik_try_result_).value();                                           \
  })
#define TRY_VOID(...)                                                               \
  do {                                                                              \
    auto tovik_try_result_ = (__VA_ARGS__);                                         \
    if (!tovik_try_result_) [[unlikely]]                                            \
      return std::unexpected<::tovik::Error>(std::move(tovik_try_result_).error()); \
  } while (false)
