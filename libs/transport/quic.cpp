#include "transport/quic.hpp"

#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <algorithm>
#include <cstring>

#include "platform/random.hpp"
#include "transport/quic_detail.hpp"

namespace tovik_transport {

using tovik::Error;
using tovik::Kind;
using tovik::Result;
using tovik::Status;

namespace detail {

ngtcp2_tstamp now_ts() {
  return static_cast<ngtcp2_tstamp>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

Deadline to_deadline(ngtcp2_tstamp ts) {
  if (ts == UINT64_MAX) return Deadline::max();
  return Deadline(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ts)));
}

void random_bytes(void* out, std::size_t length) {
  // The kernel's source only fails where the system call itself is missing.
  if (!tovik::platform::random_bytes(std::span(static_cast<std::uint8_t*>(out), length))) std::abort();
}

namespace {

// The largest QUIC packet written; the path may allow less.
constexpr std::size_t max_packet_bytes = 1500;
// Room for any UDP datagram.
constexpr std::size_t max_datagram_bytes = 65536;
// Datagrams read in one go before other sources get their turn.
constexpr int max_datagrams_per_read = 1024;
// Consumed bytes at the front of a receive buffer are dropped once there are
// this many and they make up more than half of it, so that a long stream
// neither grows without end nor is copied on every read.
constexpr std::size_t compact_after_bytes = 65536;
// A closing or draining connection answers the peer for this many PTOs.
constexpr int closing_ptos = 3;
// The TLS alert of a refused protocol (no_application_protocol).
constexpr std::uint8_t tls_alert_no_application_protocol = 120;

ConnState* of(void* user_data) { return static_cast<ConnState*>(user_data); }

Error connection_error(std::string message) {
  return Error::of_kind(Kind::quic_connection, std::move(message));
}

std::string describe_close(const ngtcp2_connection_close_error& cc) {
  std::string reason(reinterpret_cast<const char*>(cc.reason), cc.reasonlen);
  std::string code;
  if (cc.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION) {
    code = fmt::format("application error {}", cc.error_code);
  } else if (cc.error_code >= 0x100 && cc.error_code <= 0x1ff) {
    code = fmt::format("transport error {:#x} (TLS alert {})", cc.error_code, cc.error_code - 0x100);
  } else {
    code = fmt::format("transport error {:#x}", cc.error_code);
  }
  if (reason.empty()) return code;
  return fmt::format("{}: {}", code, reason);
}

void rand_cb(uint8_t* dest, size_t destlen, const ngtcp2_rand_ctx*) { random_bytes(dest, destlen); }

int get_new_connection_id_cb(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t cidlen, void* user_data) {
  ConnState* c = of(user_data);
  random_bytes(cid->data, cidlen);
  cid->datalen = cidlen;
  if (ngtcp2_crypto_generate_stateless_reset_token(token, c->endpoint->reset_secret.data(),
                                                   c->endpoint->reset_secret.size(), cid) != 0) {
    return NGTCP2_ERR_CALLBACK_FAILURE;
  }
  c->endpoint->route(std::string(reinterpret_cast<const char*>(cid->data), cid->datalen), c);
  return 0;
}

int remove_connection_id_cb(ngtcp2_conn*, const ngtcp2_cid* cid, void* user_data) {
  of(user_data)->endpoint->unroute(std::string(reinterpret_cast<const char*>(cid->data), cid->datalen));
  return 0;
}

int handshake_completed_cb(ngtcp2_conn*, void* user_data) {
  ConnState* c = of(user_data);
  if (c->role == Role::client) {
    // GnuTLS lets a server that names no protocol complete the handshake,
    // so the client compares the outcome itself.
    gnutls_datum_t alpn{};
    const bool alpn_ok = gnutls_alpn_get_selected_protocol(c->session, &alpn) == 0 &&
                         std::string_view(reinterpret_cast<const char*>(alpn.data), alpn.size) == alpn_id;
    if (!alpn_ok) {
      c->handshake_error = Error(fmt::format("the server did not agree to the protocol {}", alpn_id));
      return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    if (gnutls_protocol_get_version(c->session) != GNUTLS_TLS1_3) {
      c->handshake_error = Error("the server did not speak TLS 1.3");
      return NGTCP2_ERR_CALLBACK_FAILURE;
    }
  }
  c->phase = Phase::open;
  return 0;
}

int recv_stream_data_cb(ngtcp2_conn*, uint32_t flags, int64_t stream_id, uint64_t, const uint8_t* data,
                        size_t datalen, void* user_data, void*) {
  StreamState& s = of(user_data)->stream(stream_id);
  s.received.append(reinterpret_cast<const char*>(data), datalen);
  if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) s.fin_received = true;
  return 0;
}

int acked_stream_data_offset_cb(ngtcp2_conn*, int64_t stream_id, uint64_t offset, uint64_t datalen,
                                void* user_data, void*) {
  ConnState* c = of(user_data);
  const auto it = c->streams.find(stream_id);
  if (it == c->streams.end()) return 0;
  StreamState& s = it->second;
  const std::uint64_t acked = offset + datalen;
  while (!s.chunks.empty() && s.chunks_base + s.chunks.front().size() <= acked) {
    s.chunks_base += s.chunks.front().size();
    s.chunks.pop_front();
  }
  return 0;
}

int stream_close_cb(ngtcp2_conn*, uint32_t, int64_t stream_id, uint64_t, void* user_data, void*) {
  ConnState* c = of(user_data);
  const auto it = c->streams.find(stream_id);
  if (it == c->streams.end()) return 0;
  it->second.closed = true;
  // ngtcp2 no longer points into the chunks of a closed stream.
  it->second.chunks.clear();
  return 0;
}

int stream_reset_cb(ngtcp2_conn*, int64_t stream_id, uint64_t, uint64_t app_error_code, void* user_data,
                    void*) {
  of(user_data)->stream(stream_id).reset = app_error_code;
  return 0;
}

int stream_stop_sending_cb(ngtcp2_conn*, int64_t stream_id, uint64_t app_error_code, void* user_data, void*) {
  of(user_data)->stream(stream_id).stopped = app_error_code;
  return 0;
}

int extend_max_stream_data_cb(ngtcp2_conn*, int64_t stream_id, uint64_t, void* user_data, void*) {
  const auto it = of(user_data)->streams.find(stream_id);
  if (it != of(user_data)->streams.end()) it->second.blocked = false;
  return 0;
}

ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref) { return of(ref->user_data)->conn; }

}  // namespace

