#include "launcher/words.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace tovik_launcher {
namespace {

using tovik::Error;

TEST(Plain, FirstSystemErrorOfTheChainInThePlayersWords) {
  struct Case {
    Error error;
    std::string expected;
  };
  const Case cases[] = {
      {Error::from_errno(ENOENT).context("cannot open game/builds/b1/x.pak"),
       "a file of the game is missing: press Check again to download it again"},
      {Error::from_errno(EACCES),
       "Windows refused access to one of the game's files. An antivirus often does "
       "this: allow the game's folder in it, then try again."},
      {Error::from_errno(EPERM).context("a").context("b"),
       "Windows refused access to one of the game's files. An antivirus often does this: allow the game's "
       "folder in it, then try again."},
      {Error::from_errno(ENOSPC), "the disk is full: free some space, then try again"},
      {Error::from_errno(EDQUOT), "the disk is full: free some space, then try again"},
      // errno 32 is a broken pipe here, not a Windows sharing violation.
      {Error::from_errno(EPIPE).context("writing"), "Broken pipe (os error 32)"},
      {Error::io(EINVAL, "the pack is damaged"), "the pack is damaged"},
      {Error("bad build name").context("manifest is not valid"), "manifest is not valid: bad build name"},
  };
  for (const Case& c : cases) EXPECT_EQ(plain(c.error), c.expected) << c.error.to_string();
}

TEST(ClosedAtOnce, DecimalUpToSixteenBitsThenHex) {
  const std::string tail =
      ". Press Play again; if it closes again, please post this line in #bugs on Discord.";
  EXPECT_EQ(closed_at_once(3), "The game closed while starting (code 3)" + tail);
  EXPECT_EQ(closed_at_once(65535), "The game closed while starting (code 65535)" + tail);
  EXPECT_EQ(closed_at_once(65536), "The game closed while starting (code 0x00010000)" + tail);
  EXPECT_EQ(closed_at_once(0xC0000005), "The game closed while starting (code 0xC0000005)" + tail);
  EXPECT_EQ(closed_at_once(4294967295u), "The game closed while starting (code 0xFFFFFFFF)" + tail);
}

}  // namespace
}  // namespace tovik_launcher
