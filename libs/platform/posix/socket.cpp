/*
 * Wraps the system's socket calls for lookup, TCP, UDP, polling and waking a waiting thread. Sends
 * and receives share one convention through moved(): a count, an empty optional when nothing could
 * move, or an error. connect returns a blocking stream, whose waits set_timeouts can bound, while
 * listen_loopback, accept and bind_udp return non-blocking sockets that suit wait_readable. Wake
 * turns a signal into a datagram that stays queued until clear() drains it.
 */
#include "platform/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <memory>

#include "platform/fd.hpp"
#include "platform/socket_system.hpp"

namespace tovik::platform {

namespace {

static_assert(sizeof(sockaddr_storage) == 128);
static_assert(system::laid_out_alike<sockaddr_in, sockaddr_in6>());

int fd_of(const Socket& socket) { return static_cast<int>(socket.native()); }

// The error of the call that just failed.
Error errno_error() { return Error::from_errno(errno); }

// What a send or receive moved: a count, nothing (a non-blocking socket had
// no room or no input, or a blocking one's timeout passed), or an error.
Result<std::optional<std::size_t>> moved(ssize_t n) {
  // Zero is a count, not "nothing": from a stream read into a non-empty buffer it means that the
  // peer has finished sending, so it must stay distinct from the empty optional.
  if (n >= 0) return static_cast<std::size_t>(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
  return fail(errno_error());
}

timeval to_timeval(std::chrono::milliseconds d) {
  // A zero timeout would mean none at all.
  const auto ms = std::max<std::int64_t>(d.count(), 1);
  // 1500 ms gives 1 s and 500000 µs; 0 ms is raised to 1 ms and gives 1000 µs.
  return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
}

// poll counts in int milliseconds.
int poll_milliseconds(std::chrono::milliseconds d) {
  // A negative count would make poll wait without end, so it becomes 0, an immediate look. Counts
  // above INT_MAX are cut to it instead of overflowing.
  return static_cast<int>(std::clamp<std::int64_t>(d.count(), 0, INT_MAX));
}

}  // namespace

void Socket::close() {
  // As with files, close() is not retried: the socket is gone either way.
  if (native_ != -1) ::close(static_cast<int>(native_));
  // Makes a second close() do nothing, where it could otherwise close a descriptor that has since
  // taken the same number.
  native_ = -1;
}

// Addresses

namespace system {

const std::uint16_t ipv4_family = AF_INET;
const std::uint16_t ipv6_family = AF_INET6;

// inet_pton gives 0 for malformed text and -1 for an unknown family; both become false. `ip` needs
// room for 4 bytes with IPv4 and 16 with IPv6.
bool ip_of_text(std::uint16_t family, const std::string& text, void* ip) {
  return ::inet_pton(family, text.c_str(), ip) == 1;
}

std::string text_of_ip(std::uint16_t family, const void* ip) {
  char text[INET6_ADDRSTRLEN] = {};
  // A family that inet_ntop does not know gives an empty string. The buffer fits the longest IPv6
  // text and so any IPv4 text.
  if (::inet_ntop(family, ip, text, sizeof text) == nullptr) return {};
  return text;
}

}  // namespace system

Result<std::vector<SocketAddress>> resolve(std::string_view host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One entry per address rather than one per socket type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(std::string(host).c_str(), std::to_string(port).c_str(), &hints, &found);
  // getaddrinfo returns codes of its own; only EAI_SYSTEM means that the reason is in errno.
  if (rc == EAI_SYSTEM) return fail(errno_error());
  if (rc != 0) {
    return fail(
        Error::io(EINVAL, fmt::format("failed to look up address information: {}", ::gai_strerror(rc))));
  }
  // Owns the list from here on, so it is freed even if growing the vector throws.
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
  std::vector<SocketAddress> out;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET || a->ai_family == AF_INET6) out.emplace_back(a->ai_addr, a->ai_addrlen);
  }
  return out;
}

