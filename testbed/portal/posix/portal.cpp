#include "testbed/portal/portal.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/decimal.hpp"
#include "base/gnutls_error.hpp"
#include "platform/fd.hpp"
#include "platform/files.hpp"

namespace tovik::testbed {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t max_head_bytes = 64 * 1024;
constexpr std::size_t max_body_bytes = 64 * 1024 * 1024;
// Served files go out in pieces of this size where sendfile cannot be used
// (TLS), so a large file never sits whole in memory.
constexpr std::size_t file_piece_bytes = 256 * 1024;
// Workers waiting for connections: as many at the start, and at most this
// many once a burst of connections has ended (the others end).
constexpr std::size_t first_workers = 4;
constexpr std::size_t most_waiting_workers = 32;

bool iequal(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view reason(std::uint16_t status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// One accepted connection, plain or TLS.
struct Conn {
  int fd = -1;
  gnutls_session_t tls = nullptr;

  ~Conn() {
    if (tls != nullptr) gnutls_deinit(tls);
  }

  // Sends all of `bytes`; false when the peer is gone.
  bool send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = 0;
      if (tls != nullptr) {
        n = gnutls_record_send(tls, bytes.data(), bytes.size());
        if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
      } else {
        n = platform::retry_on_interrupt(
            [&] { return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); });
      }
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Sends `size` bytes of `file` from its start; false when the peer is
  // gone or the file ends early.
  bool send_file(int file, std::uint64_t size) {
    if (tls == nullptr) {
      off_t at = 0;
      while (static_cast<std::uint64_t>(at) < size) {
        const ssize_t n = platform::retry_on_interrupt([&] {
          return ::sendfile(fd, file, &at, static_cast<std::size_t>(size - static_cast<std::uint64_t>(at)));
        });
        if (n <= 0) return false;
      }
      return true;
    }
    std::string piece(file_piece_bytes, '\0');
    while (size > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size));
      const ssize_t n = platform::retry_on_interrupt([&] { return ::read(file, piece.data(), want); });
      if (n <= 0 || !send_all(std::string_view(piece.data(), static_cast<std::size_t>(n)))) return false;
      size -= static_cast<std::uint64_t>(n);
    }
    return true;
  }

  // Some bytes; 0 at the end of the stream; negative on an error.
  ssize_t receive(char* buffer, std::size_t size) {
    for (;;) {
      if (tls != nullptr) {
        const ssize_t n = gnutls_record_recv(tls, buffer, size);
        if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
        return n < 0 ? -1 : n;
      }
      return platform::retry_on_interrupt([&] { return ::recv(fd, buffer, size, 0); });
    }
  }
};

std::optional<Request> read_request(Conn& conn) {
  std::string data;
  std::size_t end = std::string::npos;
  char buffer[8192];
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > max_head_bytes) return std::nullopt;
    const ssize_t n = conn.receive(buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  Request request;
  request.head = data.substr(0, end + 4);
  std::string_view head(request.head);
  const std::size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  const std::size_t s1 = line.find(' ');
  const std::size_t s2 = line.rfind(' ');
  if (s1 == std::string_view::npos || s2 == s1) return std::nullopt;
  request.method = line.substr(0, s1);
  request.target = line.substr(s1 + 1, s2 - s1 - 1);
  request.version = line.substr(s2 + 1);
  std::string_view rest = head.substr(line_end + 2);
  while (!rest.empty()) {
    const std::size_t e = rest.find("\r\n");
    std::string_view field = rest.substr(0, e);
    rest.remove_prefix(e + 2);
    if (field.empty()) break;
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(field.substr(0, colon)),
                                 std::string(trim(field.substr(colon + 1))));
  }
  request.body = data.substr(end + 4);
  std::size_t length = 0;
  if (auto value = request.header("Content-Length")) {
    const auto announced = parse_decimal<std::size_t>(*value);
    if (!announced || *announced > max_body_bytes) return std::nullopt;
    length = *announced;
  }
  if (auto expect = request.header("Expect"); expect && iequal(*expect, "100-continue")) {
    if (!conn.send_all("HTTP/1.1 100 Continue\r\n\r\n")) return std::nullopt;
  }
  while (request.body.size() < length) {
    const ssize_t n = conn.receive(buffer, std::min(sizeof buffer, length - request.body.size()));
    if (n <= 0) return std::nullopt;
    request.body.append(buffer, static_cast<std::size_t>(n));
  }
  return request;
}

