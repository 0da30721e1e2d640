#include "platform/folders.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovik::platform {
namespace {

// Windows ignores the case of letters in names, and only that.
TEST(NameKey, NamesThatDifferOnlyInCaseShareOne) {
  const struct {
    std::string a, b;
    bool one;
  } cases[] = {
      {"readme", "README", true},
      {"lib/c++/X.dll", "LIB/C++/x.DLL", true},
      {"Build-1.2_x", "build-1.2_X", true},
      {"caf\xc3\xa9", "CAF\xc3\x89", true},  // é and É
      {"a", "a", true},
      {"a", "b", false},
      {"a-b", "a_b", false},
      {"a.", "a", false},  // the trailing dot is the name rule's to refuse
      {"stra\xc3\x9f"
       "e",
       "STRASSE", false},  // one unit for one: ß stays
  };
  for (const auto& c : cases) EXPECT_EQ(name_key(c.a) == name_key(c.b), c.one) << c.a << " " << c.b;
}

}  // namespace
}  // namespace tovik::platform
