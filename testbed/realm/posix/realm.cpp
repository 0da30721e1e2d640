/*
 * Runs a QUIC server on a thread of its own. Server::start launches run, which opens a socket
 * through Loop, reports the address or the error through a promise, then alternates reactor turns
 * with Loop::process. A datagram without a route reaches accept, which makes a Peer, and process
 * plays the script on that peer's streams. Connections stay on the server thread; what callers may
 * see goes through seen_ under mutex_, with changed_ notified after each change. The destructor
 * sets the stop flag, wakes the reactor and joins.
 */
#include "testbed/realm/realm.hpp"

#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <map>

#include "base/gnutls_error.hpp"
#include "transport/quic_detail.hpp"

namespace tovik::testbed::realm {

namespace tt = tovik_transport;
namespace td = tovik_transport::detail;

namespace {

// Transport parameters of the server's connections: room for a few streams
// and frames well past max_frame_bytes.
constexpr std::uint64_t max_bidi_streams = 16;
constexpr std::uint64_t stream_window_bytes = 1 << 20;
// 16 MiB, as much as 16 streams with full 1 MiB windows take, so at the start the connection's
// limit stops no stream before its own does.
constexpr std::uint64_t connection_window_bytes = 16 << 20;
constexpr auto max_idle_timeout = std::chrono::seconds(30);
// On loopback a small first round-trip estimate paces the first flight less.
constexpr auto initial_rtt = std::chrono::milliseconds(10);
// The server thread looks at its stop flag at least this often; a stop also
// wakes the reactor at once.
constexpr auto stop_check_interval = std::chrono::seconds(1);

// ngtcp2 counts time in nanoseconds, and coarser chrono durations convert on the way in: 10 ms
// becomes 10,000,000.
ngtcp2_duration to_ngtcp2(std::chrono::nanoseconds duration) {
  return static_cast<ngtcp2_duration>(duration.count());
}

// Where the script of one stream stands.
struct StreamPlay {
  std::size_t step = 0;
};

// One client connection. process() looks at every peer after each turn, so the two flags keep a
// handshake or a close from being counted again. `plays` is keyed by stream ID, which gives each
// stream its own place in the script.
struct Peer {
  std::shared_ptr<td::ConnState> state;
  bool counted_handshake = false;
  bool counted_close = false;
  std::map<std::int64_t, StreamPlay> plays;
};

// The caller makes sure that four bytes are there. The casts to unsigned char keep 0xff at 255
// where a plain char is signed and would give -1. Bytes 00 00 01 02 read as 258.
std::uint32_t read_be32(const std::string& bytes, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
         std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
}

// The size is added before the move, after which `bytes` has no dependable size.
void queue(td::StreamState& s, std::string bytes) {
  if (bytes.empty()) return;
  s.total += bytes.size();
  s.chunks.push_back(std::move(bytes));
}

// "one" becomes 00 00 00 03 and its three bytes; each cast keeps the low eight bits of its shift.
// An empty payload still gives four bytes, so queue does not drop it.
std::string framed(const std::string& payload) {
  std::string out;
  const auto n = static_cast<std::uint32_t>(payload.size());
  out += static_cast<char>(n >> 24);
  out += static_cast<char>(n >> 16);
  out += static_cast<char>(n >> 8);
  out += static_cast<char>(n);
  return out + payload;
}

}  // namespace

// The server thread's state; lives on that thread only.
struct Loop {
  Loop(Server& s, Options o) : server(s), options(std::move(o)) {}

  Server& server;
  Options options;
  gnutls_certificate_credentials_t credentials = nullptr;
  std::shared_ptr<td::EndpointState> endpoint;
  std::vector<Peer> peers;

  // The order matters: connections were given a raw pointer to the endpoint, and their TLS
  // sessions use the credentials without owning them, so both must outlast the peers.
  ~Loop() {
    peers.clear();
    endpoint.reset();
    if (credentials) gnutls_certificate_free_credentials(credentials);
  }

