// Portals for a test program that cannot run them itself (Windows): each one
// runs in the testbed host (testbed/host), a Linux program on loopback, and
// every member is a call to it. A handler cannot cross: a test that needs
// one runs on Linux only.

#include <cstdio>
#include <cstdlib>

#include "testbed/portal/portal.hpp"
#include "testbed/portal/records.hpp"
#include "testbed/portal/win32/stand_in.hpp"
#include "testbed/remote/remote.hpp"
#include "testbed/wire/wire.hpp"

namespace tovik::testbed {

using tovik_json::Object;
using tovik_json::Value;

struct Remote {
  static std::unique_ptr<Portal> stand_in(Portal::Options options, std::uint16_t port, std::uint64_t id) {
    std::unique_ptr<Portal> portal(new Portal());
    portal->options_ = std::move(options);
    portal->port_ = port;
    portal->remote_ = id;
    return portal;
  }
};

std::unique_ptr<Portal> portal_stand_in(Portal::Options options, std::uint16_t port, std::uint64_t id) {
  return Remote::stand_in(std::move(options), port, id);
}

void die(const Error& error) {
  std::fprintf(stderr, "testbed host: %s\n", error.to_string().c_str());
  std::fflush(stderr);
  std::abort();
}

Result<Value> peer_call(std::string_view name, std::uint64_t id, Object arguments) {
  wire::put_number(arguments, "id", id);
  return remote::call(name, std::move(arguments));
}

Value peer_call_or_die(std::string_view name, std::uint64_t id, Object arguments) {
  return or_die(peer_call(name, id, std::move(arguments)));
}

// Only Wine runs the stand-ins: they need its own path translations.
bool clients_see_resets() { return false; }

const Cert& process_ca() {
  static const Cert ca =
      or_die([]() -> Result<Cert> { return records::cert_of(TRY(remote::call("process_ca", {}))); }());
  return ca;
}

Result<std::unique_ptr<Portal>> Portal::start(Options options) {
  if (options.handler) return fail("a portal's handler cannot run in the testbed host");
  std::string root;
  if (!options.root.empty()) root = TRY(remote::host_path(options.root));
  Object arguments;
  wire::put_value(arguments, "options", records::portal_options(options, root));
  const Value started = TRY(remote::call("portal.start", std::move(arguments)));
  const wire::Fields f = TRY(wire::Fields::of(started, "started portal"));
  const auto port = static_cast<std::uint16_t>(TRY(f.number("port", 65535)));
  return Remote::stand_in(std::move(options), port, TRY(f.number("id")));
}

Portal::~Portal() {
  // Nothing is left to tell when the host has gone.
  [[maybe_unused]] const auto dropped = peer_call("drop", remote_);
}

namespace {

Object target_and_answer(std::string target, const Answer& answer) {
  Object o;
  wire::put_bytes(o, "target", target);
  wire::put_value(o, "answer", records::answer(answer));
  return o;
}

}  // namespace

void Portal::script(std::string target, Answer answer) {
  peer_call_or_die("portal.script", remote_, target_and_answer(std::move(target), answer));
}

void Portal::queue(std::string target, Answer answer) {
  peer_call_or_die("portal.queue", remote_, target_and_answer(std::move(target), answer));
}

std::vector<Request> Portal::requests() const {
  const Value answered = peer_call_or_die("portal.requests", remote_);
  if (answered.array() == nullptr) die(Error("portal.requests: not an array"));
  std::vector<Request> requests;
  for (const Value& r : *answered.array()) requests.push_back(or_die(records::request_of(r)));
  return requests;
}

std::size_t Portal::connections() const {
  const Value answered = peer_call_or_die("portal.connections", remote_);
  if (answered.u64() == nullptr) die(Error("portal.connections: not a number"));
  return static_cast<std::size_t>(*answered.u64());
}

void Portal::stop() { peer_call_or_die("portal.stop", remote_); }

}  // namespace tovik::testbed
