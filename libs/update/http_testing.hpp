#pragma once

// Test seam of the portal client: shorter deadlines, so that tests can reach
// every deadline path without waiting for the real ones. Production code
// never includes this header.

#include <chrono>

namespace tovik_update::http {

struct Deadlines {
  using ms = std::chrono::milliseconds;
  ms connect{5000};          // TCP (and TLS) set-up, both transports
  ms send_head{5000};        // HTTPS: the request head
  ms send_body{20000};       // HTTPS: a POST body
  ms answer_head{10000};     // HTTPS: the answer head, after the request went out
  ms body{20000};            // HTTPS: the whole answer body
  ms long_body{1800000};     // HTTPS: the whole body of a GET with a read timeout over 5 s
  ms plain_write{5000};      // plain: every write
  ms plain_post_read{5000};  // plain: every read of a POST's answer
};

// Replaces the deadlines of every later call in this process.
void set_deadlines_for_tests(const Deadlines& deadlines);

}  // namespace tovik_update::http
