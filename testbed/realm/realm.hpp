#pragma once

// A QUIC realm server on loopback for tests and the demo, built on the
// transport's own connection machinery (ngtcp2's server side). It runs on
// its own thread, plays a script on every bidirectional stream a client
// opens, can misbehave on request, and records what it saw.
//
//   auto certs = tovik::testbed::make_realm_certs().value();
//   auto server = Server::start({.cert_pem = certs.v4.pem, .key_pem = certs.v4.key.pem,
//                                .script = {Receive{}, Send{R"({"type":"Ok"})"}}}).value();
//   ... connect to server->address() ...
//   server->wait_until([](const Seen& s) { return !s.closes.empty(); }, Clock::now() + 2s);

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "transport/address.hpp"
#include "transport/reactor.hpp"

namespace tovik::testbed::realm {

// Script steps, played in order on each stream.
struct Receive {};  // wait for one whole frame from the client
struct Send {       // one frame: the 4-byte length, then the payload
  std::string payload;
};
struct SendRaw {  // bytes exactly as given: bad lengths, a length alone, cut frames
  std::string bytes;
};
struct Finish {};  // end the stream (FIN) after what was sent
struct Close {     // close the connection with an application code and reason
  std::uint64_t code = 0;
  std::string reason;
};
// Waits for one whole frame and answers it with one frame: answer(its
// payload). A Reply that ends the script answers every further frame too.
struct Reply {
  std::function<std::string(const std::string& frame)> answer;
};
using Step = std::variant<Receive, Send, SendRaw, Finish, Close, Reply>;

struct Options {
  std::string cert_pem;  // the server's certificate chain, end certificate first
  std::string key_pem;
  // The only protocol the server accepts; another makes it refuse the
  // handshake, and an empty one makes it name no protocol at all.
  std::string alpn = "tovik-prototype";
  // After the last step the server reads and records, and answers only if that step is a Reply.
  std::vector<Step> script;
  std::string listen = "127.0.0.1:0";
};

// How a client ended its connection.
struct ClientClose {
  bool application = false;  // an application close (else a transport error)
  std::uint64_t code = 0;
  std::string reason;
};

struct Seen {
  std::vector<std::string> frames;   // payloads of the client's frames, in arrival order
  std::vector<ClientClose> closes;   // one per connection the client closed
  int handshakes = 0;                // completed handshakes
  std::vector<std::string> clients;  // source address of each new connection ("ip:port")
};

class Server {
 public:
  static Result<std::unique_ptr<Server>> start(Options options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  tovik_transport::SocketAddress address() const { return address_; }
  Seen seen() const;
  // Waits until `done` holds for what was seen, or `deadline` (false).
  bool wait_until(const std::function<bool(const Seen&)>& done, tovik::Deadline deadline) const;

 private:
  Server() = default;
  void run(Options options, std::promise<Result<tovik_transport::SocketAddress>>* started);

  tovik_transport::SocketAddress address_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  // The server thread's reactor while it runs; guarded by mutex_.
  tovik_transport::Reactor* reactor_ = nullptr;
  mutable std::condition_variable changed_;
  Seen seen_;
  std::thread thread_;
  // The testbed host's number for this server, where it runs there.
  std::uint64_t remote_ = 0;

  friend struct Loop;
};

}  // namespace tovik::testbed::realm
