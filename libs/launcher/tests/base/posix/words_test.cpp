/*
 * Checks how plain() words an Error for the player. A table pairs error chains with the expected
 * sentence: some system codes turn into advice, while other errors keep their own text. One loop
 * runs every pair.
 */
#include "launcher/words.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace tovik_launcher {
namespace {

using tovik::Error;

// The system codes here are Linux errno values.
TEST(Plain, FirstSystemErrorOfTheChainInThePlayersWords) {
  // Shared by the two codes that mean a file is busy, ETXTBSY and EBUSY.
  const std::string in_use =
      "another program is using a file of the game (often an antivirus scanning it, or the game still "
      "open): wait a moment and try again";
  struct Case {
    Error error;
    std::string expected;
  };
  // Where a code has advice, the added contexts vanish, whether there is one or two. EPIPE has no
  // advice and loses its context too, leaving the system's text. The last row holds no system
  // code, so the whole chain is kept, outermost context first.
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
      // A program that runs cannot be written over, nor a busy file moved.
      {Error::from_errno(ETXTBSY).context("cannot replace tovik-viewer.exe"), in_use},
      {Error::from_errno(EBUSY), in_use},
      {Error::io(ENOTDIR, "game/builds/b1/data is not a folder"), "game/builds/b1/data is not a folder"},
      // errno 32 is a broken pipe here, not a Windows sharing violation.
      {Error::from_errno(EPIPE).context("writing"), "Broken pipe (os error 32)"},
      {Error::io(EINVAL, "the pack is damaged"), "the pack is damaged"},
      {Error("bad build name").context("manifest is not valid"), "manifest is not valid: bad build name"},
  };
  // EXPECT rather than ASSERT, so one wrong sentence does not hide the rows after it.
  for (const Case& c : cases) EXPECT_EQ(plain(c.error), c.expected) << c.error.to_string();
}

}  // namespace
}  // namespace tovik_launcher
