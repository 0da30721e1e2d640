#pragma once

// Portals that run in the testbed host, seen from this process.

#include <cstdint>
#include <memory>

#include "base/error.hpp"
#include "json/value.hpp"
#include "testbed/portal/portal.hpp"

namespace tovik::testbed {

// The Portal object of the host's portal number `id`, listening on `port`
// with `options` (a website's server too: its number is the website's).
std::unique_ptr<Portal> portal_stand_in(Portal::Options options, std::uint16_t port, std::uint64_t id);

// A call about the host's peer number `id`, with further arguments. Calls
// whose caller has no way to report a failure (the peers' void and value
// members) end the test program with the reason instead: the peer is gone.
Result<tovik_json::Value> peer_call(std::string_view name, std::uint64_t id,
                                    tovik_json::Object arguments = {});
tovik_json::Value peer_call_or_die(std::string_view name, std::uint64_t id,
                                   tovik_json::Object arguments = {});
[[noreturn]] void die(const Error& error);
template <class T>
T or_die(Result<T> result) {
  if (!result) die(result.error());
  return std::move(*result);
}

}  // namespace tovik::testbed
