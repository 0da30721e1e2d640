#include <gtest/gtest.h>

#include "base/test_support/pipe_trap.hpp"
#include "base/test_support/temp_dir.hpp"
#include "platform/files.hpp"
#include "update/store/file.hpp"

namespace tovik_update {
namespace {

namespace fs = std::filesystem;

// The install worker writes current.json under the install lock: a pipe at
// its temporary would keep the lock for good.
TEST(WriteFile, APipeAtTheTemporaryIsReplaced) {
  const tovik::test_support::TempDir temp{"tovik-write-file"};
  const fs::path dir = temp.path();
  tovik::test_support::PipeTrap trap(dir / "current.partial");
  auto written = trap.call([&] { return write_file(dir / "current.json", "{}"); });
  ASSERT_TRUE(written) << "waited on the pipe";
  ASSERT_TRUE(*written) << written->error().to_string();
  EXPECT_EQ(tovik::platform::read_capped(dir / "current.json", 100).value(), "{}");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "current.partial")));
}

}  // namespace
}  // namespace tovik_update
