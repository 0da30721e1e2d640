#pragma once

// An unbounded one-way queue from worker threads to the interface thread.
// The interface thread must never wait for a worker, so the receiving end
// only polls; the sending end never waits either, and a send to a receiver
// that is gone is dropped without a word, because a worker whose job was
// abandoned has no one left to tell.
//
// The receiver tells "nothing yet" (Empty) from "nothing ever again" (Gone):
// Gone means every sender has been dropped and every item sent before that
// has been taken. A worker that ends, by returning or by throwing, drops its
// sender, so a worker that died before its final message shows as Gone.
//
//   auto [tx, rx] = tovik::channel<Event>();
//   tovik::platform::spawn([tx = std::move(tx)] { tx.send(Event{...}); });
//   // once a frame:
//   const tovik::Received<Event> got = rx.try_receive();
//   if (const Event* event = std::get_if<Event>(&got)) { ... }
//   else if (std::holds_alternative<tovik::Gone>(got)) { ... }
//
// Senders are copyable (several workers may share one queue); the receiver
// is move-only. Every operation is thread-safe.
//
// A receiver that sleeps between polls (the window waits for input) learns
// that something arrived through set_arrival_signal.

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

namespace tovik {

// Nothing waiting now; a sender still exists.
struct Empty {
  bool operator==(const Empty&) const = default;
};
// Nothing waiting and no sender left: nothing will ever arrive.
struct Gone {
  bool operator==(const Gone&) const = default;
};

template <class T>
using Received = std::variant<T, Empty, Gone>;

template <class T>
struct Channel;

namespace channel_detail {

template <class T>
struct Shared {
  std::mutex mutex;
  std::deque<T> items;
  std::size_t senders = 1;
  bool receiver_alive = true;
};

inline std::atomic<void (*)()> arrival_signal{nullptr};

inline void signal_arrival() {
  if (void (*signal)() = arrival_signal.load(std::memory_order_acquire)) signal();
}

}  // namespace channel_detail

// Called on the sending thread after every item queued to a live receiver
// and when the last sender of a live receiver goes (Gone is news too), in
// every channel of the process; null stops it. The call must be safe on
// any thread and must not wait.
inline void set_arrival_signal(void (*signal)()) {
  channel_detail::arrival_signal.store(signal, std::memory_order_release);
}

template <class T>
class Sender {
 public:
  Sender(const Sender& other) : shared_(other.shared_) {
    if (shared_) {
      const std::lock_guard lock(shared_->mutex);
      ++shared_->senders;
    }
  }
  Sender& operator=(const Sender& other) {
    if (this != &other) *this = Sender(other);
    return *this;
  }
  Sender(Sender&& other) noexcept : shared_(std::move(other.shared_)) {}
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      drop();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ~Sender() { drop(); }

  // Queues `item` and says true; says false, and drops the item, when the
  // receiver is gone. Never waits beyond the queue's own short lock.
  bool send(T item) const {
    if (!shared_) return false;
    {
      const std::lock_guard lock(shared_->mutex);
      if (!shared_->receiver_alive) return false;
      shared_->items.push_back(std::move(item));
    }
    channel_detail::signal_arrival();
    return true;
  }

 private:
  void drop() {
    if (!shared_) return;
    bool gone = false;
    {
      const std::lock_guard lock(shared_->mutex);
      gone = --shared_->senders == 0 && shared_->receiver_alive;
    }
    shared_.reset();
    if (gone) channel_detail::signal_arrival();
  }

  template <class U>
  friend Channel<U> channel();
  explicit Sender(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}

  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
class Receiver {
 public:
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept : shared_(std::move(other.shared_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      drop();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ~Receiver() { drop(); }

  // The oldest item not yet taken; Empty when none waits and a sender is
  // left; Gone when none waits and none is left. Never blocks.
  Received<T> try_receive() {
    if (!shared_) return Gone{};
    const std::lock_guard lock(shared_->mutex);
    if (!shared_->items.empty()) {
      T item = std::move(shared_->items.front());
      shared_->items.pop_front();
      return Received<T>(std::in_place_index<0>, std::move(item));
    }
    if (shared_->senders == 0) return Gone{};
    return Empty{};
  }

 private:
  void drop() {
    if (!shared_) return;
    // Items left behind may own resources (an open lock file, say); they
    // are released now rather than when the last worker ends, and outside
    // the lock in case their destructors are slow.
    std::deque<T> unread;
    {
      const std::lock_guard lock(shared_->mutex);
      shared_->receiver_alive = false;
      unread.swap(shared_->items);
    }
    shared_.reset();
  }

  template <class U>
  friend Channel<U> channel();
  explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}

  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

// The two ends of one queue; `auto [tx, rx] = channel<T>();`.
template <class T>
struct Channel {
  Sender<T> sender;
  Receiver<T> receiver;
};

template <class T>
Channel<T> channel() {
  auto shared = std::make_shared<channel_detail::Shared<T>>();
  return Channel<T>{Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace tovik
