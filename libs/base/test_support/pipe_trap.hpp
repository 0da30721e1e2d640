#pragma once

// Test support: a named pipe planted where a program opens a file, and a
// bounded wait for the call under test. A plain open of a pipe waits for the
// other end for ever; when the call has not returned within the limit, the
// trap opens the other end itself until the call lets go, so a faulty call
// fails its test instead of hanging the suite.
//
//   test_support::PipeTrap trap(folder / "install.lock");
//   auto result = trap.call([&] { return try_lock_file(folder / "install.lock"); });
//   ASSERT_TRUE(result) << "waited on the pipe";   // std::nullopt: it blocked

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>
#include <type_traits>

namespace tovik::test_support {

class PipeTrap {
 public:
  static constexpr std::chrono::milliseconds limit{3000};

  explicit PipeTrap(std::filesystem::path path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0644) != 0) std::abort();
  }

  // What `call` returned, or nothing when it was still blocked after `limit`.
  template <class F>
  auto call(F&& function) -> std::optional<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    std::packaged_task<R()> task(std::forward<F>(function));
    std::future<R> answer = task.get_future();
    std::thread worker(std::move(task));
    const bool returned = answer.wait_for(limit) == std::future_status::ready;
    if (!returned) release(answer);
    worker.join();
    if (!returned) return std::nullopt;
    return answer.get();
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  // Opening both ends at once never waits; it lets a blocked open go on, a
  // short while of draining lets its writes through, and closing ends its
  // reads. Bounded, so that a call blocked elsewhere ends the test program.
  template <class R>
  void release(std::future<R>& answer) {
    constexpr int max_rounds = 50;
    for (int round = 0; round < max_rounds; ++round) {
      const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      char buffer[4096];
      for (int i = 0; i < 10 && fd >= 0; ++i) {
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (fd >= 0) ::close(fd);
      if (answer.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) return;
    }
    std::abort();
  }

  std::filesystem::path path_;
};

}  // namespace tovik::test_support
