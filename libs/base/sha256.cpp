/*
 * Hashes bytes with SHA-256 through one GnuTLS handle per object: the constructor opens it, update
 * feeds it, finish takes the digest and the destructor frees it. The one-shot calls run that same
 * sequence on a local object, and the text forms go through hex::encode.
 */
#include "base/sha256.hpp"

#include <gnutls/crypto.h>

#include <cstdlib>

#include "base/hex.hpp"

namespace tovik {
namespace {

gnutls_hash_hd_t handle(void* p) { return static_cast<gnutls_hash_hd_t>(p); }

gnutls_hash_hd_t make() {
  gnutls_hash_hd_t h = nullptr;
  // Fails only when the library cannot allocate or lacks SHA-256 entirely.
  if (gnutls_hash_init(&h, GNUTLS_DIG_SHA256) < 0) std::abort();
  return h;
}

}  // namespace

Sha256::Sha256() : state_(make()) {}

// The null pointer drops the digest of whatever was fed but not finished.
Sha256::~Sha256() { gnutls_hash_deinit(handle(state_), nullptr); }

void Sha256::update(std::span<const std::uint8_t> bytes) {
  // An empty span may have a null data(); skipping it leaves the digest unchanged, as no bytes are
  // added.
  if (!bytes.empty()) gnutls_hash(handle(state_), bytes.data(), bytes.size());
}

void Sha256::update(std::string_view bytes) {
  if (!bytes.empty()) gnutls_hash(handle(state_), bytes.data(), bytes.size());
}

Sha256::Digest Sha256::finish() {
  Digest d;
  gnutls_hash_output(handle(state_), d.data());  // also resets the state
  return d;
}

Sha256::Digest Sha256::of(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish();
}

std::string Sha256::hex_of(std::string_view bytes) { return to_hex(of(bytes)); }

std::string to_hex(const Sha256::Digest& digest) {
  return hex::encode(std::span<const std::uint8_t>(digest));
}

}  // namespace tovik
