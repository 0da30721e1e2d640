/*
 * Runs workers through spawn and watches them only through a channel: items show that the body
 * ran, and Gone shows that the senders were released. drain() is the shared way to wait for both.
 */
#include "base/spawn.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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
  // Filled by the lambda across several polls, so items taken before a timeout are still returned.
  std::vector<int> got;
  const bool closed = test_support::wait_until(
      [&] {
        // Empties the channel on each poll; false for "nothing yet" makes wait_until try again.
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
  // Copies tx, since two workers share the channel. The test's own sender must be dropped before
  // drain, or Gone would not come.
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
  // The two threads may send in either order.
  std::ranges::sort(got);
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

TEST(Spawn, MoveOnlyCapturesAreAccepted) {
  auto [tx, rx] = channel<int>();
  auto value = std::make_unique<int>(5);
  EXPECT_TRUE(spawn([tx = std::move(tx), value = std::move(value)] { tx.send(*value); }));
  EXPECT_EQ(drain(rx), std::vector<int>{5});
}

}  // namespace
}  // namespace tovik
