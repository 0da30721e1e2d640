/*
 * Checks the signing kit's output against published vectors and literal JSON, so a change of
 * layout, member order or encoding shows up as a failed comparison. Where the outcome is random,
 * as with fresh keys, sizes and relations between values are checked instead. The tests share
 * nothing but the hex helper and can run in any order.
 */
#include "testbed/signing/signing.hpp"

#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "base/sha256.hpp"
#include "testbed/signing/release.hpp"

namespace tovik::testbed::signing {
namespace {

// The kit takes raw bytes in strings, while decode gives a container of bytes, hence the copy.
// Empty text gives the empty message of the first vector.
std::string unhex(std::string_view text) {
  const auto bytes = tovik::hex::decode(text).value();
  return std::string(bytes.begin(), bytes.end());
}

TEST(Kit, SignsRfc8032VectorsFromTheirSeeds) {
  // RFC 8032 section 7.1, TEST 1 and TEST 3: Ed25519 is deterministic, so the
  // kit must reproduce the published key and signature exactly.
  struct {
    const char *seed, *public_key, *message, *signature;
  } vectors[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf"
       "5f0595b"
       "be24655141438e7a100b"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c1"
       "5e9716e"
       "d28dc027beceea1ec40a"},
  };
  for (const auto& v : vectors) {
    const Ed25519Key key = ed25519_key_from_seed(unhex(v.seed)).value();
    EXPECT_EQ(tovik::hex::encode(key.public_key), v.public_key);
    EXPECT_EQ(tovik::hex::encode(sign(key, unhex(v.message)).value()), v.signature);
  }
}

TEST(Kit, MakesFreshKeysEachTime) {
  const Ed25519Key a = ed25519_key().value(), b = ed25519_key().value();
  EXPECT_EQ(a.public_key.size(), 32u);
  EXPECT_EQ(a.seed.size(), 32u);
  EXPECT_NE(a.public_key, b.public_key);
  // Deriving again from the seed ties the two halves of a random key together.
  EXPECT_EQ(ed25519_key_from_seed(a.seed).value().public_key, a.public_key);

  const PasskeyKey p = passkey_key("rp.test", "https://rp.test").value();
  const std::string spki = p.spki();
  ASSERT_EQ(spki.size(), 91u);
  // These 27 bytes are 26 of fixed DER header and the 04 of an uncompressed point. X follows at
  // offset 27 and Y at 59, which ends at 91.
  EXPECT_EQ(tovik::hex::encode(std::string_view(spki).substr(0, 27)),
            "3059301306072a8648ce3d020106082a8648ce3d030107034200"
            "04");
  EXPECT_EQ(spki.substr(27, 32), p.x);
  EXPECT_NE(p.x, passkey_key("rp.test", "https://rp.test").value().x);
}

TEST(Kit, BuildsWebAuthnPieces) {
  const std::string auth = authenticator_data("rp.test", 0x45, 0x01020304);
  // 32 bytes of hash, 1 of flags and 4 of counter, the counter with its highest byte first.
  ASSERT_EQ(auth.size(), 37u);
  const auto rp = tovik::Sha256::of("rp.test");
  EXPECT_EQ(auth.substr(0, 32), std::string(reinterpret_cast<const char*>(rp.data()), 32));
  EXPECT_EQ(auth.substr(32), std::string("\x45\x01\x02\x03\x04", 5));
  EXPECT_EQ(challenge_of("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
  EXPECT_EQ(client_data("c", "o\"x"),
            R"({"type":"webauthn.get","challenge":"c","origin":"o\"x","crossOrigin":false})");
  // An absent piece leaves its member out instead of writing null. The bytes fb ff are 16 bits, so
  // they take three characters without padding, and they reach both - and _, where base64url
  // differs from plain base64.
  EXPECT_EQ(assertion_json({"a", std::nullopt, std::string("\xfb\xff"), "ab"}),
            R"({"signer":"a","client_data_json":"-_8","signature":"YWI"})");
}

TEST(Kit, WritesPacksAndAnnouncements) {
  ReleaseOptions o;
  o.build = "b3";
  o.version = 4;
  o.files = {{"a/b.txt", "abc"}};
  EXPECT_EQ(pack_of(o),
            R"({"build":"b3","version":4,"app":"pc-shell-1","files":[{"path":"a/b.txt","sha256":")" +
                tovik::Sha256::hex_of("abc") + R"(","size":3,"packed":)" +
                std::to_string(gzip("abc").size()) + "}]}");
  const SignedKeyChange c{"/k/s", "", "/k/a", ""};
  EXPECT_EQ(announce("{}", c), R"({"key_statement":"/k/s","key_assertion":"/k/a"})");
  // The members go inside the closing brace even when white space follows it, and the comma
  // appears only when the object already has a member.
  EXPECT_EQ(announce(R"({"build":"b1"} )", c),
            R"({"build":"b1","key_statement":"/k/s","key_assertion":"/k/a"})");
}

}  // namespace
}  // namespace tovik::testbed::signing
