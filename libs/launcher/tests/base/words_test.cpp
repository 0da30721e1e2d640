/*
 * Checks the line that closed_at_once writes for a game that ended while starting, above all how
 * it prints the exit code.
 */
#include "launcher/words.hpp"

#include <gtest/gtest.h>

namespace tovik_launcher {
namespace {

TEST(ClosedAtOnce, DecimalUpToSixteenBitsThenHex) {
  const std::string tail =
      ". Press Play again; if it closes again, please post this line in #bugs on Discord.";
  EXPECT_EQ(closed_at_once(3), "The game closed while starting (code 3)" + tail);
  // The last decimal code. One more, 65536, no longer fits sixteen bits and becomes 0x00010000,
  // padded to eight digits.
  EXPECT_EQ(closed_at_once(65535), "The game closed while starting (code 65535)" + tail);
  EXPECT_EQ(closed_at_once(65536), "The game closed while starting (code 0x00010000)" + tail);
  EXPECT_EQ(closed_at_once(0xC0000005), "The game closed while starting (code 0xC0000005)" + tail);
  EXPECT_EQ(closed_at_once(4294967295u), "The game closed while starting (code 0xFFFFFFFF)" + tail);
}

}  // namespace
}  // namespace tovik_launcher
