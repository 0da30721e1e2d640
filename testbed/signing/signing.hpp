#pragma once

// The testbed's signing kit: makes signer keys at run time (none is ever kept
// in the repository), signs statements with them, builds WebAuthn-style
// passkey assertions, and writes the signed documents a portal serves.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace tovik::testbed::signing {

struct Ed25519Key {
  std::string seed;        // 32 private bytes
  std::string public_key;  // 32 bytes
};

// A P-256 passkey and where it signs.
struct PasskeyKey {
  std::string x;  // 32 bytes
  std::string y;  // 32 bytes
  std::string k;  // 32-byte private scalar
  std::string rp_id;
  std::string origin;

  // 04, X, Y.
  std::string point() const;
  // The 91-byte DER SubjectPublicKeyInfo of the point.
  std::string spki() const;
};

struct Signer {
  std::string id;
  std::variant<Ed25519Key, PasskeyKey> key;
};

tovik::Result<Ed25519Key> ed25519_key();
tovik::Result<Ed25519Key> ed25519_key_from_seed(std::string_view seed);
tovik::Result<PasskeyKey> passkey_key(std::string rp_id, std::string origin);

tovik::Result<Signer> ed25519_signer(std::string id);
tovik::Result<Signer> passkey_signer(std::string id, std::string rp_id, std::string origin);

// The raw 64-byte Ed25519 signature.
tovik::Result<std::string> sign(const Ed25519Key& key, std::string_view message);
// ECDSA P-256 with SHA-256, DER-encoded as WebAuthn delivers it.
tovik::Result<std::string> sign(const PasskeyKey& key, std::string_view message);

// The signer's JSON object as signers.json and key statements hold it.
std::string signer_json(const Signer& signer);
// A compact signers.json of the given signer objects.
std::string signers_file(const std::vector<std::string>& signer_objects);
std::string signers_file(const std::vector<Signer>& signers);

// WebAuthn pieces.
std::string authenticator_data(std::string_view rp_id, std::uint8_t flags = 0x05, std::uint32_t counter = 1);
// base64url without padding of SHA-256 of the statement.
std::string challenge_of(std::string_view statement);
// Client data JSON; `extra` is appended as further members (", ..." is added).
std::string client_data(std::string_view challenge, std::string_view origin,
                        std::string_view type = "webauthn.get",
                        std::string_view extra = R"("crossOrigin":false)");

// An assertion document's raw pieces; `assertion_json` encodes them.
struct Assertion {
  std::string signer;
  std::optional<std::string> authenticator_data;
  std::optional<std::string> client_data_json;
  std::string signature;
};
std::string assertion_json(const Assertion& assertion);

// The passkey's signature over authenticator data and SHA-256 of client data.
tovik::Result<std::string> passkey_signature(const PasskeyKey& key, std::string_view authenticator_data,
                                             std::string_view client_data_json);
// A correct assertion's pieces, for tests that change one of them.
tovik::Result<Assertion> assertion_parts(const Signer& signer, std::string_view statement);
// A correct assertion document by the signer over exactly these bytes.
tovik::Result<std::string> assertion(const Signer& signer, std::string_view statement);

struct ReleaseSpec {
  std::string platform = "pc";
  std::string release = "main";
  std::string build;
  std::string app = "pc-shell-1";
  std::string built_at = "2026-12-17T00:00:00Z";
  std::string pack_path;
  std::string pack_sha256;
  std::map<std::string, std::string> files;
};
std::string release_statement(const ReleaseSpec& spec);

std::string key_statement_add(std::string_view nonce, std::string_view signer_object);
std::string key_statement_remove(std::string_view nonce, std::string_view id);
std::string key_statement_cancel(std::string_view nonce, std::string_view cancels);
// A key statement's nonce (32 lower-case hexadecimal digits) numbered `n`, so
// that tests name many distinct changes without spelling each one.
std::string key_nonce(std::uint64_t n);

// A JSON string literal of `text`.
std::string json_string(std::string_view text);

}  // namespace tovik::testbed::signing
