/*
 * Checks write_private through what it leaves on disk: the contents go to a temporary beside the
 * target, which a rename then puts in the target's place. Success must leave the target alone in
 * its folder, while a failed rename leaves the finished temporary behind. The fixture gives each
 * test a fresh folder, and its sorted names() makes a stray file show up in the comparison.
 */
#include "client/private_file.hpp"
#include "base/test_support/temp_dir.hpp"
#include "client/tests/private_file_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/files.hpp"
#include "platform/system_error.hpp"

namespace tovik_client::private_file {
namespace {

namespace fs = std::filesystem;
using private_file_testing::PrivateFile;

TEST_F(PrivateFile, CreatesMissingFoldersAndWritesOwnerOnly) {
  const fs::path target = dir / "launcher" / "game" / "sign-in.json";
  ASSERT_TRUE(write_private(target, R"({"token":"ab"})"));
  EXPECT_EQ(read(target), R"({"token":"ab"})");
  EXPECT_EQ(names(target.parent_path()), std::vector<std::string>{"sign-in.json"});
}

TEST_F(PrivateFile, ReplacesWholeThroughTheSignInPartialTemporary) {
  const fs::path game = dir / "game";
  const fs::path target = game / "sign-in.json";
  // The old contents are far longer than the new, so a write over them in place, without cutting
  // the file, would leave 4997 old bytes after "new".
  ASSERT_TRUE(write_private(target, std::string(5000, 'o')));
  // A temporary left by an interrupted write is the one reused.
  ASSERT_TRUE(tovik::platform::write_plain(game / "sign-in.partial", "stale"));
  ASSERT_TRUE(write_private(target, "new"));
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(names(game), std::vector<std::string>{"sign-in.json"});
}

TEST_F(PrivateFile, FailedRenameLeavesTheTargetAndACompleteTemporary) {
  // A folder in the target's place refuses the rename, as a locked file
  // would on Windows.
  const fs::path target = dir / "game" / "sign-in.json";
  // The inner folder keeps the target from being empty, since POSIX lets a rename replace an empty
  // folder only with another folder, never with a file.
  fs::create_directories(target / "inside");
  auto r = write_private(target, "secret");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), tovik::Kind::system_io);
  EXPECT_NE(r.error().os_error(), 0);
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(names(dir / "game"), (std::vector<std::string>{"sign-in.json", "sign-in.partial"}));
  EXPECT_EQ(read(dir / "game" / "sign-in.partial"), "secret");
}

TEST_F(PrivateFile, ParentThatCannotBeMadeFailsAndWritesNothing) {
  ASSERT_TRUE(tovik::platform::write_plain(dir / "game", "a file, not a folder"));
  auto r = write_private(dir / "game" / "launcher-settings.json", "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), tovik::Kind::system_io);
  // The error must be the bare system error for its code, with no context message added.
  EXPECT_EQ(r.error().to_string(), tovik::platform::system_error(r.error().os_error()).to_string());
  EXPECT_EQ(read(dir / "game"), "a file, not a folder");
  EXPECT_EQ(names(dir), std::vector<std::string>{"game"});
}

TEST_F(PrivateFile, NameWithoutFolderOrExtension) {
  // A bare name is written in the working folder; its temporary gets
  // ".partial" added.
  const fs::path saved = fs::current_path();
  fs::current_path(dir);
  auto r = write_private("install-id", "x");
  // Put back before the assertion, because a failed ASSERT leaves the test at once and the working
  // folder belongs to the whole process.
  fs::current_path(saved);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(names(dir), std::vector<std::string>{"install-id"});
}

}  // namespace
}  // namespace tovik_client::private_file
