#pragma once

// State of each thread, destroyed when its thread ends, without a
// thread_local object that has a destructor.
//
// Such objects are not sound on Windows: mingw emulates thread-local
// storage, and the thread-exit hook that frees a thread's storage may run
// before the C++ runtime's one that destroys the objects in it, which then
// destroys freed memory. A slot keeps one pointer per thread in the system's
// own per-thread storage, which hands it to the slot's destroy function when
// the thread ends. The main thread's value is left to the end of the process.

#include <cstdint>
#include <memory>

namespace tovik::platform {

class ThreadSlot {
 public:
  // Runs when a thread whose value is not null ends, with that value. It
  // must use no thread_local variable: their storage may be gone by then.
  using Destroy = void (*)(void* value);

  // Takes a slot from the system for the rest of the process: it is never
  // given back, as a thread may still end while the process does. Ends the
  // process when the system has no slot left, as running out of memory does.
  explicit ThreadSlot(Destroy destroy);

  // This thread's value; null until set on this thread.
  void* get() const;
  // Ends the process when the system has no memory for it.
  void set(void* value) const;

 private:
  std::uintptr_t key_;
};

// This thread's T, made by its default constructor on first use and
// destroyed when the thread ends. Every use of one T shares the slot: give
// each its own type. T's destructor must use no thread_local variable (see
// ThreadSlot).
template <class T>
T& per_thread() {
  static const ThreadSlot slot([](void* value) { delete static_cast<T*>(value); });
  if (void* value = slot.get()) return *static_cast<T*>(value);
  auto made = std::make_unique<T>();
  slot.set(made.get());
  return *made.release();
}

}  // namespace tovik::platform
