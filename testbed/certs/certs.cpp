#include "testbed/certs/certs.hpp"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <array>
#include <ctime>
#include <memory>

#include "base/gnutls_error.hpp"
#include "platform/random.hpp"
#include "platform/socket.hpp"

namespace tovik::testbed {
namespace {

using namespace std::chrono_literals;

struct CrtFree {
  void operator()(gnutls_x509_crt_int* c) const { gnutls_x509_crt_deinit(c); }
};
struct KeyFree {
  void operator()(gnutls_x509_privkey_int* k) const { gnutls_x509_privkey_deinit(k); }
};
using Crt = std::unique_ptr<gnutls_x509_crt_int, CrtFree>;
using PrivKey = std::unique_ptr<gnutls_x509_privkey_int, KeyFree>;

#define GNUTLS_TRY(call, what)                         \
  do {                                                 \
    const int rc_ = (call);                            \
    if (rc_ < 0) return fail(gnutls_error(rc_, what)); \
  } while (false)

Result<PrivKey> new_key() {
  gnutls_x509_privkey_t raw = nullptr;
  GNUTLS_TRY(gnutls_x509_privkey_init(&raw), "cannot make a key");
  PrivKey key(raw);
  GNUTLS_TRY(gnutls_x509_privkey_generate(key.get(), GNUTLS_PK_ECDSA,
                                          GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0),
             "cannot generate an ECDSA P-256 key");
  return key;
}

Result<std::string> export_key(gnutls_x509_privkey_t key, gnutls_x509_crt_fmt_t format) {
  gnutls_datum_t out{};
  GNUTLS_TRY(gnutls_x509_privkey_export2_pkcs8(key, format, nullptr, GNUTLS_PKCS_PLAIN, &out),
             "cannot export a key");
  std::string bytes(reinterpret_cast<const char*>(out.data), out.size);
  gnutls_free(out.data);
  return bytes;
}

Result<std::string> export_crt(gnutls_x509_crt_t crt, gnutls_x509_crt_fmt_t format) {
  gnutls_datum_t out{};
  GNUTLS_TRY(gnutls_x509_crt_export2(crt, format, &out), "cannot export a certificate");
  std::string bytes(reinterpret_cast<const char*>(out.data), out.size);
  gnutls_free(out.data);
  return bytes;
}

Result<Crt> import_crt(const std::string& der) {
  gnutls_x509_crt_t raw = nullptr;
  GNUTLS_TRY(gnutls_x509_crt_init(&raw), "cannot make a certificate");
  Crt crt(raw);
  const gnutls_datum_t data{reinterpret_cast<unsigned char*>(const_cast<char*>(der.data())),
                            static_cast<unsigned>(der.size())};
  GNUTLS_TRY(gnutls_x509_crt_import(crt.get(), &data, GNUTLS_X509_FMT_DER), "cannot read a certificate");
  return crt;
}

Result<PrivKey> import_key(const std::string& der) {
  gnutls_x509_privkey_t raw = nullptr;
  GNUTLS_TRY(gnutls_x509_privkey_init(&raw), "cannot make a key");
  PrivKey key(raw);
  const gnutls_datum_t data{reinterpret_cast<unsigned char*>(const_cast<char*>(der.data())),
                            static_cast<unsigned>(der.size())};
  GNUTLS_TRY(
      gnutls_x509_privkey_import_pkcs8(key.get(), &data, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN),
      "cannot read a key");
  return key;
}

// The common part of every certificate: version, random serial, subject,
// validity, public key and its key id.
Result<Crt> new_crt(gnutls_x509_privkey_t key, const std::string& common_name,
                    std::chrono::seconds not_before, std::chrono::seconds not_after) {
  gnutls_x509_crt_t raw = nullptr;
  GNUTLS_TRY(gnutls_x509_crt_init(&raw), "cannot make a certificate");
  Crt crt(raw);
  GNUTLS_TRY(gnutls_x509_crt_set_version(crt.get(), 3), "cannot set the version");
  std::array<unsigned char, 16> serial{};
  TRY_VOID(with_context(platform::random_bytes(serial), "no randomness for a serial"));
  serial[0] &= 0x7f;  // a positive INTEGER
  serial[0] |= 0x01;  // without a leading zero byte
  GNUTLS_TRY(gnutls_x509_crt_set_serial(crt.get(), serial.data(), serial.size()), "cannot set the serial");
  GNUTLS_TRY(gnutls_x509_crt_set_dn_by_oid(crt.get(), GNUTLS_OID_X520_COMMON_NAME, 0, common_name.data(),
                                           static_cast<unsigned>(common_name.size())),
             "cannot set the subject");
  const std::time_t now = std::time(nullptr);
  GNUTLS_TRY(gnutls_x509_crt_set_activation_time(crt.get(), now + not_before.count()),
             "cannot set the start of validity");
  GNUTLS_TRY(gnutls_x509_crt_set_expiration_time(crt.get(), now + not_after.count()),
             "cannot set the end of validity");
  GNUTLS_TRY(gnutls_x509_crt_set_key(crt.get(), key), "cannot set the public key");
  std::array<unsigned char, 64> id{};
  std::size_t id_size = id.size();
  GNUTLS_TRY(gnutls_x509_crt_get_key_id(crt.get(), 0, id.data(), &id_size), "cannot compute the key id");
  GNUTLS_TRY(gnutls_x509_crt_set_subject_key_id(crt.get(), id.data(), id_size), "cannot set the key id");
  return crt;
}

Status set_server_names(gnutls_x509_crt_t crt, const std::vector<std::string>& ips,
                        const std::vector<std::string>& dns) {
  for (const std::string& ip : ips) {
    const std::optional<platform::SocketAddress> address = platform::SocketAddress::of_ip(ip, 0);
    if (!address) return fail("{} is not an IP address", ip);
    const std::span<const std::uint8_t> raw = address->ip_bytes();
    GNUTLS_TRY(gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_IPADDRESS, raw.data(),
                                                    static_cast<unsigned>(raw.size()), GNUTLS_FSAN_APPEND),
               "cannot add an IP address");
  }
  for (const std::string& name : dns) {
    GNUTLS_TRY(gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, name.data(),
                                                    static_cast<unsigned>(name.size()), GNUTLS_FSAN_APPEND),
               "cannot add a DNS name");
  }
  GNUTLS_TRY(gnutls_x509_crt_set_basic_constraints(crt, 0, -1), "cannot set the basic constraints");
  GNUTLS_TRY(gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_DIGITAL_SIGNATURE), "cannot set the key usage");
  GNUTLS_TRY(gnutls_x509_crt_set_key_purpose_oid(crt, GNUTLS_KP_TLS_WWW_SERVER, 0),
             "cannot set the key purpose");
  return {};
}

