/*
 * Checks realm trust in three stages: the blob that Trust::encode and Trust::decode exchange, the
 * folder files that read_trust folds into such a blob, and the verifier built from the decoded
 * result. The blob tests write bytes by hand with be32 and be16, so they pin the layout and not
 * just the round trip. The Folder tests write files into a temporary folder and mostly decode what
 * comes back. The verifier tests use real certificates, made once and shared through certs().
 */
#include "realm-trust/trust.hpp"

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/hex.hpp"
#include "base/sha256.hpp"
#include "realm-trust/tests/certs.hpp"

namespace tovik_realm_trust {
namespace {

namespace fs = std::filesystem;
using tovik_realm_trust::testing::certs;

// Big-endian, whatever the machine's own order: 65536 becomes the bytes 00 01 00 00. The braces
// build the string from four characters, so zero bytes are kept and the length is always 4.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
// The same in two bytes: 256 becomes 01 00.
std::string be16(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }

// Puts n into the first two bytes, so values up to 65535 give different fingerprints: 7 gives 00
// 07 and 999 gives 03 E7. The last byte is fixed and the rest are zero.
Fingerprint nth_fingerprint(unsigned n) {
  Fingerprint f{};
  f[0] = static_cast<std::uint8_t>(n >> 8);
  f[1] = static_cast<std::uint8_t>(n);
  f[31] = 0xAB;
  return f;
}

std::string hex_of(const Fingerprint& f) { return tovik::hex::encode(std::span<const std::uint8_t>(f)); }

// A temporary launcher folder.
class Folder : public ::testing::Test {
 protected:
  void put(const std::string& name, std::string_view bytes) { tovik::test_support::put(dir_ / name, bytes); }
  // The path handed to read_trust, which finds the other two files beside it. The file itself need
  // not exist.
  fs::path server() const { return dir_ / "server.der"; }

