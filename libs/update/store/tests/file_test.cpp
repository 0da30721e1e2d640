/*
 * Checks that a small file is replaced by writing a sibling with the extension .partial and moving
 * it over the target. The sibling must be gone after success, and a failure must come back as the
 * bare system error.
 */
#include "update/store/file.hpp"
#include "base/test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "platform/system_error.hpp"

namespace tovik_update {
namespace {

namespace fs = std::filesystem;

TEST(WriteFile, ReplacesThroughThePartialSibling) {
  const tovik::test_support::TempDir temp{"tovik-write-file"};
  const fs::path dir = temp.path();
  ASSERT_TRUE(write_file(dir / "current.json", "{\"build\":\"old\"}"));
  // A temporary left by a failed write is emptied and reused.
  ASSERT_TRUE(tovik::platform::write_plain(dir / "current.partial", std::string(1000, 'x')));
  // The stale temporary holds 1,000 bytes and the new text 14, so leftover content would show up
  // in the read below.
  ASSERT_TRUE(write_file(dir / "current.json", "{\"build\":\"b2\"}"));
  EXPECT_EQ(tovik::platform::read_capped(dir / "current.json", 100).value(), "{\"build\":\"b2\"}");
  EXPECT_FALSE(fs::exists(dir / "current.partial"));
  // The parent folder is not created on demand; its absence is reported as not_found.
  auto missing = write_file(dir / "no" / "x.json", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(tovik::platform::failure_of(missing.error()), tovik::platform::Failure::not_found);
  EXPECT_EQ(missing.error().to_string(),
            tovik::platform::system_error(missing.error().os_error()).to_string());
}

}  // namespace
}  // namespace tovik_update