  // `change` runs with the mutex held, so it must not call seen() or wait_until(). The notice goes
  // out after the unlock, so a woken waiter does not run straight into a held lock.
  template <class F>
  void record(F&& change) {
    {
      std::lock_guard lock(server.mutex_);
      change(server.seen_);
    }
    server.changed_.notify_all();
  }

  Result<tt::SocketAddress> open() {
    const auto bind = TRY(tt::SocketAddress::parse(options.listen));
    if (int rc = gnutls_certificate_allocate_credentials(&credentials); rc < 0) {
      return fail(tovik::gnutls_error(rc, "cannot make credentials"));
    }
    const gnutls_datum_t cert{reinterpret_cast<unsigned char*>(options.cert_pem.data()),
                              static_cast<unsigned>(options.cert_pem.size())};
    const gnutls_datum_t key{reinterpret_cast<unsigned char*>(options.key_pem.data()),
                             static_cast<unsigned>(options.key_pem.size())};
    // This also fails when the key does not belong to the certificate, so a wrong pair stops
    // start() and not a later handshake.
    if (int rc =
            gnutls_certificate_set_x509_key_mem2(credentials, &cert, &key, GNUTLS_X509_FMT_PEM, nullptr, 0);
        rc < 0) {
      return fail(tovik::gnutls_error(rc, "cannot load the server certificate"));
    }
    tt::SocketAddress local;
    // bind_udp fills in `local`, with the real port where port 0 was asked for. make_shared takes
    // it by reference and so sees that value in whatever order the arguments are evaluated.
    endpoint = std::make_shared<td::EndpointState>(td::Role::server, TRY(td::bind_udp(bind, local)), local);
    // The callback holds `this`, so the Loop must stay where it is for as long as the endpoint
    // lives.
    endpoint->on_unrouted = [this](const ngtcp2_path& path, const std::uint8_t* data, std::size_t length) {
      accept(path, data, length);
    };
    return local;
  }

  // Starts a connection from a client's first packet. Every step that can fail comes before the
  // routes and the record, so an early return leaves no route to a dropped state and nothing in
  // Seen.
  void accept(const ngtcp2_path& path, const std::uint8_t* data, std::size_t length) {
    ngtcp2_pkt_hd hd;
    // Packets that cannot open a connection are dropped without an answer.
    if (ngtcp2_accept(&hd, data, length) != 0) return;
    auto state = std::make_shared<td::ConnState>(td::Role::server, endpoint.get());
    state->remote = tt::SocketAddress(path.remote.addr, path.remote.addrlen);
    ngtcp2_path_storage_init(&state->path, endpoint->local.get(), endpoint->local.length(),
                             state->remote.get(), state->remote.length(), nullptr);
    ngtcp2_cid scid;
    scid.datalen = td::connection_id_bytes;
    td::random_bytes(scid.data, scid.datalen);

    ngtcp2_callbacks callbacks = td::base_callbacks();
    callbacks.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    ngtcp2_settings settings;
    ngtcp2_settings_default(&settings);
    settings.initial_ts = td::now_ts();
    settings.initial_rtt = to_ngtcp2(initial_rtt);
    ngtcp2_transport_params params;
    ngtcp2_transport_params_default(&params);
    params.initial_max_streams_bidi = max_bidi_streams;
    params.initial_max_stream_data_bidi_local = stream_window_bytes;
    params.initial_max_stream_data_bidi_remote = stream_window_bytes;
    params.initial_max_data = connection_window_bytes;
    params.max_idle_timeout = to_ngtcp2(max_idle_timeout);
    params.original_dcid = hd.dcid;
    params.stateless_reset_token_present = 1;
    if (ngtcp2_crypto_generate_stateless_reset_token(params.stateless_reset_token,
                                                     endpoint->reset_secret.data(),
                                                     endpoint->reset_secret.size(), &scid) != 0) {
      return;
    }
    if (ngtcp2_conn_server_new(&state->conn, &hd.scid, &scid, &state->path.path, hd.version, &callbacks,
                               &settings, &params, nullptr, state.get()) != 0) {
      return;
    }
    if (gnutls_init(&state->session, GNUTLS_SERVER | GNUTLS_NO_END_OF_EARLY_DATA) < 0) return;
    if (gnutls_priority_set_direct(state->session, td::tls_priority, nullptr) < 0) return;
    if (ngtcp2_crypto_gnutls_configure_server_session(state->session) < 0) return;
    // ngtcp2's GnuTLS callbacks find the connection through this pointer. The state is on the
    // heap, so the address holds when its Peer moves within `peers`.
    gnutls_session_set_ptr(state->session, &state->ref);
    if (gnutls_credentials_set(state->session, GNUTLS_CRD_CERTIFICATE, credentials) < 0) return;
    if (!options.alpn.empty()) {
      const gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(options.alpn.data()),
                                static_cast<unsigned>(options.alpn.size())};
      if (gnutls_alpn_set_protocols(state->session, &alpn, 1, GNUTLS_ALPN_MANDATORY) < 0) return;
    }
    ngtcp2_conn_set_tls_native_handle(state->conn, state->session);
    // Two routes: the client's first packets carry the ID it made up itself, later ones the ID
    // chosen here.
    endpoint->route(std::string(reinterpret_cast<const char*>(hd.dcid.data), hd.dcid.datalen), state.get());
    endpoint->route(std::string(reinterpret_cast<const char*>(scid.data), scid.datalen), state.get());
    const std::string client = state->remote.to_string();
    // Recorded before the handshake, so `clients` also lists connections that never complete one.
    record([&](Seen& seen) { seen.clients.push_back(client); });
    // This packet arrived before there was a route, so it is handed over here; the next line moves
    // `state` away.
    state->read(path, data, length);
    peers.push_back(Peer{std::move(state), false, false, {}});
  }

