#include "testbed/certs/certs.hpp"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace tovik::testbed {
namespace {

using namespace std::chrono_literals;

struct Crt {
  gnutls_x509_crt_t crt = nullptr;
  explicit Crt(const std::string& bytes, gnutls_x509_crt_fmt_t format = GNUTLS_X509_FMT_DER) {
    gnutls_x509_crt_init(&crt);
    const gnutls_datum_t d{reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                           static_cast<unsigned>(bytes.size())};
    EXPECT_EQ(gnutls_x509_crt_import(crt, &d, format), 0);
  }
  ~Crt() { gnutls_x509_crt_deinit(crt); }
};

// The verification status of `leaf` against the single trusted `anchor`.
unsigned verify(const Cert& leaf, const Cert& anchor) {
  Crt l(leaf.der), a(anchor.der);
  unsigned status = 0;
  EXPECT_EQ(gnutls_x509_crt_list_verify(&l.crt, 1, &a.crt, 1, nullptr, 0, 0, &status), 0);
  return status;
}

bool has_ip(const Cert& cert, const char* ip) {
  std::array<unsigned char, 16> raw{};
  unsigned size = 4;
  if (inet_pton(AF_INET, ip, raw.data()) != 1) {
    EXPECT_EQ(inet_pton(AF_INET6, ip, raw.data()), 1);
    size = 16;
  }
  Crt c(cert.der);
  return gnutls_x509_crt_check_ip(c.crt, raw.data(), size, 0) != 0;
}

TEST(Certs, LeafVerifiesAgainstItsCaOnly) {
  auto ca = make_ca().value();
  auto other = make_ca("other CA").value();
  auto leaf = make_leaf(ca, {"127.0.0.1", "::1"}).value();
  EXPECT_EQ(verify(leaf, ca), 0u);
  EXPECT_NE(verify(leaf, other) & GNUTLS_CERT_INVALID, 0u);
  EXPECT_NE(verify(leaf, other) & GNUTLS_CERT_SIGNER_NOT_FOUND, 0u);
}

TEST(Certs, ExpiredLeafFailsAsExpired) {
  auto ca = make_ca().value();
  auto leaf = make_leaf(ca, {"127.0.0.1"}, Validity{-48h, -24h}).value();
  const unsigned status = verify(leaf, ca);
  EXPECT_NE(status & GNUTLS_CERT_INVALID, 0u);
  EXPECT_NE(status & GNUTLS_CERT_EXPIRED, 0u);
}

TEST(Certs, SubjectAlternativeNames) {
  auto ca = make_ca().value();
  auto leaf = make_leaf(ca, {"127.0.0.1", "::1"}, {}, {"portal.test"}).value();
  EXPECT_TRUE(has_ip(leaf, "127.0.0.1"));
  EXPECT_TRUE(has_ip(leaf, "::1"));
  EXPECT_FALSE(has_ip(leaf, "127.0.0.2"));
  Crt c(leaf.der);
  EXPECT_NE(gnutls_x509_crt_check_hostname(c.crt, "portal.test"), 0u);
  EXPECT_EQ(gnutls_x509_crt_check_hostname(c.crt, "other.test"), 0u);
  EXPECT_FALSE(make_leaf(ca, {"not an address"}));
}

TEST(Certs, LeafIsAServerCertificateAndNoCa) {
  auto ca = make_ca().value();
  auto leaf = make_leaf(ca, {"127.0.0.1"}).value();
  Crt l(leaf.der), a(ca.der);
  unsigned critical = 0;
  EXPECT_EQ(gnutls_x509_crt_get_ca_status(l.crt, &critical), 0);
  EXPECT_EQ(gnutls_x509_crt_get_ca_status(a.crt, &critical), 1);
  EXPECT_NE(gnutls_x509_crt_check_key_purpose(l.crt, GNUTLS_KP_TLS_WWW_SERVER, 0), 0u);
  unsigned usage = 0;
  ASSERT_GE(gnutls_x509_crt_get_key_usage(l.crt, &usage, &critical), 0);
  EXPECT_NE(usage & GNUTLS_KEY_DIGITAL_SIGNATURE, 0u);
}

TEST(Certs, SelfSignedLeafVerifiesOnlyAgainstItself) {
  auto legacy = make_self_signed({"127.0.0.1"}).value();
  auto ca = make_ca().value();
  EXPECT_EQ(verify(legacy, legacy), 0u);
  EXPECT_NE(verify(legacy, ca), 0u);
  EXPECT_TRUE(has_ip(legacy, "127.0.0.1"));
}

TEST(Certs, PemFormsLoadIntoATlsServerCredential) {
  auto ca = make_ca().value();
  auto leaf = make_leaf(ca, {"127.0.0.1"}).value();
  EXPECT_TRUE(leaf.pem.starts_with("-----BEGIN CERTIFICATE-----"));
  EXPECT_TRUE(leaf.key.pem.starts_with("-----BEGIN PRIVATE KEY-----"));
  Crt from_pem(leaf.pem, GNUTLS_X509_FMT_PEM);
  gnutls_certificate_credentials_t creds = nullptr;
  ASSERT_EQ(gnutls_certificate_allocate_credentials(&creds), 0);
  const std::string chain = leaf.pem + ca.pem;
  const gnutls_datum_t c{reinterpret_cast<unsigned char*>(const_cast<char*>(chain.data())),
                         static_cast<unsigned>(chain.size())};
  const gnutls_datum_t k{reinterpret_cast<unsigned char*>(const_cast<char*>(leaf.key.pem.data())),
                         static_cast<unsigned>(leaf.key.pem.size())};
  EXPECT_GE(gnutls_certificate_set_x509_key_mem2(creds, &c, &k, GNUTLS_X509_FMT_PEM, nullptr, 0), 0);
  // A key that does not belong to the certificate is refused.
  const gnutls_datum_t wrong{reinterpret_cast<unsigned char*>(const_cast<char*>(ca.key.pem.data())),
                             static_cast<unsigned>(ca.key.pem.size())};
  EXPECT_LT(gnutls_certificate_set_x509_key_mem2(creds, &c, &wrong, GNUTLS_X509_FMT_PEM, nullptr, 0), 0);
  gnutls_certificate_free_credentials(creds);
}

TEST(Certs, RealmSet) {
  auto set = make_realm_certs().value();
  EXPECT_EQ(verify(set.v4, set.ca), 0u);
  EXPECT_EQ(verify(set.v6, set.ca), 0u);
  EXPECT_TRUE(has_ip(set.v4, "127.0.0.1"));
  EXPECT_TRUE(has_ip(set.v6, "::1"));
  EXPECT_FALSE(has_ip(set.wrong_address, "127.0.0.1"));
  EXPECT_EQ(verify(set.wrong_address, set.ca), 0u);
  EXPECT_NE(verify(set.expired, set.ca) & GNUTLS_CERT_EXPIRED, 0u);
  EXPECT_EQ(verify(set.legacy, set.legacy), 0u);
  EXPECT_NE(verify(set.legacy, set.ca), 0u);
}

}  // namespace
}  // namespace tovik::testbed
