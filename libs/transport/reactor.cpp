#include "transport/reactor.hpp"

#include <algorithm>

#include "platform/thread_slot.hpp"
#include "transport/quic_detail.hpp"

namespace tovik_transport {

namespace {

// A turn towards a far deadline (or none, Deadline::max()) wakes after this
// and the caller turns again.
constexpr auto max_wait = std::chrono::seconds(60);

}  // namespace

detail::ThreadState& detail::thread_state() { return tovik::platform::per_thread<ThreadState>(); }

Reactor::Reactor() = default;

Reactor::~Reactor() = default;

Reactor& Reactor::current() { return detail::thread_state().reactor; }

void Reactor::add(Source* source) { sources_.push_back(source); }

void Reactor::remove(Source* source) {
  // Leave a hole while a turn may be walking the list; turn() compacts it.
  std::replace(sources_.begin(), sources_.end(), source, static_cast<Source*>(nullptr));
}

void Reactor::wake() { wake_.signal(); }

void Reactor::turn(Deadline until) {
  std::erase(sources_, nullptr);
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    if (sources_[i]) sources_[i]->flush();
  }
  Deadline wake_at = until;
  std::vector<tovik::platform::Readable> waits;
  std::vector<Source*> polled;
  waits.push_back({&wake_.socket()});
  for (Source* s : sources_) {
    if (!s) continue;
    wake_at = std::min(wake_at, s->next_timer());
    waits.push_back({&s->socket()});
    polled.push_back(s);
  }
  const auto now = Clock::now();
  std::chrono::milliseconds timeout(0);
  if (wake_at > now) {
    timeout = std::min<std::chrono::milliseconds>(std::chrono::ceil<std::chrono::milliseconds>(wake_at - now),
                                                  max_wait);
  }
  // A failed wait is a turn with nothing ready; the timers still run.
  const auto ready = tovik::platform::wait_readable(waits, timeout);
  if (ready && *ready > 0) {
    if (waits[0].ready) wake_.clear();
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if (!waits[i + 1].ready) continue;
      // A source removed during this turn has left the list.
      if (std::find(sources_.begin(), sources_.end(), polled[i]) == sources_.end()) continue;
      polled[i]->on_readable();
    }
  }
  const auto after = Clock::now();
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    if (sources_[i] && sources_[i]->next_timer() <= after) sources_[i]->on_timer(after);
  }
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    if (sources_[i]) sources_[i]->flush();
  }
}

}  // namespace tovik_transport