  // Must be declared before dir_, which is initialized from it.
  tovik::test_support::TempDir temp_{"tovik-trust"};
  fs::path dir_ = temp_.path();
};

TEST(Trust, PlainFormIsTheWholeBlob) {
  // None of these begins with the full eight-byte magic; "TVKREAL" is one byte short. Even the
  // empty blob gives a legacy value that is present but empty.
  for (const std::string& blob : {std::string(), std::string("TVKREAL"), std::string("NOTMAGIC and more")}) {
    const Trust t = Trust::decode(blob).value();
    EXPECT_EQ(t.legacy, blob);
    EXPECT_FALSE(t.root);
    EXPECT_TRUE(t.denied.empty());
    EXPECT_EQ(Trust::encode(t), blob);
  }
}

TEST(Trust, ALegacyCertificateThatBeginsLikeABlobReadsBackAsItself) {
  // The second string is itself a complete structured blob. If encode wrote it out plainly, decode
  // would unpack it and return "x", so encode has to wrap it in a structured blob of its own.
  for (const std::string& legacy :
       {std::string("TVKREALM"), "TVKREALM" + be32(1) + "x" + be32(0) + be16(0)}) {
    const Trust back = Trust::decode(Trust::encode(Trust{{}, legacy, std::nullopt})).value();
    EXPECT_EQ(back.legacy, legacy);
    EXPECT_FALSE(back.root);
  }
}

TEST(Trust, StructuredFormRoundTrips) {
  // The members of Trust come in the order denied, legacy, root.
  const Trust t{{nth_fingerprint(1), nth_fingerprint(2)}, std::string("legacy"), std::string("root")};
  const std::string blob = Trust::encode(t);
  // The layout is the magic, a four-byte length and the legacy certificate, a four-byte length and
  // the root, a two-byte count, then 32 raw bytes for each denied fingerprint.
  EXPECT_EQ(blob, "TVKREALM" + be32(6) + "legacy" + be32(4) + "root" + be16(2) +
                      std::string(reinterpret_cast<const char*>(t.denied[0].data()), 32) +
                      std::string(reinterpret_cast<const char*>(t.denied[1].data()), 32));
  const Trust back = Trust::decode(blob).value();
  EXPECT_EQ(back.denied, t.denied);
  EXPECT_EQ(back.legacy, t.legacy);
  EXPECT_EQ(back.root, t.root);
  // A present but empty legacy certificate beside a CA reads back as absent.
  const Trust empty_legacy{{}, std::string(), std::string("root")};
  // A length of 0 is how the structured form says that a certificate is absent, so an empty one
  // can't be told from none.
  EXPECT_FALSE(Trust::decode(Trust::encode(empty_legacy)).value().legacy);
}

// The limits are tested on both sides: a certificate of 65536 bytes passes and 65537 fails, 256
// denials pass and 257 fail. The count must also match the bytes left exactly: a count of 1 with
// 33 bytes and a count of 2 with 32 are both refused.
TEST(Trust, MalformedBlobs) {
  const std::string magic = "TVKREALM";
  const std::string big(65536, 'x');
  const std::string fp(32, 'f');
  std::string fps256;
  for (int i = 0; i < 256; ++i) fps256 += fp;
  struct Case {
    std::string blob;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {magic + be32(65536) + big + be32(0) + be16(0), nullptr},
      {magic + be32(65537) + big + "x" + be32(0) + be16(0), "the realm trust is malformed"},
      {magic + be32(10) + "short", "the realm trust is malformed"},
      {magic + "\0\0\0", "the realm trust is cut short"},
      {magic + be32(1) + "x" + "\0\0", "the realm trust is cut short"},
      {magic + be32(1) + "x" + be32(0) + "\0", "the realm trust is cut short"},
      {magic + be32(1) + "x" + be32(0) + be16(256) + fps256, nullptr},
      {magic + be32(1) + "x" + be32(0) + be16(257) + fps256 + fp, "the realm trust denies more than 256"},
      {magic + be32(1) + "x" + be32(0) + be16(1) + fp + "x", "the realm trust's deny list is malformed"},
      {magic + be32(1) + "x" + be32(0) + be16(2) + fp, "the realm trust's deny list is malformed"},
      {magic + be32(0) + be32(0) + be16(0), "the realm trust trusts no certificate"},
  };
  for (const Case& c : cases) {
    const auto t = Trust::decode(c.blob);
    if (c.error) {
      ASSERT_FALSE(t) << c.error;
      EXPECT_EQ(t.error().to_string(), c.error);
    } else {
      // The streamed message is built only when the expectation fails, so error() isn't called on
      // a good result.
      EXPECT_TRUE(t) << t.error().to_string();
    }
  }
}

TEST_F(Folder, OnlyTheTrustFileGivesThePlainBlob) {
  put("server.der", certs().legacy.der);
  EXPECT_EQ(read_trust(server()).value(), certs().legacy.der);
}

TEST_F(Folder, OnlyTheCaGivesAStructuredBlob) {
  // There is no server.der here, and with a CA beside it that is no error.
  put("realm-ca.der", certs().realm.ca.der);
  const Trust t = Trust::decode(read_trust(server()).value()).value();
  EXPECT_FALSE(t.legacy);
  EXPECT_EQ(t.root, certs().realm.ca.der);
}

TEST_F(Folder, EmptyTrustFile) {
  put("server.der", "");
  // A file that exists but is empty still counts as found, and its plain blob is empty too.
  EXPECT_EQ(read_trust(server()).value(), "");
  put("realm-ca.der", certs().realm.ca.der);
  // With a CA the blob becomes structured, and there the empty file turns into an absent legacy
  // certificate.
  const Trust t = Trust::decode(read_trust(server()).value()).value();
  EXPECT_FALSE(t.legacy);
}

TEST_F(Folder, ATrustFileThatBeginsLikeABlobIsTrustedWhole) {
  // The file is a well-formed blob around a real certificate. Were it passed on unwrapped, decode
  // would trust the inner certificate instead of the file's own bytes.
  const std::string file = "TVKREALM" + be32(static_cast<std::uint32_t>(certs().legacy.der.size())) +
                           certs().legacy.der + be32(0) + be16(0);
  put("server.der", file);
  EXPECT_EQ(Trust::decode(read_trust(server()).value()).value().legacy, file);
}

TEST_F(Folder, NothingToTrust) {
  const auto blob = read_trust(server());
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error().to_string(),
            fmt::format("{} is missing, and there is no realm-ca.der beside it", server().string()));
}

TEST_F(Folder, SizeCaps) {
  // Exactly at the cap, which is inclusive. The deny file is all blank lines, so it adds no
  // fingerprints.
  put("server.der", std::string(65536, 'a'));
  put("realm-deny.txt", std::string(65536, '\n'));
  EXPECT_TRUE(read_trust(server()));
  put("realm-deny.txt", std::string(65537, '\n'));
  auto blob = read_trust(server());
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error().to_string(),
            fmt::format("{} is larger than 65536 bytes", (dir_ / "realm-deny.txt").string()));
  // The deny list is still too large at this point, so the error naming realm-ca.der shows that
  // the CA file is read first.
  put("realm-ca.der", std::string(65537, 'a'));
  blob = read_trust(server());
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error().to_string(),
            fmt::format("{} is larger than 65536 bytes", (dir_ / "realm-ca.der").string()));
}

