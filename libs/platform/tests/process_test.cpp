/*
 * Checks edits to environment lists, which are plain NAME=value strings, and changes to the
 * process's own variables. A change made by set_own_variable must show both in std::getenv and, as
 * a single entry, in the list from current_environment.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace tovik::platform {
namespace {

TEST(Environment, EditsReplaceAndRemoveWholeNamesOnly) {
  // TOVIK_PACK stands here twice and also begins TOVIK_PACKAGE: both copies go, the longer name
  // stays. The last entry's name is "=C:", so its first '=' does not end the name.
  Environment env = {"TOVIK_PACK=old", "TOVIK_PACKAGE=keep", "PATH=/bin", "TOVIK_PACK=dup", "=C:=C:\\"};
  set_variable(env, "PATH", "/usr/bin");
  remove_variable(env, "TOVIK_PACK");
  EXPECT_EQ(env, (Environment{"TOVIK_PACKAGE=keep", "=C:=C:\\", "PATH=/usr/bin"}));
  remove_variable(env, "=C:");
  set_variable(env, "NEW", "a=b");
  EXPECT_EQ(env, (Environment{"TOVIK_PACKAGE=keep", "PATH=/usr/bin", "NEW=a=b"}));
}

TEST(Environment, OwnVariablesReachGetenvAndTheCopyForChildren) {
  constexpr const char* name = "TOVIK_PROCESS_TEST_OWN";
  const auto entries_of_name = [&] {
    const Environment env = current_environment();
    return std::ranges::count_if(
        env, [&](const std::string& e) { return e.starts_with(std::string(name) + "="); });
  };
  // Later rounds overwrite a value, which must not leave a second entry.
  for (const std::string value : {"one", "a=b c", "two"}) {
    ASSERT_TRUE(set_own_variable(name, value));
    const char* seen = std::getenv(name);
    ASSERT_NE(seen, nullptr) << value;
    EXPECT_EQ(std::string(seen), value);
    const Environment env = current_environment();
    EXPECT_NE(std::ranges::find(env, std::string(name) + "=" + value), env.end()) << value;
    EXPECT_EQ(entries_of_name(), 1) << value;
  }
  ASSERT_TRUE(set_own_variable(name, std::nullopt));
  EXPECT_EQ(std::getenv(name), nullptr);
  EXPECT_EQ(entries_of_name(), 0);
  // Removing what is not there is no failure.
  EXPECT_TRUE(set_own_variable(name, std::nullopt));
}

}  // namespace
}  // namespace tovik::platform
