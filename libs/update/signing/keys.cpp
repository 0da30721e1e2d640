/*
 * Checks Ed25519 and P-256 signatures with GnuTLS. The two public functions test sizes and form,
 * then pass the key's coordinates to verifies, which imports them into a fresh key object and
 * checks the message. A failed import counts as false, just like a signature that does not match.
 */
#include "update/signing/keys.hpp"

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>

namespace tovik_update::keys {
namespace {

// The result borrows the view's bytes, so they must outlive the GnuTLS call that reads them.
gnutls_datum_t datum(std::string_view bytes) {
  // GnuTLS takes non-const pointers but does not write through them here.
  return {reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
          static_cast<unsigned int>(bytes.size())};
}

struct PublicKey {
  gnutls_pubkey_t key = nullptr;
  PublicKey() {
    if (gnutls_pubkey_init(&key) < 0) key = nullptr;
  }
  ~PublicKey() {
    if (key != nullptr) gnutls_pubkey_deinit(key);
  }
  // A copy would release the same handle twice.
  PublicKey(const PublicKey&) = delete;
  PublicKey& operator=(const PublicKey&) = delete;
};

bool verifies(gnutls_ecc_curve_t curve, std::string_view x, std::string_view y,
              gnutls_sign_algorithm_t algorithm, std::string_view message, std::string_view signature) {
  PublicKey pub;
  if (pub.key == nullptr) return false;
  const gnutls_datum_t dx = datum(x);
  const gnutls_datum_t dy = datum(y);
  // An Ed25519 key is a single value, so its y arrives empty and is passed as null.
  if (gnutls_pubkey_import_ecc_raw(pub.key, curve, &dx, y.empty() ? nullptr : &dy) < 0) return false;
  const gnutls_datum_t data = datum(message);
  const gnutls_datum_t sig = datum(signature);
  return gnutls_pubkey_verify_data2(pub.key, algorithm, 0, &data, &sig) >= 0;
}

}  // namespace

bool ed25519_verifies(std::string_view public_key, std::string_view message, std::string_view signature) {
  if (public_key.size() != 32 || signature.size() != 64) return false;
  return verifies(GNUTLS_ECC_CURVE_ED25519, public_key, {}, GNUTLS_SIGN_EDDSA_ED25519, message, signature);
}

bool p256_verifies(std::string_view point, std::string_view message, std::string_view der_signature) {
  // The length test comes first because point[0] and the 32-byte cuts at 1 and 33 rely on all 65
  // bytes.
  if (point.size() != 65 || point[0] != '\x04' || der_signature.empty()) return false;
  return verifies(GNUTLS_ECC_CURVE_SECP256R1, point.substr(1, 32), point.substr(33, 32),
                  GNUTLS_SIGN_ECDSA_SHA256, message, der_signature);
}

}  // namespace tovik_update::keys
