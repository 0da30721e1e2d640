#include <gtest/gtest.h>

#include <string>

#include "platform/library.hpp"

namespace tovik::platform {
namespace {

// libm is loaded already (by the C++ library): opening it again gives the same
// code, which the test can call.
TEST(Library, GivesTheFunctionsALoadedLibraryExports) {
  auto library = Library::open("libm.so.6");
  ASSERT_TRUE(library) << library.error().message();
  using Cosine = double (*)(double);
  const auto cosine = reinterpret_cast<Cosine>(library->symbol("cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(library->symbol("tovik_no_such_function"), nullptr);
}

TEST(Library, AMissingLibraryIsNamedWithTheLoadersReason) {
  const auto library = Library::open("libtovik-missing.so.1");
  ASSERT_FALSE(library);
  EXPECT_EQ(library.error().message(), "cannot load libtovik-missing.so.1");
  ASSERT_NE(library.error().cause(), nullptr);
  const std::string why = library.error().cause()->message();
  EXPECT_NE(why.find("libtovik-missing.so.1"), std::string::npos) << why;
  EXPECT_NE(why.find("No such file"), std::string::npos) << why;
}

}  // namespace
}  // namespace tovik::platform
