#pragma once

// The portal client as a test points it at a testbed portal: trusting the
// testbed's authority only, with the deadlines the test wants.

#include <string_view>

#include "testbed/portal/portal.hpp"
#include "update/http/http.hpp"

namespace tovik_update::http::testing {

inline Client testbed_client(std::string_view address, Deadlines deadlines = {}) {
  return Client{Portal::parse(address).value(),
                {.deadlines = deadlines, .trusted_ca_file = tovik::testbed::process_ca_file().string()}};
}

}  // namespace tovik_update::http::testing
