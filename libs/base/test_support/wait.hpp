#pragma once

// Test support: waiting on real time for something another thread or
// process does, up to an absolute deadline, so that a fault fails the test
// instead of hanging the suite.
//
//   const auto deadline = std::chrono::steady_clock::now() + 10s;
//   ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(record); }, deadline));
//
// The condition may do work of its own each round (step the launcher, draw
// a frame, take an item from a queue): it is asked at once, then again after
// each pause, and once more at the deadline.

#include <chrono>
#include <thread>

namespace tovik::test_support {

constexpr std::chrono::milliseconds default_poll_ms{5};

// True as soon as `condition()` holds; false when it still does not at
// `deadline`.
template <class Condition>
bool wait_until(Condition&& condition, std::chrono::steady_clock::time_point deadline,
                std::chrono::milliseconds poll = default_poll_ms) {
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(poll);
  }
}

}  // namespace tovik::test_support
