/*
 * Compares Sha256 with published digests, then checks that feeding data in pieces gives the same
 * digest as hashing it at once. A hex round trip follows.
 */
#include "base/sha256.hpp"
#include "base/hex.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(Sha256::hex_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256::hex_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, StreamingEqualsOneShotAndResetsAfterFinish) {
  // 1,000,003 bytes make 244 pieces of 4096 and a last one of 579, which ends 3 bytes into a
  // 64-byte block.
  std::string data(1'000'003, 'q');
  Sha256 h;
  for (std::size_t i = 0; i < data.size(); i += 4096) h.update(std::string_view(data).substr(i, 4096));
  EXPECT_EQ(h.finish(), Sha256::of(data));
  h.update("abc");
  EXPECT_EQ(to_hex(h.finish()), Sha256::hex_of("abc"));
}

TEST(Hex, RoundTripAndRejects) {
  // The length is needed because the data starts with a zero byte.
  EXPECT_EQ(hex::encode(std::string_view("\x00\xff\x10", 3)), "00ff10");
  EXPECT_EQ(hex::decode("00FF10").value(), (std::vector<std::uint8_t>{0, 255, 16}));
  EXPECT_FALSE(hex::decode("abc"));
  EXPECT_FALSE(hex::decode("zz"));
}

}  // namespace
}  // namespace tovik
