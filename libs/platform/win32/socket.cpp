#include "platform/socket.hpp"

// winsock2.h before windows.h, which would otherwise bring the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mstcpip.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <memory>

#include "platform/socket_system.hpp"
#include "platform/system_error.hpp"
#include "platform/win32/utf16.hpp"

namespace tovik::platform {

namespace {

static_assert(sizeof(sockaddr_storage) == 128);
static_assert(static_cast<std::intptr_t>(INVALID_SOCKET) == -1);
static_assert(system::laid_out_alike<sockaddr_in, sockaddr_in6>());

// The switch for the reports of unreachable ports on a UDP socket, which
// mingw's headers lack (SIO_UDP_CONNRESET).
constexpr DWORD udp_connection_reset = _WSAIOW(IOC_VENDOR, 12);

// Winsock must be started once before any other call of it; it stays up for
// the life of the process.
bool winsock_started() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET handle_of(const Socket& socket) { return static_cast<SOCKET>(socket.native()); }

// The error of the Winsock call that just failed.
Error socket_error() { return system_error(::WSAGetLastError()); }

// A new socket that no started process inherits (the game client gets none
// of the launcher's).
Result<Socket> new_socket(int family, int type, int protocol) {
  if (!winsock_started()) return fail(system_error(WSANOTINITIALISED));
  const SOCKET s = ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return fail(socket_error());
  return Socket(static_cast<std::intptr_t>(s));
}

// What a send or receive moved: a count, nothing (a non-blocking socket had
// no room or no input, or a blocking one's timeout passed), or an error.
Result<std::optional<std::size_t>> moved(int n) {
  if (n >= 0) return static_cast<std::size_t>(n);
  const int code = ::WSAGetLastError();
  if (code == WSAEWOULDBLOCK || code == WSAETIMEDOUT) return std::nullopt;
  return fail(system_error(code));
}

// One call moves at most an int of bytes.
int call_bytes(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

// The waits count in int milliseconds.
int wait_milliseconds(std::chrono::milliseconds d) {
  return static_cast<int>(std::clamp<std::int64_t>(d.count(), 0, INT_MAX));
}

DWORD timeout_milliseconds(std::chrono::milliseconds d) {
  // A zero timeout would mean none at all.
  return static_cast<DWORD>(std::clamp<std::int64_t>(d.count(), 1, MAXDWORD - 1));
}

// Waits until a connect in progress ends, or the deadline passes. select,
// not WSAPoll: WSAPoll of older Windows never reports a failed connect.
Status wait_connected(const Socket& stream, Deadline deadline) {
  for (;;) {
    // Rounded up: a wait cut short of the deadline would fail before it.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return fail(system_error(WSAETIMEDOUT));
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(handle_of(stream), &writable);
    FD_SET(handle_of(stream), &failed);
    const int ms = wait_milliseconds(left);
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    const int n = ::select(0, nullptr, &writable, &failed, &wait);
    if (n == SOCKET_ERROR) return fail(socket_error());
    if (n > 0) break;
  }
  int error = 0;
  int size = sizeof error;
  if (::getsockopt(handle_of(stream), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
    error = ::WSAGetLastError();
  if (error != 0) return fail(system_error(error));
  return {};
}

}  // namespace

void Socket::close() {
  if (native_ != -1) ::closesocket(static_cast<SOCKET>(native_));
  native_ = -1;
}

// Addresses

namespace system {

const std::uint16_t ipv4_family = AF_INET;
const std::uint16_t ipv6_family = AF_INET6;

bool ip_of_text(std::uint16_t family, const std::string& text, void* ip) {
  return winsock_started() && ::inet_pton(family, text.c_str(), ip) == 1;
}

std::string text_of_ip(std::uint16_t family, const void* ip) {
  char text[INET6_ADDRSTRLEN] = {};
  if (!winsock_started() || ::inet_ntop(family, ip, text, sizeof text) == nullptr) return {};
  return text;
}

}  // namespace system

Result<std::vector<SocketAddress>> resolve(std::string_view host, std::uint16_t port) {
  if (!winsock_started()) return fail(system_error(WSANOTINITIALISED));
  // The wide lookup takes a name beyond ASCII as it is.
  const std::wstring name = TRY(win32::to_utf16(host));
  const std::wstring service = std::to_wstring(port);
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  // One entry per address rather than one per socket type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  ADDRINFOW* found = nullptr;
  const int rc = ::GetAddrInfoW(name.c_str(), service.c_str(), &hints, &found);
  // The resolver's own error, worded as on Linux.
  if (rc != 0)
    return fail(
        Error::io(rc, fmt::format("failed to look up address information: {}", system_error(rc).message())));
  const std::unique_ptr<ADDRINFOW, decltype(&::FreeAddrInfoW)> owned(found, &::FreeAddrInfoW);
  std::vector<SocketAddress> out;
  for (const ADDRINFOW* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET || a->ai_family == AF_INET6) out.emplace_back(a->ai_addr, a->ai_addrlen);
  }
  return out;
}

Result<SocketAddress> local_address(const Socket& socket) {
  sockaddr_storage name{};
  int length = sizeof name;
  if (::getsockname(handle_of(socket), reinterpret_cast<sockaddr*>(&name), &length) != 0)
    return fail(socket_error());
  return SocketAddress(reinterpret_cast<const sockaddr*>(&name), static_cast<std::size_t>(length));
}

// TCP

Result<Socket> connect(const SocketAddress& to, Deadline deadline) {
  Socket stream = TRY(new_socket(to.get()->sa_family, SOCK_STREAM, IPPROTO_TCP));
  TRY_VOID(set_blocking(stream, false));
  if (::connect(handle_of(stream), to.get(), static_cast<int>(to.length())) != 0) {
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return fail(socket_error());
    TRY_VOID(wait_connected(stream, deadline));
  }
  TRY_VOID(set_blocking(stream, true));
  return stream;
}

Status set_blocking(const Socket& socket, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  if (::ioctlsocket(handle_of(socket), FIONBIO, &non_blocking) != 0) return fail(socket_error());
  return {};
}

// After a send has timed out, Windows leaves the stream in a state it does
// not promise anything about: callers end it then.
Status set_timeouts(const Socket& stream, std::chrono::milliseconds receive, std::chrono::milliseconds send) {
  const DWORD r = timeout_milliseconds(receive);
  const DWORD s = timeout_milliseconds(send);
  if (::setsockopt(handle_of(stream), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&r), sizeof r) !=
          0 ||
      ::setsockopt(handle_of(stream), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&s), sizeof s) !=
          0) {
    return fail(socket_error());
  }
  return {};
}

std::optional<std::chrono::milliseconds> receive_timeout(const Socket& stream) {
  DWORD t = 0;
  int size = sizeof t;
  if (::getsockopt(handle_of(stream), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&t), &size) != 0)
    return std::nullopt;
  if (t == 0) return std::nullopt;
  return std::chrono::milliseconds(t);
}

