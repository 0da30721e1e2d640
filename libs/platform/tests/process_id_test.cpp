#include "platform/process_id.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/test_support/wait.hpp"

namespace tovik::platform {
namespace {

TEST(ThreadCount, CountsThreadsWhileTheyRunAndNotOnceJoined) {
  constexpr std::size_t extra_threads = 3;
  // Helpers some runtimes start with the first thread (a sanitizer's
  // background thread) are already there when the count begins.
  std::thread([] {}).join();
  const auto before = own_thread_count();
  ASSERT_TRUE(before) << before.error().to_string();
  ASSERT_GE(*before, 1u);

  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < extra_threads; ++i) {
    threads.emplace_back([&] {
      std::unique_lock lock(mutex);
      wake.wait(lock, [&] { return done; });
    });
  }
  const auto during = own_thread_count();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  wake.notify_all();
  for (std::thread& t : threads) t.join();
  ASSERT_TRUE(during) << during.error().to_string();
  EXPECT_GE(*during, *before + extra_threads);

  // A joined thread may linger in the system's list for a moment.
  std::size_t after = 0;
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        after = own_thread_count().value_or(0);
        return after <= *before;
      },
      std::chrono::steady_clock::now() + std::chrono::seconds(10)))
      << after << " threads, " << *before << " before";
}

}  // namespace
}  // namespace tovik::platform
