// Realm servers for a test program that cannot run them itself (Windows):
// each runs in the testbed host (testbed/host), and every member is a call
// to it. Only the account service's Reply crosses (see records.hpp).

#include <thread>

#include "testbed/portal/win32/stand_in.hpp"
#include "testbed/realm/realm.hpp"
#include "testbed/realm/records.hpp"
#include "testbed/remote/remote.hpp"
#include "testbed/wire/wire.hpp"

namespace tovik::testbed::realm {

using tovik_json::Object;
using tovik_json::Value;

namespace {

// How often wait_until asks the host what its server saw.
constexpr auto seen_poll_interval = std::chrono::milliseconds(10);

}  // namespace

Result<std::unique_ptr<Server>> Server::start(Options options) {
  Object arguments;
  wire::put_value(arguments, "options", TRY(records::realm_options(options)));
  const Value started = TRY(remote::call("realm.start", std::move(arguments)));
  const wire::Fields f = TRY(wire::Fields::of(started, "started realm server"));
  std::unique_ptr<Server> server(new Server());
  server->remote_ = TRY(f.number("id"));
  server->address_ = TRY(tovik_transport::SocketAddress::parse(TRY(f.text("address"))));
  return server;
}

Server::~Server() {
  // Nothing is left to tell when the host has gone.
  [[maybe_unused]] const auto dropped = peer_call("drop", remote_);
}

Seen Server::seen() const { return or_die(records::seen_of(peer_call_or_die("realm.seen", remote_))); }

bool Server::wait_until(const std::function<bool(const Seen&)>& done, tovik::Deadline deadline) const {
  for (;;) {
    if (done(seen())) return true;
    if (tovik::Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(seen_poll_interval);
  }
}

}  // namespace tovik::testbed::realm
