#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/test_support/temp_dir.hpp"
#include "update/signing/signers.hpp"

// A pipe with no writer: only this system has them.

namespace tovik_update::signing {
namespace {

namespace fs = std::filesystem;

TEST(PosixFolder, ReadBoundedTakesUpToItsLimit) {
  const tovik::test_support::TempDir temp{"tovik-signers"};
  const fs::path pipe = temp.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(read_bounded(pipe, 32).value(), "");  // no writer: no wait
}

}  // namespace
}  // namespace tovik_update::signing
