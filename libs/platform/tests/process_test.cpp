#include "platform/process.hpp"

#include <gtest/gtest.h>

namespace tovik::platform {
namespace {

TEST(Environment, EditsReplaceAndRemoveWholeNamesOnly) {
  Environment env = {"TOVIK_PACK=old", "TOVIK_PACKAGE=keep", "PATH=/bin", "TOVIK_PACK=dup", "=C:=C:\\"};
  set_variable(env, "PATH", "/usr/bin");
  remove_variable(env, "TOVIK_PACK");
  EXPECT_EQ(env, (Environment{"TOVIK_PACKAGE=keep", "=C:=C:\\", "PATH=/usr/bin"}));
  remove_variable(env, "=C:");
  set_variable(env, "NEW", "a=b");
  EXPECT_EQ(env, (Environment{"TOVIK_PACKAGE=keep", "PATH=/usr/bin", "NEW=a=b"}));
}

}  // namespace
}  // namespace tovik::platform