  // Plays the script of one stream as far as it can go now.
  void play(Peer& peer, td::StreamState& s) {
    td::ConnState& c = *peer.state;
    StreamPlay& play = peer.plays[s.id];
    for (;;) {
      // Sending steps run on without a pause; a step that needs a frame returns until one is
      // whole, and a later process() tries it again. With Receive, Send, Receive, the first frame
      // moves the stream to step 2, where it waits.
      const bool scripted = play.step < options.script.size();
      const bool waits = scripted && (std::holds_alternative<Receive>(options.script[play.step]) ||
                                      std::holds_alternative<Reply>(options.script[play.step]));
      if (scripted && !waits) {
        // A connection that has ended only gives up what the client sent.
        if (!c.alive()) return;
        // The position moves on before the step acts, so a Close, which returns early, is not
        // played twice.
        const Step& step = options.script[play.step++];
        if (const auto* send = std::get_if<Send>(&step)) queue(s, framed(send->payload));
        if (const auto* raw = std::get_if<SendRaw>(&step)) queue(s, raw->bytes);
        if (std::holds_alternative<Finish>(step)) s.fin_queued = true;
        if (const auto* close = std::get_if<Close>(&step)) {
          c.close_application(close->code, close->reason);
          return;
        }
        continue;
      }
      // A Receive or Reply step, or the script is over: take one whole frame if there is one.
      if (s.available() < 4) return;
      const std::uint32_t n = read_be32(s.received, s.read_at);
      // The step has not advanced yet, so a cut frame just waits for more bytes. A length of 3
      // needs 7 bytes available. The sum is made in size_t, as in 32 bits a huge length would wrap
      // to a small one.
      if (s.available() < 4 + std::size_t{n}) return;
      // Copied out before consumed() gives the bytes up.
      std::string payload = s.received.substr(s.read_at + 4, n);
      c.consumed(s, 4 + std::size_t{n});
      // A script that ends with a Reply keeps answering with it, so a
      // request-per-frame service needs no guess at how many frames come.
      const Reply* reply = nullptr;
      // A Receive step leaves `reply` null, so its frame is only recorded. Once the script is over
      // the position stays at its end and the last step decides.
      if (scripted) {
        reply = std::get_if<Reply>(&options.script[play.step++]);
      } else if (!options.script.empty()) {
        reply = std::get_if<Reply>(&options.script.back());
      }
      // The answer is made before the record below moves the payload away. After the connection
      // has ended, frames are still recorded but not answered.
      if (reply != nullptr && c.alive()) queue(s, framed(reply->answer(payload)));
      record([&](Seen& seen) { seen.frames.push_back(std::move(payload)); });
    }
  }

