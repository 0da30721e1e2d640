#pragma once

// Signed statements: a release statement pins a build's manifest, a key
// statement changes the signer set. Each comes with an assertion naming the
// signer and carrying a signature over the statement's bytes exactly as
// served: a plain Ed25519 signature, or a WebAuthn passkey assertion whose
// challenge is the statement's SHA-256.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "update/signing/signers.hpp"

namespace tovik_update::signing {

inline constexpr std::size_t release_statement_limit = 16384;
inline constexpr std::size_t key_statement_limit = 4096;
inline constexpr std::size_t assertion_limit = 4096;
inline constexpr std::size_t max_release_files = 16;

struct PackHash {
  std::string path;    // "/" and a plain path
  std::string sha256;  // 64 lower-case hexadecimal digits
  bool operator==(const PackHash&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("PackHash", required("path", &PackHash::path),
                              required("sha256", &PackHash::sha256));
  }
};

struct ReleaseStatement {
  std::string kind;
  std::uint64_t version = 0;
  std::string platform;
  std::string release;
  std::string build;
  std::string app;
  std::string built_at;
  PackHash pack;
  std::map<std::string, std::string> files;  // name to SHA-256, by name

  static tovik::Result<ReleaseStatement> parse(std::string_view bytes);
  bool operator==(const ReleaseStatement&) const = default;
};

struct KeyStatement {
  std::string nonce;  // 32 lower-case hexadecimal digits
  KeyAction action;

  static tovik::Result<KeyStatement> parse(std::string_view bytes);
  bool operator==(const KeyStatement&) const = default;
};

struct SignedKeyStatement {
  KeyStatement statement;
  std::string signer;
  std::string statement_bytes;  // exactly as fetched, to verify again later
  std::string assertion_bytes;

  // Checks the assertion first, then reads the statement.
  static tovik::Result<SignedKeyStatement> verified(const SignerSet& set, std::string statement,
                                                    std::string assertion);
};

// The id of the signer whose signature over exactly `statement` the assertion
// carries. The statement itself is not read.
tovik::Result<std::string> verify(const SignerSet& set, std::string_view statement,
                                  std::string_view assertion);

// An assertion member in base64url without padding, decoded, at most `limit`
// bytes; `name` is how messages call the member.
tovik::Result<std::string> decode_url(std::string_view text, std::size_t limit, std::string_view name);

// Exactly 32 characters of 0-9 and a-f.
bool lower_hex(std::string_view text);

}  // namespace tovik_update::signing
