#pragma once

// Signature checks for the update signers, through GnuTLS. Each answers only
// yes or no: a malformed key or signature is a signature that does not match.

#include <string_view>

namespace tovik_update::keys {

// Pure Ed25519 (RFC 8032) of `message` under a raw 32-byte public key; the
// signature must be 64 bytes.
bool ed25519_verifies(std::string_view public_key, std::string_view message, std::string_view signature);

// ECDSA on P-256 with SHA-256 of `message` under a 65-byte uncompressed point
// (04, X, Y); the signature is the DER SEQUENCE of r and s.
bool p256_verifies(std::string_view point, std::string_view message, std::string_view der_signature);

}  // namespace tovik_update::keys