int verify_server(gnutls_session_t session) {
  auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
  ConnState* c = of(ref->user_data);
  unsigned count = 0;
  const gnutls_datum_t* peers = gnutls_certificate_get_peers(session, &count);
  std::vector<std::string_view> chain;
  for (unsigned i = 0; i < count; ++i) {
    chain.emplace_back(reinterpret_cast<const char*>(peers[i].data), peers[i].size);
  }
  if (!c->verifier) {
    c->handshake_error = Error("no certificate is trusted");
    return GNUTLS_E_CERTIFICATE_ERROR;
  }
  auto verified = c->verifier->verify(chain, c->server_name);
  if (!verified) {
    c->handshake_error = std::move(verified).error();
    return GNUTLS_E_CERTIFICATE_ERROR;
  }
  return 0;
}

ngtcp2_callbacks base_callbacks() {
  ngtcp2_callbacks cb{};
  cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  cb.encrypt = ngtcp2_crypto_encrypt_cb;
  cb.decrypt = ngtcp2_crypto_decrypt_cb;
  cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
  cb.update_key = ngtcp2_crypto_update_key_cb;
  cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  cb.rand = rand_cb;
  cb.get_new_connection_id = get_new_connection_id_cb;
  cb.remove_connection_id = remove_connection_id_cb;
  cb.handshake_completed = handshake_completed_cb;
  cb.recv_stream_data = recv_stream_data_cb;
  cb.acked_stream_data_offset = acked_stream_data_offset_cb;
  cb.stream_close = stream_close_cb;
  cb.stream_reset = stream_reset_cb;
  cb.stream_stop_sending = stream_stop_sending_cb;
  cb.extend_max_stream_data = extend_max_stream_data_cb;
  return cb;
}

// ConnState

ConnState::ConnState(Role r, EndpointState* e) : role(r), endpoint(e) {
  ref.get_conn = get_conn;
  ref.user_data = this;
  endpoint->conns.push_back(this);
}

