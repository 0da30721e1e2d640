/*
 * Checks the calls that make, remove, replace and classify names, above all what they must refuse:
 * a name already taken, a folder given as a file, a folder that is not empty, a link that leads
 * out of a tree. The tests build files and folders in a temporary folder, make the call, and look
 * at what is left on the disk as well as at the Failure reported. Two of them need a link to a
 * folder and skip where none can be planted.
 */
#include "platform/folders.hpp"

#include <gtest/gtest.h>

#include "base/test_support/folder_link.hpp"
#include "base/test_support/temp_dir.hpp"
#include "platform/files.hpp"
#include "platform/system_error.hpp"

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;

class Folders : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-folders"};
  // Initialised from temp, so it must stay declared after it.
  const fs::path dir = temp.path();
};

// Folds success into Failure::other so that a call can be compared in one step. An error of no
// known meaning looks the same, so a test that expects success must also check the Status itself.
Failure failure(const Status& status) { return status ? Failure::other : failure_of(status.error()); }

TEST_F(Folders, MakeFolderMakesOneAndNeverTakesATakenName) {
  ASSERT_TRUE(make_folder(dir / "a"));
  EXPECT_TRUE(fs::is_directory(dir / "a"));
  ASSERT_TRUE(write_plain(dir / "file", "x"));

  EXPECT_EQ(failure(make_folder(dir / "a")), Failure::exists);
  EXPECT_EQ(failure(make_folder(dir / "file")), Failure::exists);
  // A refused make_folder must leave the file that holds the name as it was.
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
  // Only the refusal is checked, as systems give different codes for removing a folder as if it
  // were a file.
  EXPECT_FALSE(remove_file(dir / "empty"));
  EXPECT_TRUE(fs::is_directory(dir / "empty"));
}

TEST_F(Folders, RemoveNameTakesAFileOrAnEmptyFolderAndSaysWhyAFullOneStays) {
  ASSERT_TRUE(write_plain(dir / "file", "x"));
  fs::create_directory(dir / "empty");
  fs::create_directories(dir / "full" / "inside");
  struct Case {
    fs::path path;
    Failure failure;  // other: removed, or missing all along
    NameKind after;
  };
  // A name that is already gone counts as removed, even when its parent is missing too;
  // remove_file, by contrast, answers not_found.
  const Case cases[] = {
      {dir / "file", Failure::other, NameKind::missing},
      {dir / "empty", Failure::other, NameKind::missing},
      {dir / "missing", Failure::other, NameKind::missing},
      {dir / "missing" / "below", Failure::other, NameKind::missing},
      {dir / "full", Failure::not_empty, NameKind::folder},
  };
  for (const Case& c : cases) {
    const Status removed = remove_name(c.path);
    EXPECT_EQ(failure(removed), c.failure) << c.path << (removed ? "" : removed.error().to_string());
    // Needed beside the line above, where an unknown error would pass for success.
    EXPECT_EQ(removed.has_value(), c.failure == Failure::other) << c.path;
    EXPECT_EQ(kind_of(c.path).value(), c.after) << c.path;
  }
  // The failed call must not have begun to empty the folder.
  EXPECT_EQ(kind_of(dir / "full" / "inside").value(), NameKind::folder);
}

TEST_F(Folders, ReplaceFileTakesTheNameOfWhatWasThere) {
  ASSERT_TRUE(write_plain(dir / "new", "new content"));
  ASSERT_TRUE(write_plain(dir / "target", "old content"));
  ASSERT_TRUE(replace_file(dir / "new", dir / "target"));
  EXPECT_EQ(read_capped(dir / "target", 100).value(), "new content");
  EXPECT_FALSE(fs::exists(dir / "new"));

  // Nothing holds the name "moved" yet: replace_file also works as a plain rename.
  ASSERT_TRUE(replace_file(dir / "target", dir / "moved"));
  EXPECT_EQ(read_capped(dir / "moved", 100).value(), "new content");

  // With no source the call must fail without touching the target, so "moved" keeps its content.
  EXPECT_EQ(failure(replace_file(dir / "missing", dir / "moved")), Failure::not_found);
  EXPECT_EQ(read_capped(dir / "moved", 100).value(), "new content");
}

TEST_F(Folders, KindOfLooksAtTheNameItself) {
  ASSERT_TRUE(write_plain(dir / "file", "x"));
  ASSERT_TRUE(make_folder(dir / "folder"));
  const std::pair<fs::path, NameKind> cases[] = {
      {dir / "file", NameKind::file},
      {dir / "folder", NameKind::folder},
      {dir / "missing", NameKind::missing},
      {dir / "missing" / "below", NameKind::missing},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(kind_of(path).value(), kind) << path;

  // Kept for the end because a skip leaves the test here; the cases above are checked even where
  // no link can be made.
  if (!test_support::plant_folder_link(dir / "folder", dir / "link")) GTEST_SKIP() << "no folder link here";
  // The link leads to a folder, so the answer would be NameKind::folder if kind_of followed it.
  EXPECT_EQ(kind_of(dir / "link").value(), NameKind::link);
}

TEST_F(Folders, RemoveTreeRemovesEverythingBelow) {
  fs::create_directories(dir / "tree" / "a" / "b");
  ASSERT_TRUE(write_plain(dir / "tree" / "a" / "b" / "file", "x"));
  ASSERT_TRUE(write_plain(dir / "tree" / "top", "x"));
  ASSERT_TRUE(remove_tree(dir / "tree"));
  EXPECT_EQ(kind_of(dir / "tree").value(), NameKind::missing);
  // A second removal finds nothing and still succeeds, so a caller may repeat it.
  EXPECT_TRUE(remove_tree(dir / "tree"));

  ASSERT_TRUE(write_plain(dir / "file", "x"));
  // A single file is accepted in place of a tree.
  ASSERT_TRUE(remove_tree(dir / "file"));
  EXPECT_EQ(kind_of(dir / "file").value(), NameKind::missing);
}

// A link below the tree leads out of it: whatever becomes of the link, what
// it leads to stays whole.
TEST_F(Folders, RemoveTreeNeverEntersALink) {
  // The link is planted one level down, in "inner", so that remove_tree meets it on its way
  // through the tree and not as the path it was given.
  fs::create_directories(dir / "tree" / "inner");
  fs::create_directories(dir / "outside");
  ASSERT_TRUE(write_plain(dir / "outside" / "precious", "keep"));
  if (!test_support::plant_folder_link(dir / "outside", dir / "tree" / "inner" / "outside")) {
    GTEST_SKIP() << "no folder link here";
  }
  (void)remove_tree(dir / "tree");
  // The result of remove_tree is left out on purpose: the test holds whether or not the link could
  // be removed, as long as the file outside is intact.
  EXPECT_EQ(read_capped(dir / "outside" / "precious", 100).value(), "keep");
  EXPECT_EQ(kind_of(dir / "outside").value(), NameKind::folder);
}

}  // namespace
}  // namespace tovik::platform