  void process() {
    for (Peer& peer : peers) {
      td::ConnState& c = *peer.state;
      // Leaving the handshaking phase is not taken as success by itself; ngtcp2 is asked whether
      // the handshake completed.
      if (!peer.counted_handshake && c.phase != td::Phase::handshaking && c.conn &&
          ngtcp2_conn_get_handshake_completed(c.conn)) {
        peer.counted_handshake = true;
        record([](Seen& seen) { ++seen.handshakes; });
      }
      if (!peer.counted_close && c.peer_close) {
        peer.counted_close = true;
        ClientClose close{c.peer_close->application, c.peer_close->code, c.peer_close->reason};
        record([&](Seen& seen) { seen.closes.push_back(std::move(close)); });
      }
      for (auto& [id, s] : c.streams) {
        // Client-initiated bidirectional streams only: their IDs end in 0b00.
        if ((id & 0x3) == 0) play(peer, s);
      }
    }
    // Last, so that a closed connection's final frames and its close are recorded before the peer
    // goes.
    std::erase_if(peers, [](const Peer& p) { return p.state->phase == td::Phase::closed; });
  }
};

Result<std::unique_ptr<Server>> Server::start(Options options) {
  std::unique_ptr<Server> server(new Server());
  std::promise<Result<tt::SocketAddress>> started;
  auto ready = started.get_future();
  // std::thread throws when the system gives it no thread. That becomes an ordinary error, and the
  // destructor finds nothing to join.
  try {
    server->thread_ = std::thread(&Server::run, server.get(), std::move(options), &started);
  } catch (const std::system_error& e) {
    return fail("cannot start the realm server thread: {}", e.what());
  }
  // Waits until run has reported, so a caller that gets a Server can connect to its address at
  // once.
  auto address = ready.get();
  if (!address) {
    server->thread_.join();
    return fail(std::move(address).error());
  }
  server->address_ = *address;
  return server;
}

void Server::run(Options options, std::promise<Result<tt::SocketAddress>>* started) {
  tt::Reactor& reactor = tt::Reactor::current();
  Loop loop(*this, std::move(options));
  auto opened = loop.open();
  // Kept now, as `opened` is moved into the promise before the result is tested.
  const bool ok = opened.has_value();
  if (ok) {
    // Published before the promise is set: once start() returns, the destructor can find the
    // reactor to wake.
    const std::lock_guard lock(mutex_);
    reactor_ = &reactor;
  }
  started->set_value(std::move(opened));
  if (!ok) return;
  while (!stop_) {
    reactor.turn(tt::Clock::now() + stop_check_interval);
    loop.process();
  }
  // The reactor ends with this thread, which may see the stop flag before
  // the destructor gets to wake it: once it is forgotten here, no wake can
  // reach a reactor that is gone.
  const std::lock_guard lock(mutex_);
  reactor_ = nullptr;
}

Server::~Server() {
  // Set before the wake. The other way round, the thread could wake, see no stop and sleep for
  // another stop_check_interval.
  stop_ = true;
  {
    const std::lock_guard lock(mutex_);
    if (reactor_ != nullptr) reactor_->wake();
  }
  if (thread_.joinable()) thread_.join();
}

// Gives a copy, which the caller can read while the server thread goes on recording.
Seen Server::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

// `done` runs with mutex_ held, so it must not call seen(), which locks the same mutex. It is
// tested before any waiting, so a condition that already holds gives true even after the deadline.
bool Server::wait_until(const std::function<bool(const Seen&)>& done, tt::Deadline deadline) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, deadline, [&] { return done(seen_); });
}

}  // namespace tovik::testbed::realm
