/*
 * Writes editor.json files and map checkouts into temporary folders and checks what the launcher
 * makes of them. The ChannelTest cases follow a channel's life: load gives nothing, a Channel or
 * one full error message, then the Channel picks the path the editor opens, then missing() says
 * what the checkout lacks. The last test covers as_wsl_sees_it, whose result missing() puts into
 * the command it tells the user to run.
 */
#include "launcher/editor/channel.hpp"
#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <type_traits>

#include "json/parse.hpp"
#include "launcher-choice/folder.hpp"
#include "platform/files.hpp"

namespace tovik_launcher::editor {
namespace {

namespace fs = std::filesystem;
using tovik_launcher_choice::folder::max_small_file_bytes;

class ChannelTest : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-editor"};
  // Members are initialised in declaration order, so temp has to stay above root, and root above
  // file.
  fs::path root = temp.path();
  fs::path file = root / "editor.json";

  void put(std::string_view bytes) { tovik::test_support::put(file, bytes); }
  std::string failure(std::string_view inner) const {
    return fmt::format(
        "{} is not a valid editor channel ({}). Write it again with python3 scripts/map.py editor-channel in "
        "WSL.",
        file.string(), inner);
  }
};

// A missing file is an ordinary state and gives an empty result, not an error message.
TEST_F(ChannelTest, NoFileNoChannel) { EXPECT_EQ(load(root), std::nullopt); }

TEST_F(ChannelTest, Load) {
  struct Case {
    std::string text;
    std::variant<Channel, std::string> loaded;  // a string is the inner error
  };
  const std::string eof = tovik_json::parse("{").error().to_string();
  // Padding with spaces keeps the JSON valid, so size alone separates two of the cases: head plus
  // (max - head.size()) spaces is exactly the limit and loads, one space more is refused.
  const std::string head = R"({"map":"C:\\maps","world":"w1"})";
  // A faulty pie_wsl (no colon, a line break, a number) is dropped and the channel still loads,
  // and unknown keys are ignored. A faulty map or world fails the load. The map is checked first:
  // [] has neither and is told about the map.
  const Case cases[] = {
      {R"({"map":"C:\\Users\\dev\\tovik-map","world":"meadow-2"})",
       Channel{.map = "C:\\Users\\dev\\tovik-map", .world = "meadow-2", .pie_wsl = std::nullopt}},
      {R"({"map":"m","world":"w","portal":"http://127.0.0.1:1","other":[1]})",
       Channel{.map = "m", .world = "w", .pie_wsl = std::nullopt}},
      {R"({"map":"m","world":"w","pie_wsl":"172.20.0.1:7777"})",
       Channel{.map = "m", .world = "w", .pie_wsl = "172.20.0.1:7777"}},
      {R"({"map":"m","world":"w","pie_wsl":"no colon"})",
       Channel{.map = "m", .world = "w", .pie_wsl = std::nullopt}},
      {R"({"map":"m","world":"w","pie_wsl":"a:1\nb"})",
       Channel{.map = "m", .world = "w", .pie_wsl = std::nullopt}},
      {R"({"map":"m","world":"w","pie_wsl":7})", Channel{.map = "m", .world = "w", .pie_wsl = std::nullopt}},
      {head + std::string(max_small_file_bytes - head.size(), ' '),
       Channel{.map = "C:\\maps", .world = "w1", .pie_wsl = std::nullopt}},
      {head + std::string(max_small_file_bytes + 1 - head.size(), ' '), std::string("it is too large")},
      {"{", eof},
      {"", tovik_json::parse("").error().to_string()},
      {R"({"world":"w"})", std::string("it names no map checkout")},
      {R"({"map":"","world":"w"})", std::string("it names no map checkout")},
      {R"({"map":7,"world":"w"})", std::string("it names no map checkout")},
      {R"([])", std::string("it names no map checkout")},
      {R"({"map":"m"})", std::string("it names no world")},
      {R"({"map":"m","world":"a/b"})", std::string("it names no world")},
      {R"({"map":"m","world":".hidden"})", std::string("it names no world")},
      {R"({"map":"m","world":"nul"})", std::string("it names no world")},
      {R"({"map":"m","world":""})", std::string("it names no world")},
      {R"({"map":"m","world":3})", std::string("it names no world")},
  };
  for (const Case& c : cases) {
    put(c.text);
    const Loaded loaded = load(root);
    ASSERT_TRUE(loaded) << c.text.substr(0, 80);
    if (const auto* inner = std::get_if<std::string>(&c.loaded)) {
      EXPECT_EQ(*loaded, Loaded::value_type(failure(*inner))) << c.text.substr(0, 80);
    } else {
      EXPECT_EQ(*loaded, c.loaded) << c.text.substr(0, 80);
    }
  }
}

TEST_F(ChannelTest, AnUnreadableFileFailsWithTheSystemsError) {
  // A folder under the file's name exists but cannot be read, which must not pass for having no
  // channel.
  fs::create_directory(file);
  const Loaded loaded = load(root);
  ASSERT_TRUE(loaded);
  // Each system words its own refusal to read a folder as a file.
  const auto read =
      tovik::platform::read_capped(file, 1 << 16, tovik::platform::Longer::cut, {.cannot_read = ""});
  ASSERT_FALSE(read);
  EXPECT_EQ(*loaded, Loaded::value_type(failure(read.error().to_string())));
}

// The checkout's contents decide what opens: the world file before its
// folder, the stage world only when the world itself is missing.
TEST_F(ChannelTest, WorldPathAndStage) {
  struct Case {
    const char* name;
    std::vector<std::string> folders;  // under assets/world
    std::vector<std::string> files;
    std::string opened;  // under assets/world
    bool on_stage;
  };
  const Case cases[] = {
      {"file and folder", {"w", "clearing"}, {"w.json"}, "w.json", false},
      {"folder only", {"w", "clearing"}, {}, "w", false},
      {"stage only", {"clearing"}, {}, "clearing", true},
      {"a file named clearing is no stage", {}, {"clearing"}, "w", false},
      {"nothing", {}, {}, "w", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new checkout for each case, so that one case's folders cannot decide the next.
    const tovik::test_support::TempDir map_dir{"tovik-map"};
    const Channel channel{.map = map_dir.path(), .world = "w", .pie_wsl = std::nullopt};
    const fs::path worlds = map_dir.path() / "assets" / "world";
    fs::create_directories(worlds);
    for (const auto& f : c.folders) fs::create_directories(worlds / f);
    for (const auto& f : c.files) ASSERT_TRUE(tovik::platform::write_plain(worlds / f, "{}"));
    EXPECT_EQ(channel.world_path(), worlds / c.opened);
    EXPECT_EQ(channel.on_stage(), c.on_stage);
  }
}

TEST_F(ChannelTest, MissingTellsWhatToDo) {
  // The checkout grows step by step and the messages depend on that order: at first map does not
  // exist, then it has an empty assets/world, and at last the stage folder alone is enough for
  // missing() to have nothing to say.
  const fs::path map = root / "map";
  const Channel channel{.map = map, .world = "w", .pie_wsl = std::nullopt};
  const folder::Folder folder{
      .root = root,
      .server = "",
      .gateway = std::nullopt,
      .portal = "",
      .site = "",
      .platform = "pc",
      .app = "",
      .trust = "",
      .signers = tovik_update::signing::SignerSet::from_update_pub(std::string(32, '\x07')).value(),
  };
  // The command is typed in WSL, so the launcher folder has to appear there as a mount path, not
  // as a Windows one.
  const std::string again =
      fmt::format("python3 scripts/map.py editor-channel --launcher \"{}\"", as_wsl_sees_it(root));

  EXPECT_EQ(channel.missing(folder),
            fmt::format("There's no map checkout at {}. In WSL, run python3 scripts/map.py init (it makes "
                        "~/tovik-map), then {}.",
                        map.string(), again));
  fs::create_directories(map / "assets" / "world");
  EXPECT_EQ(channel.missing(folder),
            fmt::format("The map checkout {} has neither the world w nor the stage world clearing to make it "
                        "from. Name one that exists: {} --world <id>.",
                        map.string(), again));
  fs::create_directories(map / "assets" / "world" / "clearing");
  EXPECT_EQ(channel.missing(folder), std::nullopt);
}

TEST(AsWslSeesIt, DrivesBecomeMountsAndTheRestStays) {
  const std::pair<std::string, std::string> cases[] = {
      {"E:\\Users\\dev\\Launcher", "/mnt/e/Users/dev/Launcher"},
      {"\\\\?\\D:\\x", "/mnt/d/x"},
      {"E:\\", "/mnt/e/"},
      {"c:\\a b\\c", "/mnt/c/a b/c"},
      {"work\\dir", "work\\dir"},
      {"\\\\server\\share\\x", "\\\\server\\share\\x"},
      {"\\\\?\\", ""},
      {"1:\\x", "1:\\x"},
      {"", ""},
      {"/home/dev/launcher", "/home/dev/launcher"},
  };
  for (const auto& [path, wsl] : cases) EXPECT_EQ(as_wsl_sees_it(path), wsl) << path;
  // A name that is no text: a byte that begins no UTF-8 character here, a
  // lone half of a UTF-16 pair where paths are UTF-16.
  fs::path broken;
  // Outside a template both branches have to compile on each system, which works because a path
  // can be built from either string type.
  if constexpr (std::is_same_v<fs::path::value_type, wchar_t>) {
    broken = fs::path(std::wstring(L"E:\\caf") + static_cast<wchar_t>(0xD800));
  } else {
    broken = fs::path(std::string("E:\\caf\xff"));
  }
  // The broken unit becomes one U+FFFD, the bytes EF BF BD, and the drive is still translated.
  EXPECT_EQ(as_wsl_sees_it(broken), "/mnt/e/caf\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tovik_launcher::editor
