#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/test_support/temp_dir.hpp"
#include "launcher/editor/channel.hpp"
#include "platform/narrow_path.hpp"

// This system's words for a folder in the channel's place, and a path that
// is not UTF-8 (a Linux name may hold any bytes).

namespace tovik_launcher::editor {
namespace {

namespace fs = std::filesystem;

TEST(PosixChannel, AFolderInTheFilesPlaceFailsWithTheSystemsError) {
  const tovik::test_support::TempDir temp("tovik-editor");
  fs::create_directory(temp.path() / "editor.json");
  const Loaded loaded = load(temp.path());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded,
            Loaded::value_type(fmt::format(
                "{} is not a valid editor channel (Is a directory (os error 21)). Write it again with "
                "python3 scripts/map.py editor-channel in WSL.",
                tovik::platform::narrow_path(temp.path() / "editor.json"))));
}

TEST(PosixChannel, BytesThatAreNotUtf8AreReplacedInTheWslForm) {
  EXPECT_EQ(as_wsl_sees_it(fs::path(std::string("E:\\caf\xff"))), "/mnt/e/caf\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tovik_launcher::editor
