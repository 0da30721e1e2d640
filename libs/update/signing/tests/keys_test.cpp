/*
 * Tests the two signature checks with input they must accept and input they must refuse. Ed25519
 * runs on fixed published vectors, P-256 on keys and signatures made by the test kit during the
 * run. The refusals start from a valid combination and alter one part of it, so a wrong acceptance
 * points at the part that was changed.
 */
#include "update/signing/keys.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/hex.hpp"
#include "testbed/signing/signing.hpp"

namespace tovik_update::keys {
namespace {

std::string unhex(std::string_view text) {
  // value() fails on a badly typed vector, so the test stops there instead of checking the wrong
  // bytes.
  const auto bytes = tovik::hex::decode(text).value();
  return std::string(bytes.begin(), bytes.end());
}

// The last three members are hexadecimal text, decoded where they are used; name only labels
// failures.
struct Vector {
  const char* name;
  const char* public_key;
  const char* message;
  const char* signature;
};

// RFC 8032, section 7.1.
const Vector rfc8032[] = {
    {"TEST 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f"
     "0595bbe"
     "24655141438e7a100b"},
    {"TEST 2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2ea"
     "eb4302a"
     "eeb00d291612bb0c00"},
    {"TEST 3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e"
     "9716ed2"
     "8dc027beceea1ec40a"},
    {"TEST SHA(abc)", "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d442"
     "3643ce80e"
     "2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179"
     "c138ac17a"
     "d9bef1177331a704"},
};

TEST(Ed25519, AcceptsRfc8032Vectors) {
  for (const Vector& v : rfc8032) {
    EXPECT_TRUE(ed25519_verifies(unhex(v.public_key), unhex(v.message), unhex(v.signature))) << v.name;
  }
}

TEST(Ed25519, RefusesAnyChangedBit) {
  for (const Vector& v : rfc8032) {
    const std::string key = unhex(v.public_key), message = unhex(v.message), signature = unhex(v.signature);
    // A signature is two 32-byte halves, so bits 0 to 255 fall in the first and 256 to 511 in the
    // second. Both halves and their edges are touched.
    for (std::size_t bit : {0uz, 9uz, 255uz, 256uz, 300uz, 511uz}) {
      std::string s = signature;
      // Bit 300 is in byte 37 with mask 0x10, since 300 = 37 * 8 + 4. The % binds tighter than the
      // shift.
      s[bit / 8] = static_cast<char>(s[bit / 8] ^ (1 << bit % 8));
      EXPECT_FALSE(ed25519_verifies(key, message, s)) << v.name << " signature bit " << bit;
    }
    // Bit 255 is the top bit of the last key byte, which holds the sign of the point's x
    // coordinate and not a part of y.
    for (std::size_t bit : {0uz, 100uz, 255uz}) {
      std::string k = key;
      k[bit / 8] = static_cast<char>(k[bit / 8] ^ (1 << bit % 8));
      EXPECT_FALSE(ed25519_verifies(k, message, signature)) << v.name << " key bit " << bit;
    }
    // The first vector has an empty message, on which back() would be undefined. The appended line
    // end below covers that vector too.
    if (!message.empty()) {
      std::string m = message;
      m.back() = static_cast<char>(m.back() ^ 0x80);
      EXPECT_FALSE(ed25519_verifies(key, m, signature)) << v.name;
    }
    EXPECT_FALSE(ed25519_verifies(key, message + "\n", signature)) << v.name;
  }
}

TEST(Ed25519, RefusesWrongSizes) {
  // The vector with a one-byte message; its sizes are then moved one byte off in both directions.
  const Vector& v = rfc8032[1];
  const std::string key = unhex(v.public_key), message = unhex(v.message), signature = unhex(v.signature);
  EXPECT_FALSE(ed25519_verifies(key, message, signature.substr(0, 63)));
  // The zero is added as a character, giving 65 bytes. As a string literal it would add nothing,
  // and the valid signature would be accepted.
  EXPECT_FALSE(ed25519_verifies(key, message, signature + '\0'));
  EXPECT_FALSE(ed25519_verifies(key.substr(0, 31), message, signature));
  EXPECT_FALSE(ed25519_verifies(key + '\0', message, signature));
  EXPECT_FALSE(ed25519_verifies(key, message, ""));
}

TEST(P256, VerifiesTheKitsSignaturesAndNothingElse) {
  namespace kit = tovik::testbed::signing;
  const kit::PasskeyKey key = kit::passkey_key("example.test", "https://example.test").value();
  // Made from the same names as the first key, so the refusal below shows that the key itself
  // counts and not the names around it.
  const kit::PasskeyKey other = kit::passkey_key("example.test", "https://example.test").value();
  const std::string message = "authenticator data and a client data hash";
  const std::string signature = kit::sign(key, message).value();
  // 0x30 is the DER sequence tag. The test stops here if the kit signs in another form, as the
  // cases below would then show nothing.
  ASSERT_EQ(signature[0], '\x30');

  EXPECT_TRUE(p256_verifies(key.point(), message, signature));
  EXPECT_FALSE(p256_verifies(other.point(), message, signature));
  EXPECT_FALSE(p256_verifies(key.point(), message + ".", signature));
  std::string flipped = signature;
  // Changes the lowest bit of the second integer and leaves the DER lengths intact, so the
  // encoding still reads well and the mathematics must refuse it.
  flipped[flipped.size() - 1] = static_cast<char>(flipped.back() ^ 1);
  EXPECT_FALSE(p256_verifies(key.point(), message, flipped));
  EXPECT_FALSE(p256_verifies(key.point(), message, ""));
  EXPECT_FALSE(p256_verifies(key.point(), message, signature.substr(0, signature.size() - 1)));
  // A point that is not on the curve, and one not in uncompressed form.
  std::string off_curve = key.point();
  // Index 64 is the last byte of the 65-byte point, so y changes while x and the 04 marker stay.
  off_curve[64] = static_cast<char>(off_curve[64] ^ 1);
  EXPECT_FALSE(p256_verifies(off_curve, message, signature));
  std::string compressed = key.point();
  // 02 marks a compressed point, yet the length stays 65, so the marker alone is put to the test.
  compressed[0] = '\x02';
  EXPECT_FALSE(p256_verifies(compressed, message, signature));
  // Drops the last byte of y, leaving a correct marker on a point that is too short.
  EXPECT_FALSE(p256_verifies(key.point().substr(0, 64), message, signature));
}

}  // namespace
}  // namespace tovik_update::keys
