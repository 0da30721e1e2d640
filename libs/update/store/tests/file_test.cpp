#include "update/store/file.hpp"
#include "base/test_support/pipe_trap.hpp"
#include "base/test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/files.hpp"

namespace tovik_update {
namespace {

namespace fs = std::filesystem;

TEST(WriteFile, ReplacesThroughThePartialSibling) {
  const tovik::test_support::TempDir temp{"tovik-write-file"};
  const fs::path dir = temp.path();
  ASSERT_TRUE(write_file(dir / "current.json", "{\"build\":\"old\"}"));
  // A temporary left by a failed write is emptied and reused.
  ASSERT_TRUE(tovik::platform::write_plain(dir / "current.partial", std::string(1000, 'x')));
  ASSERT_TRUE(write_file(dir / "current.json", "{\"build\":\"b2\"}"));
  EXPECT_EQ(tovik::platform::read_capped(dir / "current.json", 100).value(), "{\"build\":\"b2\"}");
  EXPECT_FALSE(fs::exists(dir / "current.partial"));
  auto missing = write_file(dir / "no" / "x.json", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_error(), ENOENT);
  EXPECT_EQ(missing.error().to_string(), tovik::Error::from_errno(ENOENT).to_string());
}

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