TEST_F(Folder, UnreadableFileIsReported) {
  fs::create_directory(dir_ / "realm-ca.der");  // reading a folder fails
  put("server.der", "x");
  const auto blob = read_trust(server());
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error().message(), fmt::format("reading {}", (dir_ / "realm-ca.der").string()));
  // Only the kind of the cause is compared, as the system's wording differs between platforms.
  EXPECT_EQ(blob.error().cause()->kind(), tovik::Kind::system_io);
}

TEST_F(Folder, DenyListForms) {
  const Fingerprint f = nth_fingerprint(7);
  const std::string plain = hex_of(f);
  std::string colons;
  // Puts a colon before each pair of digits but the first, so 0007 becomes 00:07.
  for (std::size_t i = 0; i < plain.size(); i += 2) {
    if (i) colons += ':';
    colons += plain.substr(i, 2);
  }
  std::string upper = colons;
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  put("server.der", "legacy");
  // One file mixes a comment line, a blank line, a CRLF ending, leading spaces, and text or a
  // comment after a fingerprint.
  put("realm-deny.txt", "# refused certificates\n\n" + colons + " old server\r\n  " + upper + "\t# again\n");
  const Trust t = Trust::decode(read_trust(server()).value()).value();
  // Both lines name the same fingerprint, in different case, and are folded into one entry.
  ASSERT_EQ(t.denied.size(), 1u);
  EXPECT_EQ(t.denied[0], f);
}

TEST_F(Folder, DenyListErrors) {
  put("server.der", "legacy");
  const std::string good = hex_of(nth_fingerprint(1));
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"# a\n\n" + good + "\n" + good.substr(1) + "\n",
       fmt::format("deny list line 4: a fingerprint is 64 hex digits: \"{}\"", good.substr(1))},
      {"zz" + good.substr(2) + "\n",
       fmt::format("deny list line 1: not a hex fingerprint: \"zz{}\"", good.substr(2))},
      {"\"" + good.substr(1) + "\n",
       fmt::format("deny list line 1: not a hex fingerprint: \"\\\"{}\"", good.substr(1))},
      // A two-byte character cut in two by the pairing.
      {"a\xC3\xA9" + good.substr(3), "deny list line 1: incomplete utf-8 byte sequence from index 1"},
  };
  for (const Case& c : cases) {
    put("realm-deny.txt", c.text);
    const auto blob = read_trust(server());
    ASSERT_FALSE(blob) << c.error;
    EXPECT_EQ(blob.error().to_string(), c.error);
  }
  // The byte FF can't occur in UTF-8. "ok" is no fingerprint either, so this also shows that the
  // encoding is checked before any line is parsed.
  put("realm-deny.txt", "ok \xFF\n");
  const auto blob = read_trust(server());
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error().message(), "realm-deny.txt is not UTF-8");
  ASSERT_NE(blob.error().cause(), nullptr);
}

TEST_F(Folder, DenyListLimit) {
  // Not a certificate, yet read_trust accepts it: the contents are first parsed when a verifier is
  // built.
  put("realm-ca.der", "ca");
  std::string text;
  // 300 lines but only 256 different fingerprints, as the last 44 repeat the first. The limit
  // counts entries after duplicates are dropped.
  for (unsigned i = 0; i < 300; ++i) text += hex_of(nth_fingerprint(i % 256)) + "\n";
  put("realm-deny.txt", text);
  EXPECT_EQ(Trust::decode(read_trust(server()).value()).value().denied.size(), 256u);
  // 999 is outside the range 0 to 255, so this is the 257th different fingerprint.
  text += hex_of(nth_fingerprint(999)) + "\n";
  put("realm-deny.txt", text);
  const auto blob = read_trust(server());
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error().to_string(), "the deny list holds more than 256 fingerprints");
}

