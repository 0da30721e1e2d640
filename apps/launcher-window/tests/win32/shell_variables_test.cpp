#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>

#include "../folder.hpp"
#include "base/test_support/temp_dir.hpp"
#include "entry.hpp"
#include "platform/narrow_path.hpp"

namespace tovik_launcher_window {
namespace {

namespace fs = std::filesystem;

// The shell hands the folder over in the environment, where Windows keeps
// UTF-16; the C runtime's narrow view of it is in the local code page, which
// holds none of these letters together. _wputenv sets both views, as a
// program's start does.
TEST(ReadShell, TheFolderArrivesInEveryLetterItHas) {
  const tovik::test_support::TempDir temp{"read-shell"};
  const fs::path root = temp.path() / L"Zo\u00eb \u00c5ngstr\u00f6m \u0414\u043e\u043c \u6771\u4eac";
  testing::make_launcher_folder(root);
  ASSERT_EQ(::_wputenv((L"TOVIK_LAUNCHER=" + root.native()).c_str()), 0);
  ASSERT_EQ(::_wputenv(L"TOVIK_PACK="), 0);  // removes it

  const Shell shell = read_shell();
  ::_wputenv(L"TOVIK_LAUNCHER=");
  ASSERT_TRUE(shell.launcher);
  EXPECT_EQ(*shell.launcher,
            tovik::platform::narrow_path(temp.path() / "") +
                "Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m \xd0\x94\xd0\xbe\xd0\xbc \xe6\x9d\xb1\xe4\xba\xac");
  EXPECT_FALSE(shell.pack);

  tovik_launcher::Context context;
  context.diagnostics = [](std::string_view) {};
  auto built = from_args(shell, Args{}, std::move(context), tovik_launcher::Clock::now());
  ASSERT_TRUE(built) << built.error().to_string();
  EXPECT_EQ(built->launcher.folder.root, root);
}

}  // namespace
}  // namespace tovik_launcher_window
