/*
 * Wraps one pthread key: each thread has its own value, null until set, and pthreads calls a given
 * `destroy` on a thread's non-null value at its exit.
 */
#include "platform/thread_slot.hpp"

#include <pthread.h>

#include <cstdlib>

namespace tovik::platform {

static_assert(sizeof(pthread_key_t) <= sizeof(std::uintptr_t));

ThreadSlot::ThreadSlot(Destroy destroy) {
  pthread_key_t key;
  if (pthread_key_create(&key, destroy) != 0) std::abort();
  key_ = static_cast<std::uintptr_t>(key);
}

void* ThreadSlot::get() const { return pthread_getspecific(static_cast<pthread_key_t>(key_)); }

void ThreadSlot::set(void* value) const {
  if (pthread_setspecific(static_cast<pthread_key_t>(key_), value) != 0) std::abort();
}

}  // namespace tovik::platform
