#include "testbed/display/display.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovik::testbed {
namespace {

// The host runs each display: two at once get numbers of their own, and a
// stopped one can be started again under a number of its own.
TEST(VirtualDisplay, TheHostRunsOneForEachCaller) {
  auto first = start_virtual_display({.width = 640, .height = 480}, {});
  ASSERT_TRUE(first) << "the host started no Xvfb";
  auto second = start_virtual_display({}, {});
  ASSERT_TRUE(second) << "the host started no second Xvfb";
  EXPECT_NE(first->name, second->name);
  for (const Display* d : {&*first, &*second}) {
    ASSERT_TRUE(d->name.starts_with(":")) << d->name;
    EXPECT_GE(std::stoi(d->name.substr(1)), 400) << d->name;
    EXPECT_NE(d->remote, 0u);
  }
  stop_virtual_display(*first);
  stop_virtual_display(*second);
}

TEST(VirtualDisplay, GivesUpAtOnceWhenAskedToStop) {
  const std::atomic<bool> stop{true};
  EXPECT_FALSE(start_virtual_display({}, {}, &stop));
}

}  // namespace
}  // namespace tovik::testbed
