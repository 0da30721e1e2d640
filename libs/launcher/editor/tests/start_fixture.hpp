#pragma once

// An editor channel on a launcher folder of its own, and a bounded wait for
// the started program, for the start tests that run everywhere and for those
// that look at what is Linux's alone.

#include <gtest/gtest.h>

#include <chrono>

#include "base/test_support/wait.hpp"
#include "launcher/editor/start.hpp"
#include "launcher/editor/tests/fixture.hpp"
#include "platform/child.hpp"

namespace tovik_launcher::editor::start_testing {

using namespace std::chrono_literals;
using testing::EditorFolder;

class EditorStart : public ::testing::Test, public EditorFolder {
 protected:
  Channel channel{.map = map, .world = "w", .pie_wsl = std::nullopt};

  // Waits for the started program to end, at most a few seconds.
  static tovik::platform::Exited ended(tovik::platform::PolledChild& child) {
    tovik::platform::Exited result{};
    const bool done = tovik::test_support::wait_until(
        [&] {
          auto exited = child.try_wait();
          if (!exited) ADD_FAILURE() << exited.error().to_string();
          if (exited && *exited) result = **exited;
          return !exited || exited->has_value();
        },
        std::chrono::steady_clock::now() + 20s);
    if (!done) ADD_FAILURE() << "still running";
    return result;
  }
};

}  // namespace tovik_launcher::editor::start_testing
