#include "platform/folders.hpp"

#include <gtest/gtest.h>

#include "base/test_support/temp_dir.hpp"
#include "platform/files.hpp"
#include "platform/system_error.hpp"

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;

class Folders : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-folders"};
  const fs::path dir = temp.path();
};

Failure failure(const Status& status) { return status ? Failure::other : failure_of(status.error()); }

TEST_F(Folders, MakeFolderMakesOneAndNeverTakesATakenName) {
  ASSERT_TRUE(make_folder(dir / "a"));
  EXPECT_TRUE(fs::is_directory(dir / "a"));
  ASSERT_TRUE(write_plain(dir / "file", "x"));

  EXPECT_EQ(failure(make_folder(dir / "a")), Failure::exists);
  EXPECT_EQ(failure(make_folder(dir / "file")), Failure::exists);
  EXPECT_EQ(read_capped(dir / "file", 10).value(), "x");
  // Only one level: a missing parent is not made.
  EXPECT_EQ(failure(make_folder(dir / "b" / "c")), Failure::not_found);
  EXPECT_FALSE(fs::exists(dir / "b"));
}

TEST_F(Folders, RemoveFileNeverRemovesAFolder) {
  ASSERT_TRUE(write_plain(dir / "file", "x"));
  ASSERT_TRUE(remove_file(dir / "file"));
  EXPECT_FALSE(fs::exists(dir / "file"));
  EXPECT_EQ(failure(remove_file(dir / "file")), Failure::not_found);

  fs::create_directory(dir / "empty");
  EXPECT_FALSE(remove_file(dir / "empty"));
  EXPECT_TRUE(fs::is_directory(dir / "empty"));
}

TEST_F(Folders, ReplaceFileTakesTheNameOfWhatWasThere) {
  ASSERT_TRUE(write_plain(dir / "new", "new content"));
  ASSERT_TRUE(write_plain(dir / "target", "old content"));
  ASSERT_TRUE(replace_file(dir / "new", dir / "target"));
  EXPECT_EQ(read_capped(dir / "target", 100).value(), "new content");
  EXPECT_FALSE(fs::exists(dir / "new"));

  ASSERT_TRUE(replace_file(dir / "target", dir / "moved"));
  EXPECT_EQ(read_capped(dir / "moved", 100).value(), "new content");

  EXPECT_EQ(failure(replace_file(dir / "missing", dir / "moved")), Failure::not_found);
  EXPECT_EQ(read_capped(dir / "moved", 100).value(), "new content");
}

}  // namespace
}  // namespace tovik::platform