ConnState::~ConnState() {
  if (alive() && conn) close_application(0, "");
  for (const auto& cid : cids) endpoint->routes.erase(cid);
  std::erase(endpoint->conns, this);
  if (conn) ngtcp2_conn_del(conn);
  if (session) gnutls_deinit(session);
}

StreamState& ConnState::stream(std::int64_t id) {
  auto [it, added] = streams.try_emplace(id);
  if (added) it->second.id = id;
  return it->second;
}

void ConnState::send_datagram(const std::uint8_t* data, std::size_t length) {
  // A datagram the socket cannot take now is lost like any other; QUIC's
  // own recovery sends it again.
  (void)tovik::platform::send_datagram(endpoint->sock, std::span(data, length), remote);
}

void ConnState::ended(Error why, Phase to) {
  if (!error) error = std::move(why);
  phase = to;
  if (to == Phase::closing || to == Phase::draining) {
    linger_until =
        Clock::now() + closing_ptos * std::chrono::nanoseconds(conn ? ngtcp2_conn_get_pto(conn) : 0);
  }
}

// Kept in close_packet so that the close can be sent again while closing.
void ConnState::send_close(const ngtcp2_connection_close_error& cc) {
  std::uint8_t buffer[max_packet_bytes];
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};
  const ngtcp2_ssize n =
      ngtcp2_conn_write_connection_close(conn, &ps.path, &pi, buffer, sizeof buffer, &cc, now_ts());
  if (n > 0) {
    close_packet.assign(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    send_datagram(buffer, static_cast<std::size_t>(n));
  }
}

void ConnState::close_application(std::uint64_t code, std::string_view reason) {
  if (!alive()) return;
  ngtcp2_connection_close_error cc;
  ngtcp2_connection_close_error_set_application_error(
      &cc, code, reinterpret_cast<const uint8_t*>(reason.data()), reason.size());
  send_close(cc);
  ended(connection_error(fmt::format("the connection was closed here: application error {}", code)),
        Phase::closing);
}

void ConnState::fail_with(int liberr) {
  ngtcp2_connection_close_error cc;
  std::optional<Error> cause = std::move(handshake_error);
  handshake_error.reset();
  if (liberr == NGTCP2_ERR_CRYPTO) {
    ngtcp2_connection_close_error_set_transport_error_tls_alert(&cc, ngtcp2_conn_get_tls_alert(conn), nullptr,
                                                                0);
  } else if (cause) {
    // A check of ours refused the handshake after TLS itself was content.
    ngtcp2_connection_close_error_set_transport_error_tls_alert(&cc, tls_alert_no_application_protocol,
                                                                nullptr, 0);
  } else {
    ngtcp2_connection_close_error_set_transport_error_liberr(&cc, liberr, nullptr, 0);
  }
  send_close(cc);
  const bool in_handshake = phase == Phase::handshaking;
  Error why =
      connection_error(in_handshake ? "the TLS handshake failed"
                                    : fmt::format("the connection failed: {}", ngtcp2_strerror(liberr)));
  if (cause) {
    why = std::move(why).caused_by(std::move(*cause));
  } else if (liberr == NGTCP2_ERR_CRYPTO) {
    why = std::move(why).caused_by(Error(fmt::format("TLS alert {}", ngtcp2_conn_get_tls_alert(conn))));
  }
  ended(std::move(why), Phase::closing);
}

void ConnState::read(const ngtcp2_path& on, const std::uint8_t* data, std::size_t length) {
  if (phase == Phase::closing) {
    if (!close_packet.empty()) {
      send_datagram(reinterpret_cast<const std::uint8_t*>(close_packet.data()), close_packet.size());
    }
    return;
  }
  if (!alive()) return;
  ngtcp2_pkt_info pi{};
  const int rc = ngtcp2_conn_read_pkt(conn, &on, &pi, data, length, now_ts());
  if (rc == 0) return;
  if (rc == NGTCP2_ERR_DRAINING) {
    ngtcp2_connection_close_error cc;
    ngtcp2_conn_get_connection_close_error(conn, &cc);
    peer_close = PeerClose{cc.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION, cc.error_code,
                           std::string(reinterpret_cast<const char*>(cc.reason), cc.reasonlen)};
    ended(connection_error(fmt::format("the peer closed the connection: {}", describe_close(cc))),
          Phase::draining);
    return;
  }
  if (rc == NGTCP2_ERR_DROP_CONN) {
    ended(connection_error("the connection was dropped"), Phase::closed);
    return;
  }
  if (rc == NGTCP2_ERR_DISCARD_PKT) return;
  fail_with(rc);
}

