// Websites for a test program that cannot run them itself (Windows): each
// runs in the testbed host (testbed/host), and every member is a call to it.

#include "testbed/remote/remote.hpp"
#include "testbed/portal/records.hpp"
#include "testbed/portal/win32/stand_in.hpp"
#include "testbed/website/records.hpp"
#include "testbed/website/website.hpp"
#include "testbed/wire/wire.hpp"

namespace tovik::testbed::website {

using tovik_json::Object;
using tovik_json::Value;

Result<std::unique_ptr<Website>> Website::start(Options options) {
  Object arguments;
  wire::put_value(arguments, "options", records::website_options(options));
  const Value started = TRY(remote::call("website.start", std::move(arguments)));
  const wire::Fields f = TRY(wire::Fields::of(started, "started website"));
  const auto port = static_cast<std::uint16_t>(TRY(f.number("port", 65535)));
  std::unique_ptr<Website> site(new Website());
  site->remote_ = TRY(f.number("id"));
  site->options_ = std::move(options);
  site->server_ = portal_stand_in({.https = site->options_.https, .port = port}, port, site->remote_);
  return site;
}

Website::~Website() {
  // Nothing is left to tell when the host has gone.
  [[maybe_unused]] const auto dropped = peer_call("drop", remote_);
}

void Website::script_token(Answer answer) {
  Object o;
  wire::put_value(o, "answer", records::answer(answer));
  peer_call_or_die("website.script_token", remote_, std::move(o));
}

std::vector<Login> Website::logins() const {
  return or_die(records::logins_of(peer_call_or_die("website.logins", remote_)));
}

std::vector<Exchange> Website::exchanges() const {
  return or_die(records::exchanges_of(peer_call_or_die("website.exchanges", remote_)));
}

std::vector<Grant> Website::grants() const {
  return or_die(records::grants_of(peer_call_or_die("website.grants", remote_)));
}

}  // namespace tovik::testbed::website