void set_option(int fd, int level, int name, bool on) {
  const int value = on ? 1 : 0;
  ::setsockopt(fd, level, name, &value, sizeof value);
}

// True when the client has closed its side (or failed), without waiting.
bool peer_gone(Conn& conn) {
  pollfd p{conn.fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if ((p.revents & (POLLHUP | POLLERR)) != 0) return true;
  char buffer[4096];
  return conn.receive(buffer, sizeof buffer) <= 0;
}

// A regular file below the served folder, opened without following a
// symbolic link at its last step and without blocking on a FIFO.
platform::UniqueFd open_served(const std::filesystem::path& file, std::uint64_t& size) {
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  struct stat st {};
  if (fd && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) fd.reset();
  if (fd) size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

const Cert& default_leaf() {
  static const Cert leaf = make_leaf(process_ca(), {"127.0.0.1", "::1"}).value();
  return leaf;
}

}  // namespace

bool clients_see_resets() { return true; }

const Cert& process_ca() {
  static const Cert ca = make_ca("tovik testbed portal CA").value();
  return ca;
}

struct Portal::Tls {
  gnutls_certificate_credentials_t credentials = nullptr;
  ~Tls() {
    if (credentials != nullptr) gnutls_certificate_free_credentials(credentials);
  }
};

Result<std::unique_ptr<Portal>> Portal::start(Options options) {
  std::unique_ptr<Portal> portal(new Portal());
  portal->options_ = std::move(options);
  const Options& o = portal->options_;
  if (o.https) {
    const Cert& cert = o.cert ? *o.cert : default_leaf();
    const std::string chain = cert.pem + (o.cert ? o.chain_pem : process_ca().pem);
    auto tls = std::make_shared<Tls>();
    if (gnutls_certificate_allocate_credentials(&tls->credentials) < 0)
      return fail("cannot make TLS credentials");
    const gnutls_datum_t c{reinterpret_cast<unsigned char*>(const_cast<char*>(chain.data())),
                           static_cast<unsigned>(chain.size())};
    const gnutls_datum_t k{reinterpret_cast<unsigned char*>(const_cast<char*>(cert.key.pem.data())),
                           static_cast<unsigned>(cert.key.pem.size())};
    if (const int rc =
            gnutls_certificate_set_x509_key_mem2(tls->credentials, &c, &k, GNUTLS_X509_FMT_PEM, nullptr, 0);
        rc < 0) {
      return fail(tovik::gnutls_error(rc, "cannot load the portal's certificate"));
    }
    portal->tls_ = std::move(tls);
  }

  const bool v6 = o.host.find(':') != std::string::npos;
  portal->listener_.reset(::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!portal->listener_) return fail(Error::from_errno(errno).context("cannot make the portal's socket"));
  const int fd = portal->listener_.get();
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage address{};
  socklen_t size = 0;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(o.port);
    if (inet_pton(AF_INET6, o.host.c_str(), &a->sin6_addr) != 1) return fail("bad portal host {}", o.host);
    size = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_port = htons(o.port);
    if (inet_pton(AF_INET, o.host.c_str(), &a->sin_addr) != 1) return fail("bad portal host {}", o.host);
    size = sizeof *a;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 64) != 0) {
    return fail(Error::from_errno(errno).context("cannot listen"));
  }
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return fail(Error::from_errno(errno).context("cannot read the portal's port"));
  }
  portal->port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                           : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  {
    std::lock_guard lock(portal->mutex_);
    for (std::size_t i = 0; i < first_workers; ++i) portal->add_worker();
  }
  return portal;
}

Portal::~Portal() { stop(); }

void Portal::script(std::string target, Answer answer) {
  std::lock_guard lock(mutex_);
  scripts_[std::move(target)] = std::move(answer);
}

