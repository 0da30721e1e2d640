#pragma once

// A real portal on loopback for tests and the demo: HTTP/1.0-style answers
// over plain TCP or over TLS (GnuTLS, with certificates made at start), one
// thread per open connection, every request recorded. Files of the served
// folder stream from the disk.
//
// A GET or POST is answered, in this order, by:
//   1. the first answer queued for its exact path (query included) and not
//      yet used, see `queue`;
//   2. the scripted answer for its exact path (query included), see `script`;
//   3. a file added with `put` or `put_store_file`;
//   4. the handler (`Options::handler`), when one is given and it answers;
//   5. a file below the served folder (`Options::root`), when one is given;
//   6. otherwise 404.
// Other servers on loopback (the website) are a Portal with a handler.
// Every answer carries "Connection: close" and the connection is closed after
// it, so the body always ends with the connection.
//
// Trust: an HTTPS portal without its own certificate uses a leaf for
// 127.0.0.1 and ::1 signed by one certification authority per process
// (`process_ca`). A test client trusts that authority (and only it) by naming
// `process_ca_file()` in its options; production programs never link the
// testbed.
//
//   auto portal = Portal::start({.https = true}).value();
//   portal->put("/win/latest.json", "{...}");
//   portal->script("/files/x", Answer{.status = 503});
//   const tovik_update::http::Client client{
//       tovik_update::http::Portal::parse(portal->address()).value(),
//       {.trusted_ca_file = tovik::testbed::process_ca_file()}};
//   ... tovik_update::http::get(client, "/win/latest.json") ...
//   portal->requests();  // what was asked
//   portal->stop();      // or let the destructor stop it

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "platform/fd.hpp"
#include "testbed/certs/certs.hpp"

namespace tovik::testbed {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One scripted answer. By default a complete answer with status line,
// Content-Length, Connection: close and the body, sent at once.
struct Answer {
  std::uint16_t status = 200;
  std::string body{};
  Headers headers{};           // extra header lines, after the fixed ones
  bool content_length = true;  // send "Content-Length: <body size>"
  // Replaces the whole head (status line, header lines and the empty line)
  // with these bytes, for malformed or unusual heads. The body follows.
  std::optional<std::string> raw_head{};
  // Waits this long before sending anything.
  std::chrono::milliseconds delay{0};
  // Sends the body in pieces of this many bytes (0: all at once), waiting
  // `pause` before each piece.
  std::size_t piece = 0;
  std::chrono::milliseconds pause{0};
  // Sends the head the same way, in pieces of `piece` bytes with `pause`
  // before each: a portal that drips its whole answer.
  bool drip_head = false;
  // Closes the connection after this many body bytes, although
  // Content-Length announces the whole body. With `reset` the close is a
  // TCP reset, so the client's read fails; otherwise an orderly close.
  std::optional<std::size_t> cut_at{};
  bool reset = false;
  // After sending, keeps the connection open and silent until the client
  // goes away or the portal stops: a body that stalls.
  bool hang = false;
  // Sends the status line and then header lines forever, one every `pause`
  // (at least 1 ms), until the client goes away or the portal stops.
  bool endless_head = false;
};

// Whether a client reads an Answer's `reset` as a reset. A Windows test
// program meets the portal through Wine, which loses a reset once its own
// socket service has noticed it: the client's receive then reads an orderly
// end, where Windows itself fails it with WSAECONNRESET.
bool clients_see_resets();

// What the portal was asked.
struct Request {
  std::string method;
  std::string target;   // the request target as sent (path and query)
  std::string version;  // "HTTP/1.0", "HTTP/1.1"
  Headers headers;      // in order, names as sent
  std::string body;
  std::string head;  // the request head exactly as received, empty line included

  // The value of the first header named `name` (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

// A gzip member (RFC 1952) of `bytes`, as the portal serves store files.
std::string gzip(std::string_view bytes);

// The certification authority of every HTTPS portal in this process that
// was started without its own certificate; made once, on first use.
const Cert& process_ca();

// process_ca() as a PEM file, written on first use and removed at exit: what
// a client that should trust the testbed's portals is told to trust.
const std::filesystem::path& process_ca_file();

class Portal {
 public:
  struct Options {
    bool https = false;
    // Files below this folder are served (GET only), when it is not empty.
    std::filesystem::path root{};
    // The server's certificate (leaf, chain in order after it, and the key);
    // default: a leaf for 127.0.0.1 and ::1 signed by process_ca().
    std::optional<Cert> cert{};
    std::string chain_pem{};  // extra certificates sent after the leaf
    // Listen on this port of 127.0.0.1 (0: any free port).
    std::uint16_t port = 0;
    // "::1" to listen on IPv6 loopback instead.
    std::string host = "127.0.0.1";
    // Answers requests that no script or put file answers; none: not
    // this one. Called on the connection's own thread, outside every lock
    // of the portal, so it may take its time and call the portal.
    std::function<std::optional<Answer>(const Request&)> handler{};
  };

  static Result<std::unique_ptr<Portal>> start(Options options);
  ~Portal();
  Portal(const Portal&) = delete;
  Portal& operator=(const Portal&) = delete;

  // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>" ("[::1]" for IPv6).
  std::string address() const;
  std::uint16_t port() const { return port_; }

  // Answers every later request for exactly `target` with `answer`.
  void script(std::string target, Answer answer);
  // Answers the next request for exactly `target` with `answer`, once.
  // Queued answers of a target are used in the order they were queued; when
  // they run out, the lasting script answers again. For a peer whose answer
  // changes from one request to the next (refuse, then accept).
  void queue(std::string target, Answer answer);
  // Serves `bytes` with status 200 at `target`.
  void put(std::string target, std::string bytes);
  // Serves gzip(bytes) at "/files/<sha256 of bytes>" and returns the hex
  // SHA-256, the way the portal publishes store files.
  std::string put_store_file(std::string_view bytes);

  // Every request received so far, in arrival order.
  std::vector<Request> requests() const;
  // Connections accepted so far (including those that never sent a request).
  std::size_t connections() const;

  // Stops listening, ends every open connection and joins every thread.
  // Idempotent.
  void stop();

 private:
  struct Tls;
  // Makes the stand-ins of portals that run in the testbed host.
  friend struct Remote;
  Portal() = default;
  // Starts one more thread taking connections. Under mutex_.
  void add_worker();
  // A worker: takes the next connection and serves it, again and again,
  // until the portal stops or enough others wait for connections.
  void take_connections(std::uint64_t key);
  void serve(int fd);
  // Sleeps up to `d`; false when the portal is stopping.
  bool nap(std::chrono::milliseconds d);

  Options options_;
  std::shared_ptr<Tls> tls_;
  platform::UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> connections_{0};

  mutable std::mutex mutex_;
  std::condition_variable stop_signal_;
  std::map<std::string, Answer> scripts_;
  std::map<std::string, std::deque<Answer>> queued_;
  std::vector<Request> requests_;
  std::set<int> open_;
  // Worker threads by number; one that ends leaves its number in
  // `finished_` and the next worker to wait for a connection joins it, so
  // threads do not pile up over many requests.
  std::map<std::uint64_t, std::thread> workers_;
  std::vector<std::uint64_t> finished_;
  std::uint64_t next_worker_ = 0;
  // Workers waiting for a connection, or about to.
  std::size_t waiting_ = 0;
  // The testbed host's number for this portal, where it runs there.
  std::uint64_t remote_ = 0;
};

}  // namespace tovik::testbed
