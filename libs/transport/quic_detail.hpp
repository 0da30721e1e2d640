#pragma once

// The state behind the QUIC handles. Only the transport and the testbed realm
// server (which accepts connections on the same machinery) include this.

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/socket.hpp"
#include "realm-trust/trust.hpp"
#include "transport/quic.hpp"

namespace tovik_transport::detail {

// Every connection ID we issue has this length, so that short-header
// packets (which do not carry the length) can be routed.
inline constexpr std::size_t connection_id_bytes = 18;

// GnuTLS priorities: TLS 1.3 only, the AEADs that QUIC allows. Compat mode
// is off because it sends a legacy session ID that QUIC peers may refuse.
inline constexpr const char* tls_priority =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:+AES-128-CCM:"
    "%DISABLE_TLS13_COMPAT_MODE";

ngtcp2_tstamp now_ts();
Deadline to_deadline(ngtcp2_tstamp ts);
void random_bytes(void* out, std::size_t length);

struct StreamState {
  std::int64_t id = 0;
  // Sending: immutable chunks kept at stable addresses until acknowledged.
  std::deque<std::string> chunks;
  std::uint64_t chunks_base = 0;  // stream offset of chunks.front()
  std::uint64_t sent = 0;         // offset handed to ngtcp2
  std::uint64_t total = 0;        // offset after the last queued byte
  bool fin_queued = false;
  bool fin_sent = false;
  bool blocked = false;                  // skipped for the rest of one write round
  std::optional<std::uint64_t> stopped;  // the peer's STOP_SENDING code
  // Receiving.
  std::string received;
  std::size_t read_at = 0;
  bool fin_received = false;
  std::optional<std::uint64_t> reset;  // the peer's RESET_STREAM code
  bool closed = false;

  std::size_t available() const { return received.size() - read_at; }
};

enum class Phase { handshaking, open, closing, draining, closed };

enum class Role { client, server };

// How the peer ended a connection, as its CONNECTION_CLOSE said.
struct PeerClose {
  bool application = false;
  std::uint64_t code = 0;
  std::string reason;
};

struct EndpointState;

struct ConnState {
  ConnState(Role role, EndpointState* endpoint);
  ~ConnState();
  ConnState(const ConnState&) = delete;
  ConnState& operator=(const ConnState&) = delete;

  Role role;
  EndpointState* endpoint;
  std::shared_ptr<EndpointState> keep_endpoint;  // clients keep their endpoint alive
  ngtcp2_conn* conn = nullptr;
  gnutls_session_t session = nullptr;
  ngtcp2_crypto_conn_ref ref{};
  ngtcp2_path_storage path{};
  SocketAddress remote;
  std::map<std::int64_t, StreamState> streams;
  Phase phase = Phase::handshaking;
  std::optional<tovik::Error> error;  // why the connection ended
  std::optional<PeerClose> peer_close;
  std::string close_packet;  // repeated to the peer while closing
  Deadline linger_until = Deadline::max();
  std::vector<std::string> cids;  // routes registered at the endpoint
  // Client side of the handshake.
  std::string server_name;
  std::shared_ptr<const tovik_realm_trust::RealmVerifier> verifier;
  std::optional<tovik::Error> handshake_error;  // set in callbacks, acted on after read_pkt

  // Feeds one datagram. Never called from inside an ngtcp2 callback.
  void read(const ngtcp2_path& on, const std::uint8_t* data, std::size_t length);
  void write();
  // Whether an RTT sample has replaced the initial estimate.
  bool rtt_sampled() const;
  void on_timer();
  Deadline next_timer() const;
  // Sends CONNECTION_CLOSE with an application code and enters closing.
  void close_application(std::uint64_t code, std::string_view reason);
  // Ends the connection after an ngtcp2 error, telling the peer when allowed.
  void fail_with(int liberr);
  // Writes a CONNECTION_CLOSE carrying `cc` and sends it.
  void send_close(const ngtcp2_connection_close_error& cc);
  void ended(tovik::Error why, Phase phase);
  void send_datagram(const std::uint8_t* data, std::size_t length);
  void consumed(StreamState& stream, std::size_t length);
  bool alive() const { return phase == Phase::handshaking || phase == Phase::open; }
  StreamState& stream(std::int64_t id);
};

// The endpoint: one UDP socket, its routes and its connections.
struct EndpointState final : Source {
  EndpointState(Role role, tovik::platform::Socket socket, SocketAddress local);
  ~EndpointState() override;

  Role role;
  tovik::platform::Socket sock;
  SocketAddress local;
  Reactor* reactor;
  bool stopping = false;
  std::array<std::uint8_t, 32> reset_secret{};
  std::unordered_map<std::string, ConnState*> routes;
  std::vector<ConnState*> conns;
  // Client endpoints: the TLS settings of every new connection.
  std::shared_ptr<const tovik_realm_trust::RealmVerifier> verifier;
  gnutls_certificate_credentials_t credentials = nullptr;
  // Server endpoints: called with every datagram whose destination
  // connection ID is unknown.
  std::function<void(const ngtcp2_path&, const std::uint8_t*, std::size_t)> on_unrouted;

  void route(std::string cid, ConnState* conn);
  void unroute(const std::string& cid);

  const tovik::platform::Socket& socket() const override { return sock; }
  Deadline next_timer() const override;
  void on_readable() override;
  void on_timer(Deadline now) override;
  void flush() override;
};

// A client endpoint kept for reuse by later connections from its thread.
struct CachedEndpoint {
  bool ipv6;
  std::string trust;
  Endpoint endpoint;
};

// What the transport keeps for each thread, destroyed when the thread ends:
// its reactor, and the client endpoints it reuses, which go first as they
// detach from the reactor. One object, as two would go in an order of the
// system's choosing.
struct ThreadState {
  Reactor reactor;
  std::vector<CachedEndpoint> endpoints;
};

ThreadState& thread_state();

// A UDP socket bound to `bind`, non-blocking and close-on-exec, and the
// address it got.
tovik::Result<tovik::platform::Socket> bind_udp(const SocketAddress& bind, SocketAddress& local);

// The callbacks both roles share; user_data is the ConnState.
ngtcp2_callbacks base_callbacks();

// The certificate check of client sessions (gnutls verify function): the
// connection's RealmVerifier and nothing else.
int verify_server(gnutls_session_t session);

}  // namespace tovik_transport::detail
