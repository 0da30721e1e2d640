#include <gtest/gtest.h>

#include <fmt/format.h>
#include <cctype>

#include "base/test_support/variable.hpp"
#include "launcher/editor/start.hpp"
#include "launcher/editor/tests/fixture.hpp"
#include "launcher/editor/tests/start_fixture.hpp"
#include "platform/narrow_path.hpp"
#include "testbed/game/game.hpp"

// The editor as a developer on Windows starts it: an editor.json written by
// the map tooling with Windows paths, variables whose names ignore case, and
// no console window for a console program.

namespace tovik_launcher::editor {
namespace {

using namespace testing;
namespace stand_in = tovik::testbed::game;
using tovik::test_support::Variable;

class WindowsEditorStart : public start_testing::EditorStart {};

// Whether `record` has a variable called `name` in any case.
bool has_variable(const stand_in::Record& record, std::string_view name) {
  for (const std::string& entry : record.environment) {
    if (entry.size() <= name.size() || entry[name.size()] != '=') continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size(); ++i)
      same = same && std::toupper(static_cast<unsigned char>(entry[i])) ==
                         std::toupper(static_cast<unsigned char>(name[i]));
    if (same) return true;
  }
  return false;
}

TEST_F(WindowsEditorStart, StartsInTheCheckoutWithItsOwnEnvironmentAndNoConsole) {
  put(root / "editor-opened.txt", "left from an earlier run");
  put(root / "editor-errors.log", "an earlier run's complaints\n");
  const Variable pack("Tovik_Pack", "C:\\somewhere\\pack.json");
  const Variable launcher("tovik_launcher", tovik::platform::narrow_path(root));
  const std::vector<std::string> extra{std::string(stand_in::no_marker_option), "--stand-in-exit=3",
                                       "--stand-in-say=Error: no props"};
  auto started = start(root, channel, TOVIK_STAND_IN_GAME, extra, context.diagnostics);
  ASSERT_TRUE(started) << started.error().to_string();
  EXPECT_EQ(ended(*started).code, 3u);

  const auto seen = stand_in::read_record(map / stand_in::record_file);
  ASSERT_TRUE(seen) << seen.error().to_string();
  std::vector<std::string> expected = arguments(root, channel);
  expected.insert(expected.end(), extra.begin(), extra.end());
  EXPECT_EQ(seen->arguments, expected);
  EXPECT_EQ(seen->working_folder, map);
  EXPECT_FALSE(seen->console_window);
  EXPECT_EQ(seen->variable("TOVIK_EDITOR_HOLD"), "1");
  EXPECT_EQ(seen->variable("TOVIK_EDITOR_OPENED"), tovik::platform::narrow_path(root / "editor-opened.txt"));
  EXPECT_FALSE(has_variable(*seen, "TOVIK_PACK"));
  EXPECT_FALSE(has_variable(*seen, "TOVIK_LAUNCHER"));
  EXPECT_FALSE(fs::exists(root / "editor-opened.txt"));
  EXPECT_EQ(read(root / "editor-errors.log"), "Error: no props\n");
  EXPECT_TRUE(lines().empty());
}

// The channel names the checkout on a drive this machine may not have: the
// editor's paths are built below it with Windows' separator, and the text
// that tells the developer what to do names it as written and the launcher
// folder as WSL sees it.
TEST_F(WindowsEditorStart, AChannelWithWindowsPaths) {
  put(root / "editor.json",
      R"({"map":"E:\\Users\\dev\\map","world":"meadow-2","pie_wsl":"172.20.0.1:7777"})");
  const auto loaded = load(root);
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(std::holds_alternative<Channel>(*loaded));
  const Channel& windows = std::get<Channel>(*loaded);
  EXPECT_EQ(windows.map, fs::path(L"E:\\Users\\dev\\map"));

  const std::string settings = tovik::platform::narrow_path(root / "game" / "viewer-settings.json");
  EXPECT_EQ(arguments(root, windows),
            (std::vector<std::string>{"--editor", "E:\\Users\\dev\\map\\assets\\world\\meadow-2", "--props",
                                      "E:\\Users\\dev\\map\\assets\\props", "--characters",
                                      "E:\\Users\\dev\\map\\assets\\characters", "--settings", settings,
                                      "--pie-wsl", "172.20.0.1:7777"}));

  // The launcher folder is on a drive ("C:\users\...", or "Z:\tmp\..." for
  // a Linux folder under Wine): WSL sees it under /mnt.
  const std::string shown = tovik::platform::narrow_path(root);
  ASSERT_GE(shown.size(), 3u);
  ASSERT_EQ(shown.substr(1, 2), ":\\") << shown;
  std::string wsl =
      fmt::format("/mnt/{}/", static_cast<char>(std::tolower(static_cast<unsigned char>(shown[0]))));
  for (const char c : shown.substr(3)) wsl += c == '\\' ? '/' : c;
  EXPECT_EQ(
      windows.missing(folder),
      fmt::format("There's no map checkout at E:\\Users\\dev\\map. In WSL, run python3 scripts/map.py init "
                  "(it makes ~/tovik-map), then python3 scripts/map.py editor-channel --launcher \"{}\".",
                  wsl));
}

}  // namespace
}  // namespace tovik_launcher::editor