Deadline ConnState::next_timer() const {
  if (alive()) return conn ? to_deadline(ngtcp2_conn_get_expiry(conn)) : Deadline::max();
  if (phase == Phase::closing || phase == Phase::draining) return linger_until;
  return Deadline::max();
}

void ConnState::on_timer() {
  if (!alive()) {
    if ((phase == Phase::closing || phase == Phase::draining) && Clock::now() >= linger_until) {
      phase = Phase::closed;
      linger_until = Deadline::max();
    }
    return;
  }
  const int rc = ngtcp2_conn_handle_expiry(conn, now_ts());
  if (rc == 0) return;
  if (rc == NGTCP2_ERR_IDLE_CLOSE) {
    ended(connection_error("the connection timed out"), Phase::closed);
  } else if (rc == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
    ended(connection_error("the handshake timed out"), Phase::closed);
  } else {
    fail_with(rc);
  }
}

void ConnState::consumed(StreamState& s, std::size_t length) {
  s.read_at += length;
  if (s.read_at == s.received.size()) {
    s.received.clear();
    s.read_at = 0;
  } else if (s.read_at > compact_after_bytes && s.read_at * 2 > s.received.size()) {
    s.received.erase(0, s.read_at);
    s.read_at = 0;
  }
  if (alive()) {
    ngtcp2_conn_extend_max_stream_offset(conn, s.id, length);
    ngtcp2_conn_extend_max_offset(conn, length);
  }
}

void ConnState::write() {
  if (!alive() || !conn) return;
  for (auto& [id, s] : streams) s.blocked = false;
  const std::size_t cap =
      std::min<std::size_t>(ngtcp2_conn_get_path_max_tx_udp_payload_size(conn), max_packet_bytes);
  std::uint8_t buffer[max_packet_bytes];
  const ngtcp2_tstamp ts = now_ts();
  for (;;) {
    StreamState* s = nullptr;
    for (auto& [id, candidate] : streams) {
      const bool pending = candidate.sent < candidate.total || (candidate.fin_queued && !candidate.fin_sent);
      if (pending && !candidate.blocked && !candidate.closed && !candidate.stopped) {
        s = &candidate;
        break;
      }
    }
    ngtcp2_vec vec[16];
    std::size_t nvec = 0;
    std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
    if (s) {
      std::uint64_t at = s->chunks_base;
      std::uint64_t covered = s->sent;
      for (const std::string& chunk : s->chunks) {
        const std::uint64_t end = at + chunk.size();
        if (end > covered && nvec < std::size(vec)) {
          const std::size_t skip = static_cast<std::size_t>(covered - at);
          vec[nvec].base = reinterpret_cast<uint8_t*>(const_cast<char*>(chunk.data())) + skip;
          vec[nvec].len = chunk.size() - skip;
          ++nvec;
          covered = end;
        }
        at = end;
      }
      if (s->fin_queued && covered == s->total) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    }
    ngtcp2_ssize written = -1;
    ngtcp2_pkt_info pi{};
    const ngtcp2_ssize n = ngtcp2_conn_writev_stream(conn, &path.path, &pi, buffer, cap, &written, flags,
                                                     s ? s->id : -1, vec, nvec, ts);
    const auto account = [&] {
      if (!s || written < 0) return;
      s->sent += static_cast<std::uint64_t>(written);
      if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && s->sent == s->total) s->fin_sent = true;
    };
    if (n < 0) {
      if (n == NGTCP2_ERR_WRITE_MORE) {
        account();
        continue;
      }
      if (s && (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR ||
                n == NGTCP2_ERR_STREAM_NOT_FOUND)) {
        s->blocked = true;
        continue;
      }
      fail_with(static_cast<int>(n));
      return;
    }
    account();
    if (n == 0) break;
    send_datagram(buffer, static_cast<std::size_t>(n));
  }
  // Pacing spreads a round's bytes over the smoothed RTT, but before the
  // first sample that is the initial 333 ms guess: a client's lone Initial
  // then reserved a slot ~20 ms out, and the handshake's last flight and the
  // first request, written once the real RTT was known, sat in it. A flight
  // sent before any sample is that one datagram (or a server's answer to it,
  // capped by the amplification limit), so there is no burst to spread; its
  // bytes stay counted and are paced at the measured rate with the next round.
  if (rtt_sampled()) ngtcp2_conn_update_pkt_tx_time(conn, ts);
}

