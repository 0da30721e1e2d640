/*
 * Defines the messages that can open a stream as plain structs, whose json() records name the
 * members in written order. Request holds one of them in a variant, and serialize visits it to
 * write the tag and then the members. A new message needs a struct in the inner namespace and a
 * place in the variant.
 */
#pragma once

// The first message of every stream to the realm.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "json/record.hpp"

namespace tovik_protocol {

// The variants of Request, declared outside it so that they are complete
// where the union needs them.
namespace request {

struct AccountHello {
  std::uint16_t version = 0;
  std::string build;
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::variant_record("Request::AccountHello", required("version", &AccountHello::version),
                                      required("build", &AccountHello::build));
  }
};
struct RealtimeHello {
  std::uint16_t version = 0;
  std::string world_digest;
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::variant_record("Request::RealtimeHello", required("version", &RealtimeHello::version),
                                      required("world_digest", &RealtimeHello::world_digest));
  }
};
struct Hello {
  std::uint16_t version = 0;
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::variant_record("Request::Hello", required("version", &Hello::version));
  }
};
// Its members are required, so a zero x or z is written out and not dropped.
struct Move {
  std::uint64_t sequence = 0;
  std::int8_t x = 0;
  std::int8_t z = 0;
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::variant_record("Request::Move", required("sequence", &Move::sequence),
                                      required("x", &Move::x), required("z", &Move::z));
  }
};
struct Ping {
  std::uint64_t nonce = 0;
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::variant_record("Request::Ping", required("nonce", &Ping::nonce));
  }
};

}  // namespace request

struct Request {
  using AccountHello = request::AccountHello;
  using RealtimeHello = request::RealtimeHello;
  using Hello = request::Hello;
  using Move = request::Move;
  using Ping = request::Ping;

  // A default-constructed Request holds the first alternative, an AccountHello with version 0 and
  // an empty build, so the caller has to assign the message it means to send.
  std::variant<AccountHello, RealtimeHello, Hello, Move, Ping> message;
};

// Appends {"type":"{variant}", members...}.
void serialize(std::string& out, const Request& request);

}  // namespace tovik_protocol
