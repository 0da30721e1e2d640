#include "transport/reactor.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace tovik_transport {

namespace {

// poll counts in int milliseconds; a turn towards a far deadline (or none,
// Deadline::max()) wakes after this and the caller turns again.
constexpr auto max_poll_wait = std::chrono::seconds(60);

}  // namespace

Reactor::Reactor() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Reactor::~Reactor() = default;

Reactor& Reactor::current() {
  thread_local Reactor reactor;
  return reactor;
}

void Reactor::add(Source* source) { sources_.push_back(source); }

void Reactor::remove(Source* source) {
  // Leave a hole while a turn may be walking the list; turn() compacts it.
  std::replace(sources_.begin(), sources_.end(), source, static_cast<Source*>(nullptr));
}

void Reactor::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_fd_.get(), &one, sizeof one);
}

void Reactor::turn(Deadline until) {
  std::erase(sources_, nullptr);
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    if (sources_[i]) sources_[i]->flush();
  }
  Deadline wake_at = until;
  std::vector<pollfd> fds;
  std::vector<Source*> polled;
  fds.push_back({wake_fd_.get(), POLLIN, 0});
  for (Source* s : sources_) {
    if (!s) continue;
    wake_at = std::min(wake_at, s->next_timer());
    fds.push_back({s->fd(), POLLIN, 0});
    polled.push_back(s);
  }
  const auto now = Clock::now();
  int timeout_ms = 0;
  if (wake_at > now) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake_at - now);
    timeout_ms = static_cast<int>(std::min<std::chrono::milliseconds>(wait, max_poll_wait).count());
  }
  const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
  if (ready > 0) {
    if (fds[0].revents) {
      std::uint64_t count;
      [[maybe_unused]] const ssize_t n = ::read(wake_fd_.get(), &count, sizeof count);
    }
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if (!fds[i + 1].revents) continue;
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
