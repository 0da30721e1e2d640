#include "launcher-shell/shell.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"

namespace tovik_launcher_shell {
namespace {

namespace fs = std::filesystem;
using tovik::test_support::put;

// What only Linux names: a folder reached through a symbolic link (Windows
// makes one only with a privilege, Wine not at all), and a folder name that
// is not UTF-8.
class LinuxShell : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-shell"};
  fs::path root = temp.path();
  fs::path game = root / "game";
};

TEST_F(LinuxShell, RootThroughALinkIsTheFolderItNames) {
  put(root / "real" / "tovik-launcher.exe", "");
  fs::create_directory_symlink(root / "real", root / "link");
  EXPECT_EQ(root_of(root / "link" / "tovik-launcher.exe"), root / "real");
}

TEST_F(LinuxShell, RefuseSkipsAFolderNameThatIsNotUtf8) {
  put(game / "current.json", R"({"build":"b7","pack":"packs/b7.json","version":3})");
  refuse(root, Start{.exe = game / "builds" / "\xff" / "tovik-launcher-window.exe", .pack = game / "p"});
  EXPECT_FALSE(fs::exists(game / "refused"));
  EXPECT_TRUE(fs::exists(game / "current.json"));
}

}  // namespace
}  // namespace tovik_launcher_shell
