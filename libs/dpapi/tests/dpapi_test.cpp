#include "dpapi/dpapi.hpp"

#include <gtest/gtest.h>

#include <string>

#include "dpapi/tests/fixture.hpp"

// What each system's data protection gives alike.

namespace tovik_dpapi {
namespace {

using testing_dpapi::Dpapi;

TEST_F(Dpapi, RoundTripGivesBackTheSameBytes) {
  for (const std::string& plain :
       {std::string(), std::string("a"), std::string(64, 'f'), std::string("\0\xff\x01", 3)}) {
    auto sealed = protect(plain);
    ASSERT_TRUE(sealed) << sealed.error().to_string();
    // Only a long text is sure not to turn up among random bytes by chance.
    if (plain.size() >= 16) {
      EXPECT_EQ(sealed->find(plain), std::string::npos);
    }
    auto opened = unprotect(*sealed);
    ASSERT_TRUE(opened) << opened.error().to_string();
    EXPECT_EQ(*opened, plain);
  }
}

TEST_F(Dpapi, SealingTwiceGivesDifferentBlobs) {
  EXPECT_NE(protect("token").value(), protect("token").value());
}

}  // namespace
}  // namespace tovik_dpapi