Result<Cert> finish(gnutls_x509_crt_t crt, gnutls_x509_crt_t issuer, gnutls_x509_privkey_t issuer_key,
                    gnutls_x509_privkey_t key) {
  GNUTLS_TRY(gnutls_x509_crt_sign2(crt, issuer, issuer_key, GNUTLS_DIG_SHA256, 0),
             "cannot sign a certificate");
  Cert cert;
  cert.der = TRY(export_crt(crt, GNUTLS_X509_FMT_DER));
  cert.pem = TRY(export_crt(crt, GNUTLS_X509_FMT_PEM));
  cert.key.der = TRY(export_key(key, GNUTLS_X509_FMT_DER));
  cert.key.pem = TRY(export_key(key, GNUTLS_X509_FMT_PEM));
  return cert;
}

}  // namespace

Result<Cert> make_ca(std::string common_name) {
  PrivKey key = TRY(new_key());
  Crt crt = TRY(new_crt(key.get(), common_name, -1h, std::chrono::hours(24 * 3650)));
  GNUTLS_TRY(gnutls_x509_crt_set_basic_constraints(crt.get(), 1, -1), "cannot set the basic constraints");
  GNUTLS_TRY(gnutls_x509_crt_set_key_usage(
                 crt.get(), GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN | GNUTLS_KEY_DIGITAL_SIGNATURE),
             "cannot set the key usage");
  return finish(crt.get(), crt.get(), key.get(), key.get());
}

constexpr std::string_view leaf_name = "tovik test server";

Result<Cert> make_leaf(const Cert& ca, const std::vector<std::string>& ips, Validity validity,
                       const std::vector<std::string>& dns) {
  Crt issuer = TRY(import_crt(ca.der));
  PrivKey issuer_key = TRY(import_key(ca.key.der));
  PrivKey key = TRY(new_key());
  Crt crt = TRY(new_crt(key.get(), std::string(leaf_name), validity.not_before, validity.not_after));
  TRY_VOID(set_server_names(crt.get(), ips, dns));
  std::array<unsigned char, 64> id{};
  std::size_t id_size = id.size();
  GNUTLS_TRY(gnutls_x509_crt_get_subject_key_id(issuer.get(), id.data(), &id_size, nullptr),
             "cannot read the authority's key id");
  GNUTLS_TRY(gnutls_x509_crt_set_authority_key_id(crt.get(), id.data(), id_size),
             "cannot set the authority key id");
  return finish(crt.get(), issuer.get(), issuer_key.get(), key.get());
}

Result<Cert> make_self_signed(const std::vector<std::string>& ips, Validity validity,
                              const std::vector<std::string>& dns) {
  PrivKey key = TRY(new_key());
  Crt crt = TRY(new_crt(key.get(), std::string(leaf_name), validity.not_before, validity.not_after));
  TRY_VOID(set_server_names(crt.get(), ips, dns));
  return finish(crt.get(), crt.get(), key.get(), key.get());
}

Result<RealmCerts> make_realm_certs() {
  RealmCerts set;
  set.ca = TRY(make_ca("tovik test realm CA"));
  set.v4 = TRY(make_leaf(set.ca, {"127.0.0.1"}));
  set.v6 = TRY(make_leaf(set.ca, {"::1"}));
  set.wrong_address = TRY(make_leaf(set.ca, {"192.0.2.1"}));
  set.expired = TRY(make_leaf(set.ca, {"127.0.0.1", "::1"}, Validity::expired()));
  set.legacy = TRY(make_self_signed({"127.0.0.1", "::1"}));
  return set;
}

}  // namespace tovik::testbed
