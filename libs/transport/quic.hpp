#pragma once

// QUIC client connections to the realm server (ngtcp2 with GnuTLS), driven
// by this thread's Reactor.
//
// Use, all on one thread:
//
//   auto [endpoint, connecting] = TRY(client_connect(address, trust));
//   const Deadline by = Clock::now() + connect_deadline;
//   Connection link = TRY(connecting.wait(by));
//   auto [send, recv] = TRY(link.open_bi(by));
//   TRY_VOID(send_bytes(send, hello, Clock::now() + frame_deadline));   // frame.hpp
//   std::string answer = TRY(receive_bytes(recv, Clock::now() + frame_deadline));
//   link.close(0, "account control complete");         // sent at once
//
// Nothing here picks a wait of its own: every call that waits drives the
// reactor until an absolute deadline that its caller owns, and gives
// deadline_elapsed() (Kind::deadline_elapsed) when that passes first. The
// connection's idle timeout ends a silent connection too, but no wait relies
// on it.
//
// Handles (Endpoint, Connecting, Connection, SendStream, RecvStream) are
// cheap copies sharing one state. A connection lives while any handle of it
// (its streams included) lives; when the last one goes, a connection that
// is still open is closed with application code 0 and the close packet is
// sent before the state is freed. The endpoint lives while a handle or a
// connection of it lives.
//
// Errors carry the kinds that callers search the chain for: quic_connect
// (a connection that could not be started), quic_connection (handshake
// refused or failed, closed by the peer or here, timed out), stream_write,
// stream_read_exact, deadline_elapsed and system_io (socket calls).

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "transport/address.hpp"
#include "transport/frame.hpp"
#include "transport/reactor.hpp"

namespace tovik_transport {

inline constexpr std::string_view alpn_id = "tovik-prototype";
// How long a caller waits for the handshake of a pending connection,
// counted from the return of client_connect.
inline constexpr auto connect_deadline = std::chrono::seconds(5);

namespace detail {
struct EndpointState;
struct ConnState;
}  // namespace detail

class Connection;

// A UDP socket shared by the connections made from it.
class Endpoint {
 public:
  explicit Endpoint(std::shared_ptr<detail::EndpointState> state) : state_(std::move(state)) {}

  // The socket's bound address (the unspecified address and the chosen port
  // for client endpoints).
  tovik::Result<SocketAddress> local_address() const;
  // Closes every connection of the endpoint (code 0) and refuses new ones;
  // a stopping endpoint in the per-thread cache is replaced on next use.
  void close();
  bool stopping() const;
  bool same_as(const Endpoint& other) const { return state_ == other.state_; }

  const std::shared_ptr<detail::EndpointState>& state() const { return state_; }

 private:
  std::shared_ptr<detail::EndpointState> state_;
};

// A connection whose handshake is under way.
class Connecting {
 public:
  explicit Connecting(std::shared_ptr<detail::ConnState> state) : state_(std::move(state)) {}

  // Drives the reactor until the handshake completes (the connection), fails
  // (the quic_connection error, unchanged), or `deadline` passes
  // (deadline_elapsed(); the pending connection is abandoned when this
  // handle is dropped).
  tovik::Result<Connection> wait(Deadline deadline);

 private:
  std::shared_ptr<detail::ConnState> state_;
};

class SendStream final : public FrameWrite {
 public:
  SendStream(std::shared_ptr<detail::ConnState> conn, std::int64_t id) : conn_(std::move(conn)), id_(id) {}

  // Copies the bytes into the stream's send queue, where they stay until the
  // peer acknowledges them, and waits until the transport has taken them all.
  tovik::Status write_all(std::span<const std::uint8_t> bytes, Deadline deadline) override;
  // Ends the stream after the queued bytes (sent on the next reactor turn).
  tovik::Status finish();
  std::int64_t id() const { return id_; }

 private:
  std::shared_ptr<detail::ConnState> conn_;
  std::int64_t id_;
};

class RecvStream final : public FrameRead {
 public:
  RecvStream(std::shared_ptr<detail::ConnState> conn, std::int64_t id) : conn_(std::move(conn)), id_(id) {}

  // Fills `buffer` from the stream; consumes nothing unless it can fill all
  // of it. Flow-control credit goes back to the peer as bytes are consumed.
  tovik::Status read_exact(std::span<std::uint8_t> buffer, Deadline deadline) override;
  std::int64_t id() const { return id_; }

 private:
  std::shared_ptr<detail::ConnState> conn_;
  std::int64_t id_;
};

class Connection {
 public:
  explicit Connection(std::shared_ptr<detail::ConnState> state) : state_(std::move(state)) {}

  // Opens a bidirectional stream. Waits while the peer's stream limit is
  // reached, until `deadline` (then deadline_elapsed()). Fails with the
  // quic_connection error of a connection that has ended.
  tovik::Result<std::pair<SendStream, RecvStream>> open_bi(Deadline deadline);

  // Closes the connection with an application error code and reason: the
  // CONNECTION_CLOSE packet is sent before this returns. Does nothing on a
  // connection that has already ended.
  void close(std::uint64_t code, std::string_view reason);

  // Drives the reactor until the connection has ended for any cause (closed
  // here, by the peer, lost, idle timeout); deadline_elapsed() otherwise.
  tovik::Status closed(Deadline deadline);

  // Why the connection ended (a quic_connection error); nothing while open.
  std::optional<tovik::Error> close_reason() const;

  SocketAddress remote_address() const;

  const std::shared_ptr<detail::ConnState>& state() const { return state_; }

 private:
  std::shared_ptr<detail::ConnState> state_;
};

// Builds a client endpoint: the realm trust (decoded, its verifier built),
// TLS 1.3 only with ALPN "tovik-prototype" and the realm verifier as the only
// certificate check, and a UDP socket bound to `bind` (the unspecified
// address of the server's family). Attaches to this thread's reactor.
tovik::Result<Endpoint> client_endpoint(const SocketAddress& bind, std::string_view trust);

// Starts a connection to `server` named by its IP text, from this thread's
// cached endpoint for (address family, trust) or a new one; returns the
// endpoint handle and the pending connection. Never waits: the handshake
// runs when the caller waits on the pending connection. Trust errors and
// socket errors come back unchanged; a connection that cannot be started
// gives a quic_connect error.
tovik::Result<std::pair<Endpoint, Connecting>> client_connect(const SocketAddress& server,
                                                              std::string_view trust);

namespace detail {
// The local ports of this thread's cached endpoints, oldest first (tests).
std::vector<std::uint16_t> cached_endpoint_ports();
}  // namespace detail

}  // namespace tovik_transport
