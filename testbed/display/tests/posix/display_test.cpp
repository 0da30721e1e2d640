/*
 * Starts real Xvfb servers through the public calls: two side by side that must differ in name and
 * be gone after stopping, and one start whose stop flag is already set.
 */
#include "testbed/display/display.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include "base/test_support/temp_dir.hpp"

namespace tovik::testbed {
namespace {

TEST(VirtualDisplay, TwoAtOnceGetNumbersOfTheirOwnAwayFromTheLowOnesAndEnd) {
  const tovik::test_support::TempDir temp{"display"};
  auto first = start_virtual_display({.width = 640, .height = 480}, temp.path() / "xvfb.log");
  ASSERT_TRUE(first) << "Xvfb did not start";
  auto second = start_virtual_display({}, temp.path() / "xvfb.log");
  ASSERT_TRUE(second) << "a second Xvfb did not start";
  EXPECT_NE(first->name, second->name);
  for (const Display* d : {&*first, &*second}) {
    ASSERT_TRUE(d->name.starts_with(":")) << d->name;
    // The number follows the colon, as in ":412"; 400 is the lowest one the search begins from.
    EXPECT_GE(std::stoi(d->name.substr(1)), 400) << d->name;
    EXPECT_GT(d->pid, 0);
  }
  stop_virtual_display(*first);
  stop_virtual_display(*second);
  // Both are gone and reaped: no process of that id is ours any more.
  EXPECT_NE(::kill(first->pid, 0), 0);
  EXPECT_NE(::kill(second->pid, 0), 0);
}

TEST(VirtualDisplay, GivesUpAtOnceWhenAskedToStop) {
  const tovik::test_support::TempDir temp{"display"};
  // Set before the call, so the attempt loop ends before its first try and no server is spawned.
  const std::atomic<bool> stop{true};
  EXPECT_FALSE(start_virtual_display({}, temp.path() / "xvfb.log", &stop));
}

}  // namespace
}  // namespace tovik::testbed
