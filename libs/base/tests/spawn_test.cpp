#include "base/spawn.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/channel.hpp"
#include "base/test_support/wait.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;

// Takes items until Gone; fails the test after ten seconds of waiting.
std::vector<int> drain(Receiver<int>& rx) {
  std::vector<int> got;
  const bool closed = test_support::wait_until(
      [&] {
        for (;;) {
          Received<int> r = rx.try_receive();
          if (const int* item = std::get_if<int>(&r))
            got.push_back(*item);
          else
            return std::holds_alternative<Gone>(r);
        }
      },
      std::chrono::steady_clock::now() + 10s, 1ms);
  if (!closed) ADD_FAILURE() << "the worker's channel never closed";
  return got;
}

TEST(Spawn, WorkerReportsThenItsChannelCloses) {
  auto [tx, rx] = channel<int>();
  EXPECT_TRUE(spawn([tx = std::move(tx)] {
    tx.send(1);
    tx.send(2);
  }));
  EXPECT_EQ(drain(rx), (std::vector<int>{1, 2}));
}

TEST(Spawn, WhateverTheBodyThrowsStaysInTheThreadAndTheChannelCloses) {
  auto [tx, rx] = channel<int>();
  EXPECT_TRUE(spawn([tx] {
    tx.send(1);
    throw std::runtime_error("worker failed");
  }));
  EXPECT_TRUE(spawn([tx] {
    tx.send(2);
    throw 42;  // not even a std::exception
  }));
  { Sender<int> dropped = std::move(tx); }
  std::vector<int> got = drain(rx);
  std::ranges::sort(got);
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

TEST(Spawn, MoveOnlyCapturesAreAccepted) {
  auto [tx, rx] = channel<int>();
  auto value = std::make_unique<int>(5);
  EXPECT_TRUE(spawn([tx = std::move(tx), value = std::move(value)] { tx.send(*value); }));
  EXPECT_EQ(drain(rx), std::vector<int>{5});
}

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
}  // namespace tovik