void Portal::queue(std::string target, Answer answer) {
  std::lock_guard lock(mutex_);
  queued_[std::move(target)].push_back(std::move(answer));
}

std::size_t Portal::connections() const { return connections_.load(); }

std::vector<Request> Portal::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void Portal::stop() {
  if (stopping_.exchange(true)) return;
  // Every worker blocked in accept() returns from it (EINVAL on Linux).
  ::shutdown(listener_.get(), SHUT_RDWR);
  std::map<std::uint64_t, std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
    finished_.clear();
  }
  stop_signal_.notify_all();
  for (auto& [key, t] : workers) t.join();
}

bool Portal::nap(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  return !stop_signal_.wait_for(lock, d, [this] { return stopping_.load(); });
}

void Portal::add_worker() {
  const std::uint64_t key = next_worker_++;
  ++waiting_;
  // Made under the lock, so the thread is in the map before it can report
  // itself finished.
  workers_.emplace(key, std::thread([this, key] { take_connections(key); }));
}

// Each worker takes its own connection straight from the listener and
// serves it on the same thread: a connection costs one wake-up and no
// thread start. A single acceptor that handed every connection to a new
// thread put two waits for a core in front of every answer, a few
// milliseconds each on a busy machine, where a client that opens one
// connection per file makes them the whole cost of a small file.
void Portal::take_connections(std::uint64_t key) {
  for (;;) {
    std::vector<std::thread> done;
    {
      std::lock_guard lock(mutex_);
      for (const std::uint64_t k : finished_) {
        if (auto it = workers_.find(k); it != workers_.end()) {
          done.push_back(std::move(it->second));
          workers_.erase(it);
        }
      }
      finished_.clear();
    }
    for (std::thread& t : done) t.join();
    // A blocking accept wakes one waiting worker per connection.
    const int fd = platform::retry_on_interrupt(
        [&] { return ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC); });
    {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        if (fd >= 0) ::close(fd);
        --waiting_;
        finished_.push_back(key);
        return;
      }
      // A client that gave up before its connection was taken, or no
      // descriptor to spare: wait for the next one.
      if (fd < 0) continue;
      --waiting_;
      connections_++;
      open_.insert(fd);
      // Someone must be waiting for the next connection while this one is
      // served, however long that takes.
      if (waiting_ == 0) add_worker();
    }
    serve(fd);
    std::lock_guard lock(mutex_);
    if (stopping_ || waiting_ >= most_waiting_workers) {
      finished_.push_back(key);
      return;
    }
    ++waiting_;
  }
}

