#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "launcher/install/install.hpp"
#include "launcher/install/tests/install_fixture.hpp"

// Another process made by fork, the close-on-exec flag, and this system's code for a folder where
// the lock file belongs.

namespace tovik_launcher::install {
namespace {

namespace fs = std::filesystem;
using tovik::test_support::put;

class PosixInstallTest : public install_testing::InstallTest {};

TEST_F(PosixInstallTest, ASecondTakerInAnotherProcessFails) {
  int to_child[2];
  int to_parent[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(to_parent), 0);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Takes the lock, says so, and holds it until told to go.
    auto lock = exclusive(folder);
    const char taken = lock ? 'y' : 'n';
    char go = 0;
    const bool ok = ::write(to_parent[1], &taken, 1) == 1 && ::read(to_child[0], &go, 1) == 1;
    ::_exit(ok ? 0 : 1);
  }
  ::close(to_child[0]);
  ::close(to_parent[1]);
  char taken = 0;
  ASSERT_EQ(::read(to_parent[0], &taken, 1), 1);
  ASSERT_EQ(taken, 'y');

  const auto held = exclusive(folder);
  const char go = 'g';
  ASSERT_EQ(::write(to_child[1], &go, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(to_child[1]);
  ::close(to_parent[0]);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().to_string(), lock_held_message);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The lock went with the process.
  EXPECT_TRUE(exclusive(folder));
}

TEST_F(PosixInstallTest, ExclusiveCreatesGameAndAnEmptyLockFile) {
  const auto lock = exclusive(folder);
  ASSERT_TRUE(lock) << lock.error().to_string();
  EXPECT_NE(::fcntl(lock->descriptor(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(PosixInstallTest, ExclusiveReportsTheSystemsErrors) {
  fs::create_directories(game / "install.lock");
  auto lock = exclusive(folder);
  ASSERT_FALSE(lock);
  const tovik::Error* io = tovik::find_kind(lock.error(), tovik::Kind::system_io);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->os_error(), EISDIR);
}

}  // namespace
}  // namespace tovik_launcher::install
