#pragma once

// What the progress callbacks of a store download saw, in the order they
// came, and the check that they came in entry order.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "update/store/bodies.hpp"

namespace tovik_update::testing_progress {

struct Seen {
  struct Call {
    std::size_t index;
    bool verified;
    std::uint64_t count;
  };
  std::vector<Call> calls;

  BodiesProgress progress() {
    return {.received =
                [this](std::size_t i, std::uint64_t n) {
                  calls.push_back({i, false, n});
                },
            .verified =
                [this](std::size_t i) {
                  calls.push_back({i, true, 0});
                }};
  }

  // Every call of an entry comes after the previous entry was verified and
  // before its own verification; counts never go back. Returns the entries
  // verified, in order.
  std::vector<std::size_t> check_order() const {
    std::vector<std::size_t> verified;
    std::size_t current = 0;
    std::uint64_t last = 0;
    for (const Call& c : calls) {
      EXPECT_EQ(c.index, current);
      if (c.verified) {
        verified.push_back(c.index);
        ++current;
        last = 0;
      } else {
        EXPECT_GE(c.count, last);
        last = c.count;
      }
    }
    return verified;
  }
};

}  // namespace tovik_update::testing_progress
