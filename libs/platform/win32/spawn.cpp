#include "platform/spawn.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace tovik::platform {
namespace {

// Workers are joined, never detached. winpthreads (std::thread of this
// build) can close a detached thread's handle a second time as the
// thread ends; by then the system may have given that handle number to a
// thread just made and not yet resumed, which then never starts, and its job
// never ends. Under Wine one worker in a few hundred was lost that way.
//
// Each worker, as it ends, joins the one that ended before it and leaves
// itself to be joined by the next: no thread waits for workers, and at most
// one ended worker is ever left unjoined.
class Workers {
 public:
  // Never destroyed: a worker may still be ending as the process ends.
  static Workers& instance() {
    static Workers* const workers = new Workers;
    return *workers;
  }

  bool start(std::move_only_function<void()> body) {
    const std::lock_guard lock(mutex_);
    const std::uint64_t key = next_key_++;
    try {
      // The worker may end before it is listed: its end waits for the lock
      // held here.
      std::thread worker([this, key, work = std::move(body)]() mutable noexcept {
        try {
          work();
        } catch (...) {
          // The body's captures, its Sender among them, are destroyed below,
          // which is all the receiver needs to see it end.
        }
        // Before anything else, so that no receiver waits on another
        // thread's end to see its channel close.
        work = nullptr;
        end(key);
      });
      running_.emplace(key, std::move(worker));
      return true;
    } catch (...) {
      // std::system_error when the system refuses the thread, std::bad_alloc
      // when its bookkeeping cannot be allocated; in both cases the closure,
      // and the body in it, has already been destroyed unrun.
      return false;
    }
  }

 private:
  Workers() = default;

  void end(std::uint64_t key) {
    std::optional<std::thread> before;
    {
      const std::lock_guard lock(mutex_);
      const auto found = running_.find(key);
      before = std::exchange(last_ended_, std::move(found->second));
      running_.erase(found);
    }
    // It has returned from its body: this waits only for the system's end of
    // that thread.
    if (before) before->join();
  }

  std::mutex mutex_;
  std::map<std::uint64_t, std::thread> running_;
  std::optional<std::thread> last_ended_;
  std::uint64_t next_key_ = 0;
};

}  // namespace

bool spawn(std::move_only_function<void()> body) { return Workers::instance().start(std::move(body)); }

}  // namespace tovik::platform
