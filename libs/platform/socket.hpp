#pragma once

// Sockets: the owner of one, IP socket addresses and their lookup, TCP
// streams (a client connect with a deadline, a listener on loopback), UDP
// datagrams with the peer's address, and a wait for input on a few sockets.
// A socket is not a descriptor: it is read, written and waited for only
// through these functions.
//
// Every socket is close-on-exec (the game client inherits none). A send or
// receive answers nullopt when nothing could move: at once on a non-blocking
// socket, or when a blocking one's own timeout (set_timeouts) passed.
//
//   auto stream = TRY(platform::connect(address, Clock::now() + 5s));
//   TRY_VOID(platform::set_timeouts(stream, 30s, 5s));
//   const std::optional<std::size_t> n = TRY(platform::receive_some(stream, buffer));

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/deadline.hpp"
#include "base/error.hpp"

// The system's socket address, as the QUIC library also takes it.
struct sockaddr;

namespace tovik::platform {

class Socket {
 public:
  Socket() = default;
  // Takes over a socket of the system (a descriptor here, a SOCKET handle on
  // Windows).
  explicit Socket(std::intptr_t native) : native_(native) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& other) noexcept : native_(std::exchange(other.native_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      close();
      native_ = std::exchange(other.native_, -1);
    }
    return *this;
  }
  ~Socket() { close(); }

  std::intptr_t native() const { return native_; }
  explicit operator bool() const { return native_ != -1; }
  void close();

 private:
  std::intptr_t native_ = -1;
};

// An IPv4 or IPv6 address and a port.
class SocketAddress {
 public:
  SocketAddress() = default;
  // From a system address of the IPv4 or IPv6 family.
  SocketAddress(const sockaddr* address, std::size_t length);

  // "1.2.3.4:5" or "[::1]:5"; numeric only, no name lookup.
  static Result<SocketAddress> parse(std::string_view text);
  // A numeric IP (dotted decimal, or IPv6 without brackets) and a port.
  static std::optional<SocketAddress> of_ip(std::string_view ip, std::uint16_t port);

  bool is_ipv6() const;
  std::uint16_t port() const;
  // The IP alone: dotted decimal, or the short IPv6 form without brackets.
  std::string ip_text() const;
  // The IP's 4 or 16 bytes in network order.
  std::span<const std::uint8_t> ip_bytes() const;
  // "1.2.3.4:5" or "[::1]:5".
  std::string to_string() const;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(storage_); }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(storage_); }
  std::size_t length() const;

  friend bool operator==(const SocketAddress& a, const SocketAddress& b);

 private:
  // As large and aligned as the system's sockaddr_storage.
  alignas(8) unsigned char storage_[128] = {};
};

// The addresses of a host (a name or a numeric IP) and port, in the
// resolver's order; a failed lookup is the resolver's own error.
Result<std::vector<SocketAddress>> resolve(std::string_view host, std::uint16_t port);

// The address a socket is bound to.
Result<SocketAddress> local_address(const Socket& socket);

// TCP

// A blocking stream to `to`, connected before `deadline` or failed with the
// system's timed-out error.
Result<Socket> connect(const SocketAddress& to, Deadline deadline);
// Whether sends and receives on `socket` wait (the default of connect's
// streams) or answer at once (listeners', accepted streams', UDP sockets').
Status set_blocking(const Socket& socket, bool blocking);
// How long one receive and one send on a blocking stream wait at most.
Status set_timeouts(const Socket& stream, std::chrono::milliseconds receive, std::chrono::milliseconds send);
// The receive timeout of a stream; none when it has none.
std::optional<std::chrono::milliseconds> receive_timeout(const Socket& stream);
// Some of `bytes`; a peer that has gone raises no signal, it is an error.
Result<std::optional<std::size_t>> send_some(const Socket& stream, std::span<const std::uint8_t> bytes);
// Some bytes into `buffer`; 0 once the peer has ended its side.
Result<std::optional<std::size_t>> receive_some(const Socket& stream, std::span<std::uint8_t> buffer);
// Ends the sending side: the peer reads the end after what was sent.
Status shutdown_send(const Socket& stream);

// A non-blocking listener on 127.0.0.1 at a free port; `backlog` bounds
// the connections that wait to be accepted, the system's most when none.
Result<Socket> listen_loopback(std::optional<int> backlog = std::nullopt);
// The next waiting connection as a non-blocking stream; none when none
// waits (or it gave up before it was accepted).
Result<std::optional<Socket>> accept(const Socket& listener);

// Two connected blocking streams, one for each side of a conversation.
Result<std::pair<Socket, Socket>> stream_pair();

// UDP

// A non-blocking UDP socket bound to `address` (an IPv6 one takes IPv6
// only).
Result<Socket> bind_udp(const SocketAddress& address);
// One datagram to `to`.
Result<std::optional<std::size_t>> send_datagram(const Socket& socket, std::span<const std::uint8_t> bytes,
                                                 const SocketAddress& to);
// One datagram into `buffer` (cut to its size), with its sender.
Result<std::optional<std::size_t>> receive_datagram(const Socket& socket, std::span<std::uint8_t> buffer,
                                                    SocketAddress& from);

// Waiting

// A socket to wait for; `ready` tells that it has input, an end or an error.
struct Readable {
  const Socket* socket = nullptr;
  bool ready = false;
};

// Waits until one of `sockets` is ready or `timeout` passes (a signal does
// not end the wait early); how many are ready. Sockets that hold none never
// are.
Result<std::size_t> wait_readable(std::span<Readable> sockets, std::chrono::milliseconds timeout);

// Ends another thread's wait_readable early: that wait includes socket(),
// which turns ready on signal() and stays so until clear().
class Wake {
 public:
  // Without the system's resources for it, signal() does nothing.
  Wake();
  const Socket& socket() const { return receiver_; }
  // Any thread may call this.
  void signal() const;
  void clear() const;

 private:
  Socket receiver_;
  Socket sender_;
};

}  // namespace tovik::platform
