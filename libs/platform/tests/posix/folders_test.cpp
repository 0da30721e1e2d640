/*
 * Checks on real folders that names are compared byte for byte and that links are treated as names
 * of their own, not as what they point to. remove_tree acts first, then kind_of and read_capped
 * show what is gone and what survived.
 */
#include "platform/folders.hpp"

#include <gtest/gtest.h>

#include "base/test_support/temp_dir.hpp"
#include "platform/files.hpp"

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;

// Linux tells every byte of a name apart.
TEST(NameKey, EveryNameIsItsOwnKey) {
  for (const std::string_view name : {"a", "A", "Readme", "README", "lib/c++/X.dll",
                                      "stra\xc3\x9f"
                                      "e",
                                      ""}) {
    EXPECT_EQ(name_key(name), name);
  }
  // Both names can exist side by side in one folder, so a shared key would mix up two files.
  EXPECT_NE(name_key("readme"), name_key("README"));
}

TEST(RemoveTree, TakesALinkAwayAsALink) {
  const test_support::TempDir temp("tovik-folders");
  const fs::path dir = temp.path();
  fs::create_directories(dir / "tree");
  fs::create_directories(dir / "outside");
  ASSERT_TRUE(write_plain(dir / "outside" / "precious", "keep"));
  // One link lies inside the tree and one is itself the argument: two ways a removal could stray
  // into `outside`.
  fs::create_directory_symlink(dir / "outside", dir / "tree" / "inner");
  fs::create_directory_symlink(dir / "outside", dir / "top-link");

  ASSERT_TRUE(remove_tree(dir / "tree"));
  ASSERT_TRUE(remove_tree(dir / "top-link"));
  EXPECT_EQ(kind_of(dir / "tree").value(), NameKind::missing);
  EXPECT_EQ(kind_of(dir / "top-link").value(), NameKind::missing);
  EXPECT_EQ(read_capped(dir / "outside" / "precious", 100).value(), "keep");

  // Following this link would find nothing and say missing; the answer `link` shows that the name
  // itself is examined.
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  EXPECT_EQ(kind_of(dir / "dangling").value(), NameKind::link);
  // `precious` is a file, so nothing can lie below it; that counts as missing and not as an error.
  EXPECT_EQ(kind_of(dir / "outside" / "precious" / "below").value(), NameKind::missing);
}

}  // namespace
}  // namespace tovik::platform
