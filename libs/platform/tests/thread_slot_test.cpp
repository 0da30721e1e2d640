#include "platform/thread_slot.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tovik::platform {
namespace {

// What each thread's state held when it was destroyed.
struct Ended {
  std::mutex mutex;
  std::vector<std::string> names;
};

Ended& ended() {
  static Ended e;
  return e;
}

// State that owns memory of its own, as a reactor or a cache does: destroyed
// over freed storage, its string is garbage.
struct Named {
  std::string name;
  ~Named() {
    if (name.empty()) return;
    std::lock_guard lock(ended().mutex);
    ended().names.push_back(name);
  }
};

// Plain thread-local storage, used before the state's first use: under
// mingw the hook that frees a thread's emulated storage then runs before
// the C++ runtime's one that destroys thread_local objects.
thread_local int plain_thread_value = 0;

TEST(PerThread, EachThreadsStateIsItsOwnAndIsDestroyedWhenTheThreadEnds) {
  plain_thread_value = 1;
  constexpr int thread_count = 4;
  std::vector<std::string> expected;
  std::vector<std::thread> threads;
  for (int i = 0; i < thread_count; ++i) {
    expected.push_back(fmt::format("worker {}, named at more length than fits in the string itself", i));
    threads.emplace_back([i, name = expected.back()] {
      plain_thread_value = i;
      Named& mine = per_thread<Named>();
      EXPECT_TRUE(mine.name.empty());
      mine.name = name;
      EXPECT_EQ(&per_thread<Named>(), &mine);
    });
  }
  for (std::thread& t : threads) t.join();
  std::vector<std::string> names;
  {
    std::lock_guard lock(ended().mutex);
    names = std::exchange(ended().names, {});
  }
  std::ranges::sort(names);
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace tovik::platform
