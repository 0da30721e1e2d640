#include "platform/spawn.hpp"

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

namespace tovik::platform {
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

// Workers that end just as the next one is made, from several threads at
// once: every one of them runs. Handles of ended threads are given to new
// ones at once on Windows, where a detached worker's end could close a new
// worker's handle before it started, and the new one never ran.
TEST(Spawn, EveryWorkerRunsWhileOthersComeAndGo) {
  constexpr int makers = 4;
  constexpr int workers_each = 500;
  std::vector<std::thread> threads;
  std::atomic<int> lost{0};
  for (int m = 0; m < makers; ++m) {
    threads.emplace_back([&lost] {
      for (int i = 0; i < workers_each; ++i) {
        auto [tx, rx] = channel<int>();
        if (!spawn([tx = std::move(tx), i] { tx.send(i); })) {
          ++lost;
          continue;
        }
        const bool ran =
            test_support::wait_until([&] { return !std::holds_alternative<Empty>(rx.try_receive()); },
                                     std::chrono::steady_clock::now() + 10s, 1ms);
        if (!ran) ++lost;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(lost.load(), 0);
}

}  // namespace
}  // namespace tovik::platform