void Portal::serve(int fd) {
  Conn conn;
  conn.fd = fd;
  bool orderly = true;
  bool corked = false;
  const timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  // What is sent goes out when it is sent (or uncorked), not once the
  // client has acknowledged the last segment.
  set_option(fd, IPPROTO_TCP, TCP_NODELAY, true);
  const auto uncork = [&] {
    if (corked) set_option(fd, IPPROTO_TCP, TCP_CORK, false);
    corked = false;
  };

  auto finish = [&] {
    uncork();
    {
      std::lock_guard lock(mutex_);
      open_.erase(fd);
    }
    if (orderly) {
      if (conn.tls != nullptr) gnutls_bye(conn.tls, GNUTLS_SHUT_WR);
      ::shutdown(fd, SHUT_WR);
      // Drains what the client still sends, so closing does not reset the
      // connection before the client has read the answer.
      const timeval linger{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &linger, sizeof linger);
      char buffer[4096];
      while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
    }
    ::close(fd);
  };

  if (tls_) {
    gnutls_init(&conn.tls, GNUTLS_SERVER | GNUTLS_NO_SIGNAL);
    gnutls_set_default_priority(conn.tls);
    gnutls_credentials_set(conn.tls, GNUTLS_CRD_CERTIFICATE, tls_->credentials);
    gnutls_transport_set_int(conn.tls, fd);
    gnutls_handshake_set_timeout(conn.tls, 10000);
    int rc = 0;
    do {
      rc = gnutls_handshake(conn.tls);
    } while (rc < 0 && gnutls_error_is_fatal(rc) == 0);
    if (rc < 0) {
      orderly = false;
      finish();
      return;
    }
  }

  std::optional<Request> request = read_request(conn);
  if (!request) {
    finish();
    return;
  }
  std::optional<Answer> scripted;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(*request);
    const std::string& target = request->target;
    if (auto it = queued_.find(target); it != queued_.end() && !it->second.empty()) {
      scripted = std::move(it->second.front());
      it->second.pop_front();
    } else if (auto lasting = scripts_.find(target); lasting != scripts_.end()) {
      scripted = lasting->second;
    }
  }
  if (!scripted && options_.handler) scripted = options_.handler(*request);
  Answer answer;
  // A file of the served folder streams from the disk: its first byte goes
  // out at once and memory stays flat however large it is.
  platform::UniqueFd file;
  std::uint64_t file_size = 0;
  if (scripted) {
    answer = std::move(*scripted);
  } else {
    answer.status = 404;
    std::string_view path(request->target);
    path = path.substr(0, path.find('?'));
    const std::filesystem::path relative = std::filesystem::path(path).relative_path();
    const bool inside = std::ranges::none_of(relative, [](const auto& piece) { return piece == ".."; });
    if (request->method == "GET" && !options_.root.empty() && inside && !relative.empty()) {
      file = open_served(options_.root / relative, file_size);
      if (file) answer.status = 200;
    }
  }

  if (answer.delay.count() > 0 && !nap(answer.delay)) {
    finish();
    return;
  }
  const std::string version = request->version == "HTTP/1.0" ? "HTTP/1.0" : "HTTP/1.1";
  std::string head;
  if (answer.raw_head) {
    head = *answer.raw_head;
  } else {
    head = fmt::format("{} {} {}\r\n", version, answer.status, reason(answer.status));
    if (!answer.endless_head) {
      if (answer.content_length)
        head += fmt::format("Content-Length: {}\r\n", file ? file_size : answer.body.size());
      head += "Connection: close\r\n";
      for (const auto& [name, value] : answer.headers) head += fmt::format("{}: {}\r\n", name, value);
      head += "\r\n";
    }
  }
  // Sends `bytes` in the answer's pieces, pausing before each; false when
  // the client went away or the portal is stopping.
  const auto paced = [&](std::string_view bytes) {
    const std::size_t piece = answer.piece == 0 ? std::max<std::size_t>(bytes.size(), 1) : answer.piece;
    while (!bytes.empty()) {
      if (answer.pause.count() > 0 && !nap(answer.pause)) return false;
      const std::size_t n = std::min(piece, bytes.size());
      if (!conn.send_all(bytes.substr(0, n))) return false;
      bytes.remove_prefix(n);
    }
    return true;
  };
  // An answer sent at once leaves in full segments, its head with the
  // first body bytes: a head alone in its segment wakes the client once
  // for the head and again for the body.
  if (answer.piece == 0 && answer.pause.count() == 0 && !answer.drip_head && !answer.endless_head) {
    corked = true;
    set_option(fd, IPPROTO_TCP, TCP_CORK, true);
  }
  if (!(answer.drip_head ? paced(head) : conn.send_all(head))) {
    finish();
    return;
  }
  if (answer.endless_head) {
    const auto pause = std::max(answer.pause, std::chrono::milliseconds(1));
    for (std::size_t i = 0; nap(pause) && !peer_gone(conn); ++i) {
      if (!conn.send_all(fmt::format("X-Filler-{}: {}\r\n", i, std::string(32, 'f')))) break;
    }
    finish();
    return;
  }

  if (file) {
    if (!conn.send_file(file.get(), file_size)) orderly = false;
    finish();
    return;
  }

  std::string_view body(answer.body);
  if (answer.cut_at) body = body.substr(0, *answer.cut_at);
  paced(body);
  uncork();
  if (answer.cut_at) {
    orderly = false;
    if (answer.reset) {
      const linger hard{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
  }
  if (answer.hang) {
    while (nap(20ms) && !peer_gone(conn)) {
    }
  }
  finish();
}

}  // namespace tovik::testbed
