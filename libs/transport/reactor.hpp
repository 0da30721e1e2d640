#pragma once

// A small single-threaded reactor: the asynchronous runtime that realm
// connections run on. Each thread has its own (Reactor::current()); every
// endpoint made on a thread attaches to that thread's reactor and is driven
// only while that thread waits in block_on (or turns the reactor itself).
//
// An asynchronous operation is written as a poll function that looks at
// connection state and answers "not yet" (nullopt) or its result; block_on
// turns the reactor (socket reads, timers, packet writes) until the poll
// function answers or the deadline passes. The deadline is an absolute
// instant that the caller owns and passes down unchanged, so one deadline
// can bound a chain of waits; nothing here picks a wait of its own. Nothing
// here starts a thread.

#include <functional>
#include <optional>
#include <vector>

#include "base/deadline.hpp"
#include "base/error.hpp"
#include "platform/socket.hpp"

namespace tovik_transport {

using tovik::Clock;
using tovik::Deadline;
using tovik::deadline_elapsed;

// Something the reactor drives: one socket and the timers behind it.
class Source {
 public:
  virtual ~Source() = default;
  virtual const tovik::platform::Socket& socket() const = 0;
  // The next instant at which on_timer must run; Deadline::max() for none.
  virtual Deadline next_timer() const = 0;
  virtual void on_readable() = 0;
  virtual void on_timer(Deadline now) = 0;
  // Hands queued output to the network.
  virtual void flush() = 0;
};

class Reactor {
 public:
  Reactor();
  ~Reactor();
  Reactor(const Reactor&) = delete;
  Reactor& operator=(const Reactor&) = delete;

  // This thread's reactor, made on first use and destroyed with the thread.
  static Reactor& current();

  void add(Source* source);
  void remove(Source* source);

  // One round: flush output, wait until input, a timer or `until`, then
  // handle what is ready and flush again. Returns at once after a wake().
  void turn(Deadline until);

  // Makes a turn that waits return early. The only member that other
  // threads may call.
  void wake();

 private:
  std::vector<Source*> sources_;
  tovik::platform::Wake wake_;
};

// Turns this thread's reactor until `poll` answers or `deadline` passes; on
// the deadline the result is deadline_elapsed(). `poll` is asked once
// before any waiting, so an operation that is already done never waits.
template <class T>
tovik::Result<T> block_on(const std::function<std::optional<tovik::Result<T>>()>& poll, Deadline deadline) {
  Reactor& reactor = Reactor::current();
  for (;;) {
    if (auto answer = poll()) return std::move(*answer);
    if (Clock::now() >= deadline) return tovik::fail(deadline_elapsed());
    reactor.turn(deadline);
  }
}

}  // namespace tovik_transport
