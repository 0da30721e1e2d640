#include "platform/system_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace tovik::platform {
namespace {

TEST(FailureOf, TheCallersFailuresOfTheSystemsCodes) {
  struct Case {
    int code;
    Failure failure;
  };
  const Case cases[] = {
      {ENOENT, Failure::not_found},
      // A file where a folder should be is not a missing file: the player's
      // words for a missing one would send them to download it again.
      {ENOTDIR, Failure::other},
      {EEXIST, Failure::exists},
      {EACCES, Failure::access_denied},
      {EPERM, Failure::access_denied},
      {ETXTBSY, Failure::in_use},
      {EBUSY, Failure::in_use},
      {ENOSPC, Failure::disk_full},
      {EDQUOT, Failure::disk_full},
      {EAGAIN, Failure::would_block},
      {EWOULDBLOCK, Failure::would_block},
      {EINTR, Failure::interrupted},
      {ENOTEMPTY, Failure::not_empty},
      {EFBIG, Failure::too_long},
      {ETIMEDOUT, Failure::timed_out},
      {EPIPE, Failure::other},
      {EISDIR, Failure::other},
      {0, Failure::other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_of(c.code), c.failure) << c.code;
    EXPECT_EQ(failure_of(system_error(c.code)), c.failure) << c.code;
  }
}

TEST(FailureOf, OnlyTheErrorItselfAndOnlyOfTheSystemKind) {
  EXPECT_EQ(failure_of(system_error(ENOENT).context("cannot open x")), Failure::other);
  // A program's own error that happens to hold a number is no system error.
  EXPECT_EQ(failure_of(Error("no such thing")), Failure::other);
  EXPECT_EQ(failure_of(Error::io(ENOSPC, "the pack is too large")), Failure::disk_full);
}

TEST(SystemError, TheSystemsWordsAndCode) {
  const Error e = system_error(ENOENT);
  EXPECT_EQ(e.to_string(), "No such file or directory (os error 2)");
  EXPECT_EQ(e.kind(), Kind::system_io);
  EXPECT_EQ(e.os_error(), ENOENT);

  std::error_code ec;
  std::filesystem::create_directory(std::filesystem::path("/nonexistent-folder-of-the-test/a/b"), ec);
  ASSERT_TRUE(ec);
  EXPECT_EQ(system_error(ec).to_string(), "No such file or directory (os error 2)");
}

TEST(LastError, TheCodeOfTheLastFailedCall) {
  errno = EACCES;
  const Error e = last_error();
  EXPECT_EQ(e.os_error(), EACCES);
  EXPECT_EQ(e.to_string(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace tovik::platform
