/*
 * Makes Ed25519 and P-256 keys with GnuTLS, signs with them, and writes the JSON documents that
 * carry keys, statements and signatures. Keys are kept as raw byte strings, and each signature
 * loads them into a fresh GnuTLS handle, so no state is shared between calls. An Ed25519 signer
 * signs the statement itself. A passkey signer signs authenticator data plus a hash of client
 * data, and the statement is bound in through the challenge inside that client data.
 */
#include "testbed/signing/signing.hpp"

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>

#include <fmt/format.h>

#include "base/gnutls_error.hpp"
#include "base/sha256.hpp"
#include "json/write.hpp"
#include "update/signing/base64.hpp"

namespace tovik::testbed::signing {
namespace {

using tovik::Error;
using tovik::Result;

// Points into the caller's bytes without copying, so they must outlive the datum. The const_cast
// is there because gnutls_datum_t has no const form; use the result for input only.
gnutls_datum_t datum(std::string_view bytes) {
  return {reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
          static_cast<unsigned int>(bytes.size())};
}

// Takes over a datum that GnuTLS allocated.
std::string take(gnutls_datum_t& d) {
  // Copies before the free, since the datum's memory is GnuTLS's own allocation.
  std::string out(reinterpret_cast<const char*>(d.data), d.size);
  gnutls_free(d.data);
  d.data = nullptr;
  return out;
}

// A big-endian integer as exactly `width` bytes.
std::string fixed(std::string bytes, std::size_t width) {
  while (bytes.size() > width && bytes.front() == '\0') bytes.erase(0, 1);
  // For width 32, a 31-byte value gets one zero byte in front. A value too long without leading
  // zeros stays too long, as the loop strips nothing else.
  if (bytes.size() < width) bytes.insert(0, width - bytes.size(), '\0');
  return bytes;
}

// Owns one GnuTLS key handle. A constructor cannot return an error, so a failed init leaves key
// null, and users must check that first.
struct PrivateKey {
  gnutls_privkey_t key = nullptr;
  PrivateKey() {
    if (gnutls_privkey_init(&key) < 0) key = nullptr;
  }
  ~PrivateKey() {
    if (key != nullptr) gnutls_privkey_deinit(key);
  }
  // A copy would release the same handle twice.
  PrivateKey(const PrivateKey&) = delete;
  PrivateKey& operator=(const PrivateKey&) = delete;
};

// Key parts as generate exports them and sign_with imports them. y is empty for Ed25519, which has
// no second coordinate.
struct Raw {
  std::string x, y, k;
};

Result<Raw> generate(gnutls_pk_algorithm_t algorithm, gnutls_ecc_curve_t curve) {
  PrivateKey pk;
  if (pk.key == nullptr) return tovik::fail("cannot make a private key");
  // The curve travels in the bits argument, which GNUTLS_CURVE_TO_BITS encodes.
  if (int rc = gnutls_privkey_generate(pk.key, algorithm, GNUTLS_CURVE_TO_BITS(curve), 0); rc < 0)
    return tovik::fail(gnutls_error(rc, "cannot generate a key"));
  gnutls_ecc_curve_t got{};
  gnutls_datum_t x{}, y{}, k{};
  const bool edwards = curve == GNUTLS_ECC_CURVE_ED25519;
  // The flag keeps GnuTLS from putting a zero byte before integers whose top bit is set.
  if (int rc = gnutls_privkey_export_ecc_raw2(pk.key, &got, &x, edwards ? nullptr : &y, &k,
                                              GNUTLS_EXPORT_FLAG_NO_LZ);
      rc < 0)
    return tovik::fail(gnutls_error(rc, "cannot export a key"));
  Raw raw{take(x), edwards ? std::string() : take(y), take(k)};
  // The P-256 values are integers and may come out shorter than 32 bytes. Ed25519 values are plain
  // byte strings, so padding them would only hide a wrong size from ed25519_key.
  if (!edwards) {
    raw.x = fixed(std::move(raw.x), 32);
    raw.y = fixed(std::move(raw.y), 32);
    raw.k = fixed(std::move(raw.k), 32);
  }
  return raw;
}

// The signature comes back as GnuTLS encodes it: 64 raw bytes for Ed25519, a DER structure of
// varying length for ECDSA.
Result<std::string> sign_with(gnutls_ecc_curve_t curve, const Raw& raw, gnutls_sign_algorithm_t algorithm,
                              std::string_view message) {
  PrivateKey pk;
  if (pk.key == nullptr) return tovik::fail("cannot make a private key");
  const gnutls_datum_t x = datum(raw.x), y = datum(raw.y), k = datum(raw.k);
  // An empty y marks an Ed25519 key, for which GnuTLS takes a null pointer.
  if (int rc = gnutls_privkey_import_ecc_raw(pk.key, curve, &x, raw.y.empty() ? nullptr : &y, &k); rc < 0)
    return tovik::fail(gnutls_error(rc, "cannot load a key"));
  const gnutls_datum_t data = datum(message);
  gnutls_datum_t signature{};
  if (int rc = gnutls_privkey_sign_data2(pk.key, algorithm, 0, &data, &signature); rc < 0)
    return tovik::fail(gnutls_error(rc, "cannot sign"));
  return take(signature);
}

// Brings its own leading comma, so an absent value leaves no trace in the object. A value that is
// present but empty still writes the member.
std::string optional_member(std::string_view name, const std::optional<std::string>& value) {
  if (!value) return {};
  return fmt::format(",{}:{}", json_string(name), json_string(tovik_update::base64::encode_url(*value)));
}

}  // namespace

// Uncompressed form: the marker byte, then both coordinates, 1 + 32 + 32 = 65 bytes for a
// generated key.
std::string PasskeyKey::point() const { return "\x04" + x + y; }

std::string PasskeyKey::spki() const {
  // This header is fixed and fits only a 65-byte point, so x and y must be 32 bytes each; the
  // result is then 26 + 65 = 91 bytes.
  static constexpr unsigned char header[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                             0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                             0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
  return std::string(reinterpret_cast<const char*>(header), sizeof header) + point();
}

Result<Ed25519Key> ed25519_key() {
  Raw raw = TRY(generate(GNUTLS_PK_EDDSA_ED25519, GNUTLS_ECC_CURVE_ED25519));
  // generate does not adjust Ed25519 values to a width, so their size is checked here.
  if (raw.x.size() != 32 || raw.k.size() != 32)
    return tovik::fail("an Ed25519 key came out of the wrong size");
  return Ed25519Key{std::move(raw.k), std::move(raw.x)};
}

Result<Ed25519Key> ed25519_key_from_seed(std::string_view seed) {
  // The 16-byte prefix below is fixed for this length, making a document of 48 bytes.
  if (seed.size() != 32) return tovik::fail("an Ed25519 seed is 32 bytes");
  PrivateKey pk;
  if (pk.key == nullptr) return tovik::fail("cannot make a private key");
  // The raw import wants the public half too; a PKCS #8 document of the seed
  // alone makes GnuTLS derive it.
  const std::string pkcs8 =
      std::string("\x30\x2e\x02\x01\x00\x30\x05\x06\x03\x2b\x65\x70\x04\x22\x04\x20", 16) + std::string(seed);
  const gnutls_datum_t der = datum(pkcs8);
  if (int rc = gnutls_privkey_import_x509_raw(pk.key, &der, GNUTLS_X509_FMT_DER, nullptr, 0); rc < 0)
    return tovik::fail(gnutls_error(rc, "cannot load an Ed25519 seed"));
  gnutls_ecc_curve_t curve{};
  gnutls_datum_t x{};
  // Asks for the public half only; the seed is already at hand.
  if (int rc = gnutls_privkey_export_ecc_raw2(pk.key, &curve, &x, nullptr, nullptr, 0); rc < 0)
    return tovik::fail(gnutls_error(rc, "cannot export a key"));
  return Ed25519Key{std::string(seed), take(x)};
}

// The coordinates and private value are already 32 bytes wide from generate. rp_id and origin take
// no part in making the key; assertion_parts reads them later.
Result<PasskeyKey> passkey_key(std::string rp_id, std::string origin) {
  Raw raw = TRY(generate(GNUTLS_PK_ECDSA, GNUTLS_ECC_CURVE_SECP256R1));
  return PasskeyKey{std::move(raw.x), std::move(raw.y), std::move(raw.k), std::move(rp_id),
                    std::move(origin)};
}

Result<Signer> ed25519_signer(std::string id) { return Signer{std::move(id), TRY(ed25519_key())}; }

Result<Signer> passkey_signer(std::string id, std::string rp_id, std::string origin) {
  return Signer{std::move(id), TRY(passkey_key(std::move(rp_id), std::move(origin)))};
}

Result<std::string> sign(const Ed25519Key& key, std::string_view message) {
  return sign_with(GNUTLS_ECC_CURVE_ED25519, Raw{key.public_key, {}, key.seed}, GNUTLS_SIGN_EDDSA_ED25519,
                   message);
}

// GnuTLS hashes the message with SHA-256 itself, so callers pass the message and not a digest.
Result<std::string> sign(const PasskeyKey& key, std::string_view message) {
  return sign_with(GNUTLS_ECC_CURVE_SECP256R1, Raw{key.x, key.y, key.k}, GNUTLS_SIGN_ECDSA_SHA256, message);
}

// The result includes the quotes: the JSON templates here put none around these values.
std::string json_string(std::string_view text) {
  std::string out;
  tovik_json::write_string(out, text);
  return out;
}

// Ed25519 keys are written as the raw public key, passkeys as the longer spki form. Both use plain
// base64, whereas assertions use the URL alphabet.
std::string signer_json(const Signer& signer) {
  if (const auto* ed = std::get_if<Ed25519Key>(&signer.key)) {
    return fmt::format(R"({{"id":{},"kind":"ed25519","public_key":{}}})", json_string(signer.id),
                       json_string(tovik_update::base64::encode(ed->public_key)));
  }
  const auto& pk = std::get<PasskeyKey>(signer.key);
  return fmt::format(R"({{"id":{},"kind":"passkey-p256","public_key":{},"rp_id":{},"origin":{}}})",
                     json_string(signer.id), json_string(tovik_update::base64::encode(pk.spki())),
                     json_string(pk.rp_id), json_string(pk.origin));
}

// Objects are joined as they stand, without escaping or checking, so each must already be JSON
// text. An empty list gives "signers":[].
std::string signers_file(const std::vector<std::string>& signer_objects) {
  return fmt::format(R"({{"version":1,"signers":[{}]}})", fmt::join(signer_objects, ","));
}

std::string signers_file(const std::vector<Signer>& signers) {
  std::vector<std::string> objects;
  for (const Signer& s : signers) objects.push_back(signer_json(s));
  return signers_file(objects);
}

// The layout is 32 bytes of hash, 1 of flags and 4 of counter, 37 in all.
std::string authenticator_data(std::string_view rp_id, std::uint8_t flags, std::uint32_t counter) {
  const tovik::Sha256::Digest rp_hash = tovik::Sha256::of(rp_id);
  std::string out(reinterpret_cast<const char*>(rp_hash.data()), rp_hash.size());
  out += static_cast<char>(flags);
  // Most significant byte first: a counter of 258 becomes 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(counter >> shift & 0xff);
  return out;
}

// Encodes the 32 raw digest bytes, not their hex text.
std::string challenge_of(std::string_view statement) {
  const tovik::Sha256::Digest digest = tovik::Sha256::of(statement);
  return tovik_update::base64::encode_url(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// extra is raw JSON members without a leading comma, such as "a":true, and is inserted unescaped;
// the comma is added only when it is not empty.
std::string client_data(std::string_view challenge, std::string_view origin, std::string_view type,
                        std::string_view extra) {
  return fmt::format(R"({{"type":{},"challenge":{},"origin":{}{}{}}})", json_string(type),
                     json_string(challenge), json_string(origin), extra.empty() ? "" : ",", extra);
}

std::string assertion_json(const Assertion& a) {
  return fmt::format(R"({{"signer":{}{}{},"signature":{}}})", json_string(a.signer),
                     optional_member("authenticator_data", a.authenticator_data),
                     optional_member("client_data_json", a.client_data_json),
                     json_string(tovik_update::base64::encode_url(a.signature)));
}

// The signed message is the authenticator data followed by the SHA-256 of the client data, 37 + 32
// = 69 bytes with authenticator_data's output. Both arguments must be the exact bytes that the
// assertion carries, since rewriting the JSON changes its hash.
Result<std::string> passkey_signature(const PasskeyKey& key, std::string_view authenticator_data,
                                      std::string_view client_data_json) {
  const tovik::Sha256::Digest client_hash = tovik::Sha256::of(client_data_json);
  std::string message(authenticator_data);
  message.append(reinterpret_cast<const char*>(client_hash.data()), client_hash.size());
  return sign(key, message);
}

Result<Assertion> assertion_parts(const Signer& signer, std::string_view statement) {
  if (const auto* ed = std::get_if<Ed25519Key>(&signer.key)) {
    return Assertion{signer.id, std::nullopt, std::nullopt, TRY(sign(*ed, statement))};
  }
  const auto& pk = std::get<PasskeyKey>(signer.key);
  std::string auth = authenticator_data(pk.rp_id);
  std::string client = client_data(challenge_of(statement), pk.origin);
  std::string signature = TRY(passkey_signature(pk, auth, client));
  // auth and client are moved only now, after the signature over them has been made.
  return Assertion{signer.id, std::move(auth), std::move(client), std::move(signature)};
}

Result<std::string> assertion(const Signer& signer, std::string_view statement) {
  return assertion_json(TRY(assertion_parts(signer, statement)));
}

// The files appear in the order spec.files iterates them. Signatures cover this exact text, so a
// change of spacing or member order needs a new assertion.
std::string release_statement(const ReleaseSpec& spec) {
  std::vector<std::string> files;
  for (const auto& [name, sha] : spec.files)
    files.push_back(fmt::format("{}:{}", json_string(name), json_string(sha)));
  return fmt::format(
      R"({{"kind":"release","version":1,"platform":{},"release":{},"build":{},"app":{},"built_at":{},)"
      R"("pack":{{"path":{},"sha256":{}}},"files":{{{}}}}})",
      json_string(spec.platform), json_string(spec.release), json_string(spec.build), json_string(spec.app),
      json_string(spec.built_at), json_string(spec.pack_path), json_string(spec.pack_sha256),
      fmt::join(files, ","));
}

// signer_object goes in as raw JSON, such as signer_json returns; only the nonce is quoted here.
std::string key_statement_add(std::string_view nonce, std::string_view signer_object) {
  return fmt::format(R"({{"kind":"key","version":1,"action":"add","nonce":{},"signer":{}}})",
                     json_string(nonce), signer_object);
}

std::string key_statement_remove(std::string_view nonce, std::string_view id) {
  return fmt::format(R"({{"kind":"key","version":1,"action":"remove","nonce":{},"id":{}}})",
                     json_string(nonce), json_string(id));
}

std::string key_statement_cancel(std::string_view nonce, std::string_view cancels) {
  return fmt::format(R"({{"kind":"key","version":1,"action":"cancel","nonce":{},"cancels":{}}})",
                     json_string(nonce), json_string(cancels));
}

// Zero-padded to 32 lowercase hex digits: 255 gives thirty zeros and then "ff". The same number
// gives the same nonce, so distinct statements need distinct numbers to differ in it.
std::string key_nonce(std::uint64_t n) { return fmt::format("{:032x}", n); }

}  // namespace tovik::testbed::signing
