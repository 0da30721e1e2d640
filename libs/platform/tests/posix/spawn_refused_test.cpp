#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <variant>

#include "base/channel.hpp"
#include "platform/spawn.hpp"

namespace tovik::platform {
namespace {

// In a forked copy of this test, where the system refuses every new thread:
// without privileges, a process limit of 0 makes each clone fail.
TEST(Spawn, RefusedThreadRunsNothingAndDropsTheBody) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::getuid() == 0 && ::setuid(65534) != 0) ::_exit(10);
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(11);
    auto [tx, rx] = channel<int>();
    std::atomic<bool> ran = false;
    const bool started = spawn([tx = std::move(tx), &ran] {
      ran = true;
      tx.send(1);
    });
    if (started) ::_exit(12);
    if (ran) ::_exit(13);
    if (!std::holds_alternative<Gone>(rx.try_receive())) ::_exit(14);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10, 11: the refusal could not be arranged; 12: the thread started; "
                                       "13: the body ran; 14: the channel did not close";
}

}  // namespace
}  // namespace tovik::platform