Result<SocketAddress> local_address(const Socket& socket) {
  sockaddr_storage name{};
  // Goes in as the room available and comes out as the size of the address.
  socklen_t length = sizeof name;
  if (::getsockname(fd_of(socket), reinterpret_cast<sockaddr*>(&name), &length) != 0)
    return fail(errno_error());
  return SocketAddress(reinterpret_cast<const sockaddr*>(&name), length);
}

// TCP

Result<Socket> connect(const SocketAddress& to, Deadline deadline) {
  // Non-blocking from the start, so that connect returns at once with EINPROGRESS and the deadline
  // governs the wait in poll.
  Socket stream(::socket(to.get()->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!stream) return fail(errno_error());
  if (::connect(fd_of(stream), to.get(), static_cast<socklen_t>(to.length())) != 0) {
    if (errno != EINPROGRESS) return fail(errno_error());
    for (;;) {
      // Rounded up: a wait cut short of the deadline would fail before it.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return fail(Error::from_errno(ETIMEDOUT));
      pollfd p{fd_of(stream), POLLOUT, 0};
      const int n = ::poll(&p, 1, poll_milliseconds(left));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(errno_error());
      if (n > 0) break;
    }
    // Being writable only says that the attempt is over, not that it succeeded. SO_ERROR holds the
    // outcome, 0 for a connection.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd_of(stream), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error != 0) return fail(Error::from_errno(error));
  }
  TRY_VOID(set_blocking(stream, true));
  return stream;
}

Status set_blocking(const Socket& socket, bool blocking) {
  // F_SETFL replaces the status flags as a set, so the current ones are read first and only
  // O_NONBLOCK is changed.
  const int flags = ::fcntl(fd_of(socket), F_GETFL);
  if (flags < 0) return fail(errno_error());
  const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
  if (::fcntl(fd_of(socket), F_SETFL, wanted) != 0) return fail(errno_error());
  return {};
}

Status set_timeouts(const Socket& stream, std::chrono::milliseconds receive, std::chrono::milliseconds send) {
  const timeval r = to_timeval(receive);
  const timeval s = to_timeval(send);
  // The options are set one after the other: if the second fails, the receive timeout is already
  // in force.
  if (::setsockopt(fd_of(stream), SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r) != 0 ||
      ::setsockopt(fd_of(stream), SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s) != 0) {
    return fail(errno_error());
  }
  return {};
}

std::optional<std::chrono::milliseconds> receive_timeout(const Socket& stream) {
  timeval t{};
  socklen_t size = sizeof t;
  if (::getsockopt(fd_of(stream), SOL_SOCKET, SO_RCVTIMEO, &t, &size) != 0) return std::nullopt;
  // Rounded up so that a timeout below a millisecond does not look like none: 500 µs gives 1 ms,
  // not 0.
  const std::chrono::milliseconds d =
      std::chrono::seconds(t.tv_sec) +
      std::chrono::ceil<std::chrono::milliseconds>(std::chrono::microseconds(t.tv_usec));
  if (d.count() == 0) return std::nullopt;
  return d;
}

Result<std::optional<std::size_t>> send_some(const Socket& stream, std::span<const std::uint8_t> bytes) {
  // MSG_NOSIGNAL makes a vanished peer an EPIPE error instead of a SIGPIPE. The count may be
  // smaller than `bytes`, and the caller must send the rest.
  return moved(
      retry_on_interrupt([&] { return ::send(fd_of(stream), bytes.data(), bytes.size(), MSG_NOSIGNAL); }));
}

Result<std::optional<std::size_t>> receive_some(const Socket& stream, std::span<std::uint8_t> buffer) {
  return moved(retry_on_interrupt([&] { return ::recv(fd_of(stream), buffer.data(), buffer.size(), 0); }));
}

Status shutdown_send(const Socket& stream) {
  // Ends only the sending half: the peer reads the end of the stream, while this side can still
  // receive.
  if (::shutdown(fd_of(stream), SHUT_WR) != 0) return fail(errno_error());
  return {};
}

Result<Socket> listen_loopback(std::optional<int> backlog) {
  Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener) return fail(errno_error());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the kernel pick a free port, which local_address() can then tell.
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_of(listener), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_of(listener), backlog.value_or(SOMAXCONN)) != 0) {
    return fail(errno_error());
  }
  return listener;
}

