#pragma once

// Certificates made at test time with GnuTLS's X.509 API, so no key or
// certificate is ever checked in. Every key is ECDSA P-256 and every
// certificate is signed with SHA-256.
//
// Typical use:
//   auto ca = make_ca().value();
//   auto leaf = make_leaf(ca, {"127.0.0.1", "::1"}).value();
//   auto expired = make_leaf(ca, {"127.0.0.1"}, Validity::expired()).value();
//   auto named = make_leaf(ca, {}, {}, {"portal.test"}).value();
//   auto legacy = make_self_signed({"127.0.0.1"}).value();
//   // A GnuTLS server loads leaf.pem (plus ca.pem for the chain) and leaf.key.pem
//   // with gnutls_certificate_set_x509_key_mem2; a client trusts ca.der or ca.pem.

#include <chrono>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace tovik::testbed {

// A private key in PKCS#8 form, unencrypted.
struct Key {
  std::string der;
  std::string pem;  // "-----BEGIN PRIVATE KEY-----"
};

// A certificate with the key it was made for.
struct Cert {
  std::string der;
  std::string pem;  // "-----BEGIN CERTIFICATE-----"
  Key key;
};

// Validity relative to the moment the certificate is made; a certificate
// whose not_after lies in the past is expired.
struct Validity {
  std::chrono::seconds not_before = std::chrono::hours(-1);
  std::chrono::seconds not_after = std::chrono::hours(24 * 30);

  // Valid for two days until a day ago.
  static Validity expired() { return {std::chrono::hours(-72), std::chrono::hours(-24)}; }
};

// A self-signed certification authority (basic constraints CA, may sign
// certificates), valid from an hour ago for ten years.
Result<Cert> make_ca(std::string common_name = "tovik test CA");

// A server certificate (not a CA; digital signature; extended key usage
// TLS server authentication; common name "tovik test server") signed by
// `ca`. Its subject alternative names are `ips` in text form ("127.0.0.1",
// "::1") and `dns`; a leaf may have both, either or none.
Result<Cert> make_leaf(const Cert& ca, const std::vector<std::string>& ips, Validity validity = {},
                       const std::vector<std::string>& dns = {});

// A server certificate like make_leaf's, signed by its own key.
Result<Cert> make_self_signed(const std::vector<std::string>& ips, Validity validity = {},
                              const std::vector<std::string>& dns = {});

// The realm's set of test certificates.
struct RealmCerts {
  Cert ca;
  Cert v4;             // leaf for 127.0.0.1, signed by ca
  Cert v6;             // leaf for ::1, signed by ca
  Cert wrong_address;  // leaf for 192.0.2.1 (documentation range), signed by ca
  Cert expired;        // leaf for 127.0.0.1 and ::1 that expired a day ago, signed by ca
  Cert legacy;         // self-signed leaf for 127.0.0.1 and ::1
};
Result<RealmCerts> make_realm_certs();

}  // namespace tovik::testbed
