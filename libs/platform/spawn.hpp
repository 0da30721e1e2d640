#pragma once

// Starting a worker thread that the caller never joins. Two things would otherwise end
// the whole program: an exception escaping the thread's body, and the system
// refusing a new thread (std::thread's constructor throws). spawn absorbs
// both.
//
// A worker reports only through what its body holds, usually the Sender of a
// Channel: when the body ends, by returning or by throwing, it is destroyed
// and its Sender with it, so the receiving end sees Gone once it has taken
// everything sent. When no thread can be made, the body is destroyed without
// running, with the same effect.
//
//   auto [tx, rx] = tovik::channel<Event>();
//   if (!tovik::platform::spawn([tx = std::move(tx), folder] { tx.send(check(folder)); })) {
//     // nothing runs; rx answers Gone at once
//   }
//
// A body that throws ends silently: it owes the program no message beyond
// what it has sent. No caller waits for the thread, so whatever the body
// uses must be its own copy, or live until the program ends. On Linux the
// thread is detached; on Windows the next worker to end joins it, as
// winpthreads' detach can lose a thread (see win32/spawn.cpp).

#include <functional>

namespace tovik::platform {

// Runs `body` on a new thread and says true; says false, having
// destroyed `body` unrun, when the thread cannot be made.
bool spawn(std::move_only_function<void()> body);

}  // namespace tovik::platform
