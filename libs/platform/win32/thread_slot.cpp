#include "platform/thread_slot.hpp"

#include <windows.h>

#include <cstdlib>

namespace tovik::platform {

// Fiber storage rather than thread storage: Windows itself hands its value
// to the destroy function when a thread ends, whoever started the thread.
ThreadSlot::ThreadSlot(Destroy destroy) {
  const DWORD key = FlsAlloc(destroy);
  if (key == FLS_OUT_OF_INDEXES) std::abort();
  key_ = key;
}

void* ThreadSlot::get() const { return FlsGetValue(static_cast<DWORD>(key_)); }

void ThreadSlot::set(void* value) const {
  if (!FlsSetValue(static_cast<DWORD>(key_), value)) std::abort();
}

}  // namespace tovik::platform