Result<std::optional<Socket>> accept(const Socket& listener) {
  // On Linux an accepted socket does not inherit the listener's non-blocking mode, so both flags
  // are asked for again.
  const int fd = retry_on_interrupt(
      [&] { return ::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK); });
  if (fd >= 0) return Socket(fd);
  // A client that gave up between connecting and this accept is its own
  // loss, not the listener's.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return std::nullopt;
  return fail(errno_error());
}

Result<std::pair<Socket, Socket>> stream_pair() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return fail(errno_error());
  return std::pair{Socket(ends[0]), Socket(ends[1])};
}

// UDP

Result<Socket> bind_udp(const SocketAddress& address) {
  Socket socket(::socket(address.get()->sa_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket) return fail(errno_error().context("cannot open a UDP socket"));
  if (address.is_ipv6()) {
    // Keeps the IPv6 socket off IPv4 traffic, so that an IPv4 socket can be bound to the same port
    // beside it.
    const int one = 1;
    ::setsockopt(fd_of(socket), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  }
  if (::bind(fd_of(socket), address.get(), static_cast<socklen_t>(address.length())) != 0) {
    return fail(errno_error().context(fmt::format("cannot bind a UDP socket to {}", address.to_string())));
  }
  return socket;
}

Result<std::optional<std::size_t>> send_datagram(const Socket& socket, std::span<const std::uint8_t> bytes,
                                                 const SocketAddress& to) {
  return moved(retry_on_interrupt([&] {
    return ::sendto(fd_of(socket), bytes.data(), bytes.size(), MSG_DONTWAIT, to.get(),
                    static_cast<socklen_t>(to.length()));
  }));
}

Result<std::optional<std::size_t>> receive_datagram(const Socket& socket, std::span<std::uint8_t> buffer,
                                                    SocketAddress& from) {
  sockaddr_storage sender{};
  socklen_t length = sizeof sender;
  const ssize_t n = retry_on_interrupt([&] {
    return ::recvfrom(fd_of(socket), buffer.data(), buffer.size(), MSG_DONTWAIT,
                      reinterpret_cast<sockaddr*>(&sender), &length);
  });
  // `from` changes only when a datagram arrived, an empty one included. On failure nothing runs
  // between recvfrom and moved(), which still needs errno.
  if (n >= 0) from = SocketAddress(reinterpret_cast<const sockaddr*>(&sender), length);
  return moved(n);
}

// Waiting

Result<std::size_t> wait_readable(std::span<Readable> sockets, std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds;
  fds.reserve(sockets.size());
  // poll passes over negative descriptors.
  for (Readable& r : sockets) fds.push_back(pollfd{r.socket ? fd_of(*r.socket) : -1, POLLIN, 0});
  // A fixed end keeps an interrupted poll from starting the whole timeout again.
  const Deadline until = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    const int n = ::poll(fds.data(), fds.size(), poll_milliseconds(left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno_error());
    // Errors and hang-ups count as ready too, since poll reports them unasked and the next read
    // will show them. Entries without a socket still have a slot, so the indexes match.
    for (std::size_t i = 0; i < fds.size(); ++i) sockets[i].ready = fds[i].fd >= 0 && fds[i].revents != 0;
    return static_cast<std::size_t>(n);
  }
}

Wake::Wake() {
  // A datagram pair: every signal is one datagram, and clear() takes them
  // all.
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) return;
  receiver_ = Socket(ends[0]);
  sender_ = Socket(ends[1]);
}

void Wake::signal() const {
  // A full queue already wakes the receiver.
  const std::uint8_t one = 1;
  [[maybe_unused]] const ssize_t n = ::send(fd_of(sender_), &one, sizeof one, MSG_DONTWAIT | MSG_NOSIGNAL);
}

void Wake::clear() const {
  std::uint8_t byte;
  // A signal that arrives during the drain is taken with the others, so clear first and look for
  // the announced work afterwards.
  while (::recv(fd_of(receiver_), &byte, sizeof byte, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace tovik::platform
