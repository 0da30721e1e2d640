#include "platform/spawn.hpp"

#include <thread>
#include <utility>

namespace tovik::platform {

bool spawn(std::move_only_function<void()> body) {
  try {
    std::thread([work = std::move(body)]() mutable noexcept {
      try {
        work();
      } catch (...) {
        // The body's captures, its Sender among them, are destroyed with the
        // thread's closure, which is all the receiver needs to see it end.
      }
    }).detach();
    return true;
  } catch (...) {
    // std::system_error when the system refuses the thread, std::bad_alloc
    // when its bookkeeping cannot be allocated; in both cases the closure,
    // and the body in it, has already been destroyed unrun.
    return false;
  }
}

}  // namespace tovik::platform
