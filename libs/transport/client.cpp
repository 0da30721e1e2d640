// Client endpoints, client connections and the per-thread endpoint cache.

#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include "base/gnutls_error.hpp"
#include "transport/quic.hpp"
#include "transport/quic_detail.hpp"

namespace tovik_transport {

using tovik::Error;
using tovik::Kind;
using tovik::Result;

namespace {

using detail::ConnState;
using detail::EndpointState;

// Transport parameters the client announces: the transport's usual values,
// with at most max_server_uni_streams unidirectional streams from the server.
constexpr auto max_idle_timeout = std::chrono::seconds(30);
constexpr std::uint64_t no_connection_limit_bytes = (std::uint64_t{1} << 62) - 1;
constexpr std::uint64_t stream_window_bytes = 1'250'000;
constexpr std::uint64_t max_bidi_streams = 100;
constexpr std::uint64_t max_server_uni_streams = 2;

ngtcp2_transport_params client_params() {
  ngtcp2_transport_params params;
  ngtcp2_transport_params_default(&params);
  params.max_idle_timeout = static_cast<ngtcp2_duration>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(max_idle_timeout).count());
  params.initial_max_data = no_connection_limit_bytes;
  params.initial_max_stream_data_bidi_local = stream_window_bytes;
  params.initial_max_stream_data_bidi_remote = stream_window_bytes;
  params.initial_max_stream_data_uni = stream_window_bytes;
  params.initial_max_streams_bidi = max_bidi_streams;
  params.initial_max_streams_uni = max_server_uni_streams;
  return params;
}

Error connect_error(std::string message) { return Error::of_kind(Kind::quic_connect, std::move(message)); }

Result<Connecting> start_connection(const Endpoint& endpoint, const SocketAddress& server) {
  EndpointState& e = *endpoint.state();
  if (e.stopping) return tovik::fail(connect_error("the endpoint is stopping"));
  if (server.port() == 0 || server.is_ipv6() != e.local.is_ipv6()) {
    return tovik::fail(connect_error(fmt::format("invalid remote address: {}", server.to_string())));
  }
  auto state = std::make_shared<ConnState>(detail::Role::client, &e);
  state->keep_endpoint = endpoint.state();
  state->remote = server;
  state->server_name = server.ip_text();
  state->verifier = e.verifier;
  ngtcp2_path_storage_init(&state->path, e.local.get(), e.local.length(), server.get(), server.length(),
                           nullptr);

  ngtcp2_cid scid, dcid;
  scid.datalen = detail::connection_id_bytes;
  detail::random_bytes(scid.data, scid.datalen);
  dcid.datalen = detail::connection_id_bytes;
  detail::random_bytes(dcid.data, dcid.datalen);

  ngtcp2_callbacks callbacks = detail::base_callbacks();
  callbacks.client_initial = ngtcp2_crypto_client_initial_cb;
  callbacks.recv_retry = ngtcp2_crypto_recv_retry_cb;
  ngtcp2_settings settings;
  ngtcp2_settings_default(&settings);
  settings.initial_ts = detail::now_ts();
  const ngtcp2_transport_params params = client_params();
  int rc = ngtcp2_conn_client_new(&state->conn, &dcid, &scid, &state->path.path, NGTCP2_PROTO_VER_V1,
                                  &callbacks, &settings, &params, nullptr, state.get());
  if (rc != 0)
    return tovik::fail(connect_error(fmt::format("cannot start a connection: {}", ngtcp2_strerror(rc))));

  rc = gnutls_init(&state->session, GNUTLS_CLIENT | GNUTLS_NO_END_OF_EARLY_DATA);
  if (rc < 0) return tovik::fail(connect_error(tovik::gnutls_error(rc, "cannot start TLS").message()));
  if ((rc = gnutls_priority_set_direct(state->session, detail::tls_priority, nullptr)) < 0 ||
      (rc = ngtcp2_crypto_gnutls_configure_client_session(state->session)) < 0) {
    return tovik::fail(connect_error(tovik::gnutls_error(rc, "cannot set up TLS").message()));
  }
  gnutls_session_set_ptr(state->session, &state->ref);
  if ((rc = gnutls_credentials_set(state->session, GNUTLS_CRD_CERTIFICATE, e.credentials)) < 0) {
    return tovik::fail(connect_error(tovik::gnutls_error(rc, "cannot set up TLS").message()));
  }
  gnutls_session_set_verify_function(state->session, detail::verify_server);
  const gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(const_cast<char*>(alpn_id.data())),
                            static_cast<unsigned>(alpn_id.size())};
  if ((rc = gnutls_alpn_set_protocols(state->session, &alpn, 1, GNUTLS_ALPN_MANDATORY)) < 0) {
    return tovik::fail(connect_error(tovik::gnutls_error(rc, "cannot set up TLS").message()));
  }
  ngtcp2_conn_set_tls_native_handle(state->conn, state->session);
  e.route(std::string(reinterpret_cast<const char*>(scid.data), scid.datalen), state.get());
  return Connecting(std::move(state));
}

constexpr std::size_t max_cached_endpoints = 4;

}  // namespace

Result<Endpoint> client_endpoint(const SocketAddress& bind, std::string_view trust_blob) {
  const tovik_realm_trust::Trust trust = TRY(tovik_realm_trust::Trust::decode(trust_blob));
  auto verifier = TRY(tovik_realm_trust::Trust::verifier(trust));
  gnutls_certificate_credentials_t credentials = nullptr;
  if (const int rc = gnutls_certificate_allocate_credentials(&credentials); rc < 0) {
    return tovik::fail(tovik::gnutls_error(rc, "cannot make TLS credentials"));
  }
  SocketAddress local;
  auto fd = detail::bind_udp(bind, local);
  if (!fd) {
    gnutls_certificate_free_credentials(credentials);
    return tovik::fail(std::move(fd).error());
  }
  auto state = std::make_shared<EndpointState>(detail::Role::client, std::move(*fd), local);
  state->credentials = credentials;
  state->verifier = std::move(verifier);
  return Endpoint(std::move(state));
}

Result<std::pair<Endpoint, Connecting>> client_connect(const SocketAddress& server, std::string_view trust) {
  std::vector<detail::CachedEndpoint>& entries = detail::thread_state().endpoints;
  const bool ipv6 = server.is_ipv6();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->ipv6 != ipv6 || it->trust != trust) continue;
    if (it->endpoint.stopping()) {
      entries.erase(it);
      break;
    }
    Connecting pending = TRY(start_connection(it->endpoint, server));
    return std::pair{it->endpoint, std::move(pending)};
  }
  const auto bind = TRY(SocketAddress::parse(ipv6 ? "[::]:0" : "0.0.0.0:0"));
  Endpoint endpoint = TRY(client_endpoint(bind, trust));
  Connecting pending = TRY(start_connection(endpoint, server));
  if (entries.size() >= max_cached_endpoints) entries.erase(entries.begin());
  entries.push_back(detail::CachedEndpoint{ipv6, std::string(trust), endpoint});
  return std::pair{std::move(endpoint), std::move(pending)};
}

std::vector<std::uint16_t> detail::cached_endpoint_ports() {
  std::vector<std::uint16_t> ports;
  for (const detail::CachedEndpoint& e : detail::thread_state().endpoints)
    ports.push_back(e.endpoint.state()->local.port());
  return ports;
}

}  // namespace tovik_transport
