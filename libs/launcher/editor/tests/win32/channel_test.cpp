#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/test_support/temp_dir.hpp"
#include "launcher/editor/channel.hpp"
#include "platform/narrow_path.hpp"

// This system's error for a folder in the channel's place, and a path that
// is not valid Unicode (a Windows name may hold a lone surrogate).

namespace tovik_launcher::editor {
namespace {

namespace fs = std::filesystem;

TEST(WindowsChannel, AFolderInTheFilesPlaceFailsWithTheSystemsError) {
  const tovik::test_support::TempDir temp("tovik-editor");
  fs::create_directory(temp.path() / "editor.json");
  const Loaded loaded = load(temp.path());
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(std::holds_alternative<std::string>(*loaded));
  const std::string& text = std::get<std::string>(*loaded);
  // Windows refuses to open a folder as a file (access denied); the words
  // differ between Windows and Wine, the code does not.
  const std::string head = fmt::format("{} is not a valid editor channel (",
                                       tovik::platform::narrow_path(temp.path() / "editor.json"));
  EXPECT_TRUE(text.starts_with(head)) << text;
  EXPECT_TRUE(
      text.ends_with(" (os error 5)). Write it again with python3 scripts/map.py editor-channel in WSL."))
      << text;
}

TEST(WindowsChannel, ALoneSurrogateIsReplacedInTheWslForm) {
  EXPECT_EQ(as_wsl_sees_it(fs::path(std::wstring(L"E:\\caf") + wchar_t{0xD800})), "/mnt/e/caf\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tovik_launcher::editor