Result<std::optional<std::size_t>> send_some(const Socket& stream, std::span<const std::uint8_t> bytes) {
  // Windows raises no signal for a peer that has gone.
  return moved(
      ::send(handle_of(stream), reinterpret_cast<const char*>(bytes.data()), call_bytes(bytes.size()), 0));
}

Result<std::optional<std::size_t>> receive_some(const Socket& stream, std::span<std::uint8_t> buffer) {
  // The receive timeout is waited for here, not by the system: a receive
  // that times out inside Windows leaves the stream in a state it promises
  // nothing about, and Wine does not end the receive at all.
  if (const auto timeout = receive_timeout(stream)) {
    WSAPOLLFD input{handle_of(stream), POLLRDNORM, 0};
    const int n = ::WSAPoll(&input, 1, wait_milliseconds(*timeout));
    if (n == SOCKET_ERROR) return fail(socket_error());
    if (n == 0) return std::nullopt;
  }
  return moved(
      ::recv(handle_of(stream), reinterpret_cast<char*>(buffer.data()), call_bytes(buffer.size()), 0));
}

Status shutdown_send(const Socket& stream) {
  if (::shutdown(handle_of(stream), SD_SEND) != 0) return fail(socket_error());
  return {};
}

Result<Socket> listen_loopback(std::optional<int> backlog) {
  Socket listener = TRY(new_socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  // Without it another program could bind the same port and take the
  // connections meant for this one.
  const BOOL one = TRUE;
  ::setsockopt(handle_of(listener), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
               sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(handle_of(listener), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(handle_of(listener), backlog.value_or(SOMAXCONN)) != 0) {
    return fail(socket_error());
  }
  TRY_VOID(set_blocking(listener, false));
  return listener;
}

Result<std::optional<Socket>> accept(const Socket& listener) {
  const SOCKET s = ::accept(handle_of(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    // A client that gave up between connecting and this accept is its own
    // loss, not the listener's.
    const int code = ::WSAGetLastError();
    if (code == WSAEWOULDBLOCK || code == WSAECONNRESET) return std::nullopt;
    return fail(system_error(code));
  }
  Socket stream(static_cast<std::intptr_t>(s));
  // An accepted socket takes the listener's settings but not its creation
  // flags: it would be inherited.
  if (!::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0)) return fail(last_error());
  TRY_VOID(set_blocking(stream, false));
  return std::optional<Socket>(std::move(stream));
}

Result<std::pair<Socket, Socket>> stream_pair() {
  // Windows has no socketpair: the two ends meet through a listener on
  // loopback, which only this call knows of and which is gone after.
  const Socket listener = TRY(listen_loopback(1));
  const SocketAddress address = TRY(local_address(listener));
  constexpr auto connect_wait = std::chrono::seconds(5);
  Socket one = TRY(connect(address, Clock::now() + connect_wait));
  const SocketAddress one_address = TRY(local_address(one));
  // Another program on the machine may connect first; only the stream that
  // came from `one` is its other end.
  const Deadline until = Clock::now() + connect_wait;
  for (;;) {
    std::optional<Socket> other = TRY(accept(listener));
    if (other) {
      sockaddr_storage peer{};
      int length = sizeof peer;
      if (::getpeername(handle_of(*other), reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
          SocketAddress(reinterpret_cast<const sockaddr*>(&peer), static_cast<std::size_t>(length)) ==
              one_address) {
        TRY_VOID(set_blocking(*other, true));
        return std::pair{std::move(one), std::move(*other)};
      }
      continue;
    }
    if (Clock::now() >= until) return fail(system_error(WSAETIMEDOUT));
    Readable waiting[] = {{&listener}};
    TRY(wait_readable(waiting, std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now())));
  }
}

// UDP

Result<Socket> bind_udp(const SocketAddress& address) {
  auto opened = new_socket(address.get()->sa_family, SOCK_DGRAM, IPPROTO_UDP);
  if (!opened) return fail(std::move(opened).error().context("cannot open a UDP socket"));
  Socket socket = std::move(*opened);
  if (address.is_ipv6()) {
    const DWORD one = 1;
    ::setsockopt(handle_of(socket), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&one),
                 sizeof one);
  }
  // By default a datagram that meets a closed port makes the next receive
  // fail with WSAECONNRESET; a QUIC connection must outlive one lost
  // datagram, as it does on Linux.
  BOOL report = FALSE;
  DWORD returned = 0;
  if (::WSAIoctl(handle_of(socket), udp_connection_reset, &report, sizeof report, nullptr, 0, &returned,
                 nullptr, nullptr) != 0)
    return fail(socket_error().context("cannot open a UDP socket"));
  if (::bind(handle_of(socket), address.get(), static_cast<int>(address.length())) != 0) {
    return fail(socket_error().context(fmt::format("cannot bind a UDP socket to {}", address.to_string())));
  }
  TRY_VOID(set_blocking(socket, false));
  return socket;
}

Result<std::optional<std::size_t>> send_datagram(const Socket& socket, std::span<const std::uint8_t> bytes,
                                                 const SocketAddress& to) {
  return moved(::sendto(handle_of(socket), reinterpret_cast<const char*>(bytes.data()),
                        call_bytes(bytes.size()), 0, to.get(), static_cast<int>(to.length())));
}

Result<std::optional<std::size_t>> receive_datagram(const Socket& socket, std::span<std::uint8_t> buffer,
                                                    SocketAddress& from) {
  sockaddr_storage sender{};
  int length = sizeof sender;
  const int n = ::recvfrom(handle_of(socket), reinterpret_cast<char*>(buffer.data()),
                           call_bytes(buffer.size()), 0, reinterpret_cast<sockaddr*>(&sender), &length);
  // A datagram longer than the buffer fills it and fails here, where Linux
  // cuts it silently.
  if (n < 0 && ::WSAGetLastError() == WSAEMSGSIZE) {
    from = SocketAddress(reinterpret_cast<const sockaddr*>(&sender), static_cast<std::size_t>(length));
    return std::optional<std::size_t>(buffer.size());
  }
  if (n >= 0)
    from = SocketAddress(reinterpret_cast<const sockaddr*>(&sender), static_cast<std::size_t>(length));
  return moved(n);
}

// Waiting

Result<std::size_t> wait_readable(std::span<Readable> sockets, std::chrono::milliseconds timeout) {
  std::vector<WSAPOLLFD> fds;
  std::vector<std::size_t> index;
  fds.reserve(sockets.size());
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    sockets[i].ready = false;
    if (sockets[i].socket == nullptr || !*sockets[i].socket) continue;
    fds.push_back(WSAPOLLFD{handle_of(*sockets[i].socket), POLLRDNORM, 0});
    index.push_back(i);
  }
  // WSAPoll refuses an empty list, where poll would just wait.
  if (fds.empty()) {
    ::Sleep(static_cast<DWORD>(wait_milliseconds(timeout)));
    return std::size_t{0};
  }
  const int n = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), wait_milliseconds(timeout));
  if (n == SOCKET_ERROR) return fail(socket_error());
  for (std::size_t i = 0; i < fds.size(); ++i) sockets[index[i]].ready = fds[i].revents != 0;
  return static_cast<std::size_t>(n);
}

Wake::Wake() {
  // A stream pair on loopback, both ends non-blocking: signal() writes a
  // byte, clear() takes them all.
  auto ends = stream_pair();
  if (!ends) return;
  if (!set_blocking(ends->first, false) || !set_blocking(ends->second, false)) return;
  receiver_ = std::move(ends->first);
  sender_ = std::move(ends->second);
}

void Wake::signal() const {
  // A full buffer already wakes the receiver.
  const char one = 1;
  ::send(handle_of(sender_), &one, sizeof one, 0);
}

void Wake::clear() const {
  char bytes[64];
  while (::recv(handle_of(receiver_), bytes, sizeof bytes, 0) > 0) {
  }
}

}  // namespace tovik::platform
