#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "base/test_support/pipe_trap.hpp"
#include "launcher/install/tests/fetch_fixture.hpp"
#include "launcher/install/tests/support.hpp"

// Pipes planted where the install writes: only this system has them.

namespace tovik_launcher::install {
namespace {

namespace fs = std::filesystem;
namespace kit = tovik::testbed::signing;
using testing_fetch::FetchTest;
using testing_support::put;
using testing_support::read;

// What a hostile or unlucky disk leaves where the install writes: a pipe
// must not hold the worker up, a link must not carry a write out of the
// folder.
TEST_F(FetchTest, WhatLiesWhereTheInstallWritesNeitherHoldsItUpNorLeadsItOut) {
  const kit::SignedRelease published = publish(release("b2", 2));
  const folder::Running running = running_of(release("b1", 1), false);
  const fs::path outside = temp.path() / "outside.txt";
  struct Case {
    const char* name;
    bool pipe;  // else a link to `outside`
    Event last;
  };
  const Case cases[] = {
      {"install.lock", true, Failed{(folder.game() / "install.lock").string() + " is a pipe, not a file"}},
      {"current.partial", true, Installed{"b2"}},
      {"packs/b2.partial", true, Installed{"b2"}},
      {"packs/b2.partial", false, Installed{"b2"}},
      {"highest.partial", false, Installed{"b2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} at {}", c.pipe ? "a pipe" : "a link", c.name));
    fs::remove_all(folder.game());
    const fs::path planted = folder.game() / c.name;
    fs::create_directories(planted.parent_path());
    put(outside, "not to be touched");
    std::optional<std::vector<Event>> events;
    if (c.pipe) {
      tovik::test_support::PipeTrap trap(planted);
      events = trap.call([&] { return fetch_events(published.latest, running); });
      ASSERT_TRUE(events) << "waited on the pipe";
    } else {
      fs::create_symlink(outside, planted);
      events = fetch_events(published.latest, running);
    }
    ASSERT_FALSE(events->empty());
    EXPECT_EQ(events->back(), c.last);
    EXPECT_EQ(read(outside), "not to be touched");
  }
}

}  // namespace
}  // namespace tovik_launcher::install