TEST_F(Folder, DenyListErrorComesBeforeMissingCertificates) {
  put("realm-deny.txt", "nope\n");
  const auto blob = read_trust(server());
  ASSERT_FALSE(blob);
  // message() is the outer text alone; to_string() would add the cause after a colon.
  EXPECT_EQ(blob.error().message(), "deny list line 1");
}

// How GnuTLS's path validation treats the certificates we rely on, pinned
// before the handshake builds on it.
TEST(Verifier, CertificateCases) {
  const auto& c = certs();
  // A denial names the SHA-256 of the whole DER certificate.
  const Fingerprint denied_v4 = tovik::Sha256::of(c.realm.v4.der);
  const Fingerprint denied_legacy = tovik::Sha256::of(c.legacy.der);
  const Trust ca{{}, std::nullopt, c.realm.ca.der};
  const Trust legacy{{}, c.legacy.der, std::nullopt};
  const Trust both{{}, c.legacy.der, c.realm.ca.der};
  const Trust ca_denying{{denied_v4}, std::nullopt, c.realm.ca.der};
  const Trust legacy_denying{{denied_legacy}, c.legacy.der, std::nullopt};
  const Trust legacy_ip_only{{}, c.legacy_ip_only.der, std::nullopt};
  // Holds references, so the Trust values above are named locals that outlive the table.
  struct Case {
    const char* what;
    const Trust& trust;
    const tovik::testbed::Cert& cert;
    std::string name;
    const char* error_has;  // nullptr: accepted
  } cases[] = {
      {"CA leaf for its IP", ca, c.realm.v4, "127.0.0.1", nullptr},
      {"CA leaf for IPv6", ca, c.realm.v6, "::1", nullptr},
      {"CA leaf for another IP", ca, c.realm.wrong_address, "127.0.0.1", "does not match"},
      {"expired CA leaf", ca, c.realm.expired, "127.0.0.1", "expired"},
      {"leaf of another CA", ca, c.foreign, "127.0.0.1", "issuer"},
      {"legacy itself, IP name checked as localhost", legacy, c.legacy, "127.0.0.1", nullptr},
      {"legacy without the localhost name", legacy_ip_only, c.legacy_ip_only, "127.0.0.1", "does not match"},
      {"CA leaf under legacy trust only", legacy, c.realm.v4, "127.0.0.1", "issuer"},
      {"legacy under CA trust only", ca, c.legacy, "127.0.0.1", "issuer"},
      {"legacy falls back when the CA check fails", both, c.legacy, "127.0.0.1", nullptr},
      {"CA error wins when both fail", both, c.realm.wrong_address, "127.0.0.1", "does not match"},
      {"denied CA leaf", ca_denying, c.realm.v4, "127.0.0.1", "revoked"},
      {"denied legacy certificate", legacy_denying, c.legacy, "127.0.0.1", "revoked"},
  };
  for (const Case& k : cases) {
    auto verifier = Trust::verifier(k.trust);
    ASSERT_TRUE(verifier) << k.what << ": " << verifier.error().to_string();
    // The chain is the presented certificate alone; the CA has to come from the verifier's own
    // anchors.
    const std::string_view chain[] = {k.cert.der};
    const auto verdict = (*verifier)->verify(chain, k.name);
    if (!k.error_has) {
      EXPECT_TRUE(verdict) << k.what << ": " << verdict.error().to_string();
    } else {
      ASSERT_FALSE(verdict) << k.what;
      // Looks for a fragment, since the full text contains GnuTLS's own wording.
      EXPECT_NE(verdict.error().to_string().find(k.error_has), std::string::npos)
          << k.what << ": " << verdict.error().to_string();
    }
  }
}

TEST(Verifier, BadAnchorsFailWhenBuilt) {
  // Decoding the empty blob succeeds, so refusing an empty certificate is left to the verifier.
  EXPECT_FALSE(Trust::verifier(Trust::decode("").value()));
  EXPECT_FALSE(Trust::verifier(Trust{{}, std::nullopt, std::string("not a certificate")}));
  // With no anchor at all, building fails, so no verifier exists that could be asked for a
  // verdict.
  EXPECT_FALSE(Trust::verifier(Trust{}));
}

}  // namespace
}  // namespace tovik_realm_trust
