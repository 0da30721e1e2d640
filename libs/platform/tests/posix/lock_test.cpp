#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "base/test_support/pipe_trap.hpp"
#include "base/test_support/temp_dir.hpp"
#include "platform/lock.hpp"

extern char** environ;

// Another process made by fork, this system's own codes and words, planted
// pipes and devices, and the close-on-exec flag.

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;

class PosixFileLockTest : public testing::Test {
 protected:
  test_support::TempDir temp{"tovik-lock"};
  fs::path path = temp.path() / "install.lock";
};

TEST_F(PosixFileLockTest, OtherFailuresAreTheSystemsErrorsNotHeld) {
  fs::create_directory(temp.path() / "folder");
  std::ofstream(temp.path() / "file") << "x";
  struct Case {
    fs::path path;
    int errno_value;
  };
  const Case cases[] = {
      {temp.path() / "missing" / "install.lock", ENOENT},
      {temp.path() / "folder", EISDIR},
      {temp.path() / "file" / "install.lock", ENOTDIR},
  };
  for (const Case& c : cases) {
    auto lock = try_lock_file(c.path);
    ASSERT_FALSE(lock) << c.path.string();
    EXPECT_EQ(lock.error().kind(), Kind::system_io);
    EXPECT_EQ(lock.error().os_error(), c.errno_value) << c.path.string();
    EXPECT_EQ(lock.error().to_string(),
              fmt::format("{} (os error {})", std::strerror(c.errno_value), c.errno_value));
  }
}

TEST_F(PosixFileLockTest, AnotherProcessHoldingItExcludesThisOneUntilItLetsGo) {
  int to_child[2], to_parent[2];
  ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(to_parent, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Holds the lock, says 'L', drops it on any byte from the parent, says
    // 'U', and ends when the parent closes its pipe.
    ::close(to_child[1]);
    ::close(to_parent[0]);
    char byte = 0;
    {
      auto lock = try_lock_file(path);
      if (!lock || !*lock) ::_exit(1);
      if (::write(to_parent[1], "L", 1) != 1 || ::read(to_child[0], &byte, 1) != 1) ::_exit(2);
    }
    if (::write(to_parent[1], "U", 1) != 1) ::_exit(3);
    while (::read(to_child[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(to_child[0]);
  ::close(to_parent[1]);
  // Owned, so that a failed assertion closes them and the other process ends.
  UniqueFd talk(to_child[1]), hear(to_parent[0]);
  char said = 0;
  ASSERT_EQ(::read(hear.get(), &said, 1), 1);
  EXPECT_EQ(said, 'L');
  auto refused = try_lock_file(path);
  ASSERT_TRUE(refused) << refused.error().to_string();
  EXPECT_FALSE(*refused);

  ASSERT_EQ(::write(talk.get(), "x", 1), 1);
  ASSERT_EQ(::read(hear.get(), &said, 1), 1);
  EXPECT_EQ(said, 'U');
  auto taken = try_lock_file(path);  // the other process still runs
  ASSERT_TRUE(taken) << taken.error().to_string();
  EXPECT_TRUE(*taken);

  talk.reset();
  hear.reset();
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(PosixFileLockTest, WhatIsNotAFileIsRefusedAtOnce) {
  // A planted pipe must not hold up the thread that takes the lock; neither
  // may anything else that is not a file (a link to a device here).
  test_support::PipeTrap trap(path);
  auto piped = trap.call([&] { return try_lock_file(path); });
  ASSERT_TRUE(piped) << "waited on the pipe";
  ASSERT_FALSE(*piped);
  EXPECT_EQ(piped->error().to_string(), path.string() + " is a pipe, not a file");
  EXPECT_EQ(piped->error().kind(), Kind::system_io);

  const fs::path device = temp.path() / "device.lock";
  fs::create_symlink("/dev/null", device);
  auto linked = try_lock_file(device);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().to_string(), device.string() + " is a device, not a file");
}

TEST_F(PosixFileLockTest, AProgramStartedWhileItIsHeldDoesNotInheritIt) {
  auto lock = try_lock_file(path);
  ASSERT_TRUE(lock && *lock);
  const int fd = (*lock)->descriptor();
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

  // A bare posix_spawn, which unlike start_process closes nothing itself:
  // only close-on-exec keeps the descriptor out of the new program.
  const std::string check = fmt::format("test -e /proc/self/fd/{}", fd);
  const char* argv[] = {"/bin/sh", "-c", check.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the started program holds the lock's descriptor";
}

}  // namespace
}  // namespace tovik::platform
