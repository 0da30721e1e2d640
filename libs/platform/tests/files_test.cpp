#include "platform/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "platform/self.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;

class TempDir : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-files"};

  void SetUp() override { dir = temp.path(); }
  fs::path dir;
};

TEST_F(TempDir, ReadPrefixStopsAtTheLimit) {
  ASSERT_TRUE(write_plain(dir / "f", std::string(100'000, 'x')));
  EXPECT_EQ(read_prefix(dir / "f", 10).value(), std::string(10, 'x'));
  EXPECT_EQ(read_prefix(dir / "f", 100'001).value().size(), 100'000u);
  EXPECT_EQ(read_prefix(dir / "f", 0).value(), "");
}

TEST_F(TempDir, MissingFileIsASystemError) {
  auto r = read_prefix(dir / "missing", 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Kind::system_io);
  EXPECT_EQ(r.error().os_error(), ENOENT);
}

TEST_F(TempDir, WritePlainReplacesContent) {
  ASSERT_TRUE(write_plain(dir / "f", "long content"));
  ASSERT_TRUE(write_plain(dir / "f", "short"));
  EXPECT_EQ(read_prefix(dir / "f", 100).value(), "short");
  EXPECT_FALSE(write_plain(dir / "no-such-dir" / "f", "x"));
}

TEST(Self, ExecutablePathIsThisTestProgram) {
  auto p = executable_path();
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->is_absolute());
  EXPECT_EQ(p->filename(), "tovik_platform_tests");
}

}  // namespace
}  // namespace tovik::platform