bool ConnState::rtt_sampled() const {
  ngtcp2_conn_stat stat;
  ngtcp2_conn_get_conn_stat(conn, &stat);
  return stat.first_rtt_sample_ts != UINT64_MAX;
}

// EndpointState

EndpointState::EndpointState(Role r, tovik::platform::Socket socket, SocketAddress address)
    : role(r), sock(std::move(socket)), local(address), reactor(&Reactor::current()) {
  random_bytes(reset_secret.data(), reset_secret.size());
  reactor->add(this);
}

EndpointState::~EndpointState() {
  reactor->remove(this);
  if (credentials) gnutls_certificate_free_credentials(credentials);
}

void EndpointState::route(std::string cid, ConnState* conn) {
  conn->cids.push_back(cid);
  routes[std::move(cid)] = conn;
}

void EndpointState::unroute(const std::string& cid) {
  const auto it = routes.find(cid);
  if (it == routes.end()) return;
  std::erase(it->second->cids, cid);
  routes.erase(it);
}

Deadline EndpointState::next_timer() const {
  Deadline next = Deadline::max();
  for (const ConnState* c : conns) next = std::min(next, c->next_timer());
  return next;
}

void EndpointState::on_readable() {
  std::uint8_t buffer[max_datagram_bytes];
  for (int budget = 0; budget < max_datagrams_per_read; ++budget) {
    SocketAddress from;
    const auto received = tovik::platform::receive_datagram(sock, buffer, from);
    // Nothing more for now, or an ICMP error that a later packet outlives.
    if (!received || !*received) return;
    const std::size_t n = **received;
    ngtcp2_path on{{const_cast<sockaddr*>(local.get()), static_cast<ngtcp2_socklen>(local.length())},
                   {from.get(), static_cast<ngtcp2_socklen>(from.length())},
                   nullptr};
    ngtcp2_version_cid vc;
    if (ngtcp2_pkt_decode_version_cid(&vc, buffer, n, connection_id_bytes) != 0) continue;
    const auto it = routes.find(std::string(reinterpret_cast<const char*>(vc.dcid), vc.dcidlen));
    if (it != routes.end()) {
      it->second->read(on, buffer, n);
    } else if (on_unrouted) {
      on_unrouted(on, buffer, n);
    }
  }
}

void EndpointState::on_timer(Deadline now) {
  // A connection's timer may end others' routes but never frees a state.
  const std::vector<ConnState*> due = conns;
  for (ConnState* c : due) {
    if (c->next_timer() <= now) c->on_timer();
  }
}

void EndpointState::flush() {
  const std::vector<ConnState*> all = conns;
  for (ConnState* c : all) c->write();
}

Result<tovik::platform::Socket> bind_udp(const SocketAddress& bind, SocketAddress& local) {
  tovik::platform::Socket socket = TRY(tovik::platform::bind_udp(bind));
  local = TRY(tovik::platform::local_address(socket));
  return socket;
}

}  // namespace detail

using detail::ConnState;
using detail::EndpointState;
using detail::Phase;

// Endpoint

Result<SocketAddress> Endpoint::local_address() const { return state_->local; }

void Endpoint::close() {
  state_->stopping = true;
  const std::vector<ConnState*> all = state_->conns;
  for (ConnState* c : all) c->close_application(0, "");
}

bool Endpoint::stopping() const { return state_->stopping; }

// Connecting

Result<Connection> Connecting::wait(Deadline deadline) {
  auto state = state_;
  return block_on<Connection>(
      [&]() -> std::optional<Result<Connection>> {
        if (state->phase == Phase::open) return Connection(state);
        if (!state->alive()) return tovik::fail(*state->error);
        return std::nullopt;
      },
      deadline);
}

