#pragma once

// Realm trust: which server certificates the launcher accepts on its QUIC
// connections to the realm server. The launcher folder holds up to three
// files (the legacy certificate, realm-ca.der, realm-deny.txt); read_trust
// folds them into one opaque byte string, the trust blob, which the launcher
// keeps and hands unchanged to every realm connection. The QUIC endpoint
// decodes the blob and builds a RealmVerifier from it; that verifier is the
// only certificate check on realm connections (no system trust at all).

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tovik_realm_trust {

// SHA-256 of a certificate's DER bytes.
inline constexpr std::size_t fingerprint_bytes = 32;
using Fingerprint = std::array<std::uint8_t, fingerprint_bytes>;

inline constexpr std::size_t max_trust_file_bytes = 65536;  // each trust file
// The trust files beside server.der.
inline constexpr std::string_view realm_ca_file = "realm-ca.der";
inline constexpr std::string_view realm_deny_file = "realm-deny.txt";
inline constexpr std::size_t max_cert_bytes = 65536;  // each certificate in a blob
inline constexpr std::size_t max_denied_fingerprints = 256;

class RealmVerifier;

struct Trust {
  std::vector<Fingerprint> denied;    // refused certificates, in the order read
  std::optional<std::string> legacy;  // DER of the legacy certificate
  std::optional<std::string> root;    // DER of the realm CA certificate

  // Reads either blob form. The plain form (anything not starting with
  // "TVKREALM", the empty blob included) is a legacy certificate alone.
  static tovik::Result<Trust> decode(std::string_view blob);
  // The plain form exactly when only a legacy certificate is present and it
  // does not begin with "TVKREALM".
  static std::string encode(const Trust& trust);
  // Builds the verifier; fails when a certificate cannot be a trust anchor.
  static tovik::Result<std::shared_ptr<const RealmVerifier>> verifier(const Trust& trust);
};

// The fingerprints of realm-deny.txt's bytes, read as read_trust reads
// them; fails on bytes that read_trust would refuse.
tovik::Result<std::vector<Fingerprint>> read_deny_list(std::string_view bytes);

// Reads `path` (the legacy certificate, normally <folder>/server.der) and,
// beside it, realm-ca.der and realm-deny.txt; each may be missing, each is
// capped at max_trust_file_bytes. Fails when neither certificate exists.
// Blocking.
tovik::Result<std::string> read_trust(std::filesystem::path path);

// The server-certificate check of realm connections. Immutable once built;
// shared by every connection of an endpoint.
class RealmVerifier {
 public:
  ~RealmVerifier();
  RealmVerifier(const RealmVerifier&) = delete;
  RealmVerifier& operator=(const RealmVerifier&) = delete;

  // Checks a presented chain (DER, end certificate first) for `server_name`
  // (an IP address text on realm connections) at the current time: a denied end
  // certificate fails at once; then the realm CA path with the name as given;
  // then the legacy certificate with "localhost" standing in for an IP name.
  // On failure the CA check's error wins over the legacy check's.
  tovik::Status verify(std::span<const std::string_view> chain, std::string_view server_name) const;

  // The type and its fields, for diagnostics.
  std::string debug() const;

 private:
  friend struct Trust;
  RealmVerifier() = default;

  void* root_ = nullptr;    // gnutls_x509_trust_list_t holding only the realm CA
  void* legacy_ = nullptr;  // gnutls_x509_trust_list_t holding only the legacy certificate
  std::vector<Fingerprint> denied_;
  std::string legacy_name_ = "localhost";
};

}  // namespace tovik_realm_trust