// Streams

namespace {

Error write_error(const ConnState& c, const detail::StreamState* s) {
  if (!c.alive()) {
    return Error::of_kind(Kind::stream_write, "cannot write to the stream").caused_by(*c.error);
  }
  if (s && s->stopped) {
    return Error::of_kind(Kind::stream_write,
                          fmt::format("the peer stopped the stream (code {})", *s->stopped));
  }
  return Error::of_kind(Kind::stream_write, "the stream is closed");
}

}  // namespace

Status SendStream::write_all(std::span<const std::uint8_t> bytes, Deadline deadline) {
  ConnState& c = *conn_;
  detail::StreamState& s = c.stream(id_);
  if (!c.alive() || s.stopped || s.closed || s.fin_queued) return tovik::fail(write_error(c, &s));
  if (bytes.empty()) return {};
  s.chunks.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  s.total += bytes.size();
  const std::uint64_t target = s.total;
  const std::int64_t id = id_;
  return block_on<void>(
      [&c, id, target]() -> std::optional<Status> {
        const auto it = c.streams.find(id);
        const detail::StreamState* st = it == c.streams.end() ? nullptr : &it->second;
        if (st && st->sent >= target) return Status{};
        if (!c.alive() || !st || st->stopped || st->closed) return tovik::fail(write_error(c, st));
        return std::nullopt;
      },
      deadline);
}

Status SendStream::finish() {
  ConnState& c = *conn_;
  detail::StreamState& s = c.stream(id_);
  if (!c.alive() || s.stopped || s.closed) return tovik::fail(write_error(c, &s));
  s.fin_queued = true;
  return {};
}

Status RecvStream::read_exact(std::span<std::uint8_t> buffer, Deadline deadline) {
  ConnState& c = *conn_;
  const std::int64_t id = id_;
  return block_on<void>(
      [&c, id, buffer]() -> std::optional<Status> {
        detail::StreamState& s = c.stream(id);
        if (s.available() >= buffer.size()) {
          std::memcpy(buffer.data(), s.received.data() + s.read_at, buffer.size());
          c.consumed(s, buffer.size());
          return Status{};
        }
        if (s.reset) {
          return tovik::fail(Error::of_kind(Kind::stream_read_exact,
                                            fmt::format("the peer reset the stream (code {})", *s.reset)));
        }
        if (s.fin_received) {
          return tovik::fail(Error::of_kind(
              Kind::stream_read_exact,
              fmt::format("the stream ended after {} of {} bytes", s.available(), buffer.size())));
        }
        if (!c.alive()) {
          return tovik::fail(
              Error::of_kind(Kind::stream_read_exact, "cannot read from the stream").caused_by(*c.error));
        }
        return std::nullopt;
      },
      deadline);
}

// Connection

Result<std::pair<SendStream, RecvStream>> Connection::open_bi(Deadline deadline) {
  auto state = state_;
  const auto id = TRY(block_on<std::int64_t>(
      [&]() -> std::optional<Result<std::int64_t>> {
        if (!state->alive()) return tovik::fail(*state->error);
        std::int64_t stream_id = -1;
        const int rc = ngtcp2_conn_open_bidi_stream(state->conn, &stream_id, nullptr);
        if (rc == 0) return stream_id;
        if (rc == NGTCP2_ERR_STREAM_ID_BLOCKED) return std::nullopt;
        return tovik::fail(Error::of_kind(Kind::quic_connection,
                                          fmt::format("cannot open a stream: {}", ngtcp2_strerror(rc))));
      },
      deadline));
  state->stream(id);
  return std::pair{SendStream(state, id), RecvStream(state, id)};
}

void Connection::close(std::uint64_t code, std::string_view reason) {
  state_->close_application(code, reason);
}

Status Connection::closed(Deadline deadline) {
  auto state = state_;
  return block_on<void>(
      [&]() -> std::optional<Status> {
        if (!state->alive()) return Status{};
        return std::nullopt;
      },
      deadline);
}

std::optional<Error> Connection::close_reason() const {
  if (state_->alive()) return std::nullopt;
  return state_->error;
}

SocketAddress Connection::remote_address() const { return state_->remote; }

}  // namespace tovik_transport
