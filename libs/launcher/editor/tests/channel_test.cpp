#include "launcher/editor/channel.hpp"
#include "base/test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "json/parse.hpp"
#include "launcher-shell/folder.hpp"
#include "platform/files.hpp"

namespace tovik_launcher::editor {
namespace {

namespace fs = std::filesystem;
using tovik_launcher_shell::folder::max_small_file_bytes;

class ChannelTest : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-editor"};
  fs::path root = temp.path();
  fs::path file = root / "editor.json";

  void put(std::string_view bytes) { ASSERT_TRUE(tovik::platform::write_plain(file, bytes)); }
  std::string failure(std::string_view inner) const {
    return fmt::format(
        "{} is not a valid editor channel ({}). Write it again with python3 scripts/map.py editor-channel in "
        "WSL.",
        file.string(), inner);
  }
};

TEST_F(ChannelTest, NoFileNoChannel) { EXPECT_EQ(load(root), std::nullopt); }

TEST_F(ChannelTest, Load) {
  struct Case {
    std::string text;
    std::variant<Channel, std::string> loaded;  // a string is the inner error
  };
  const std::string eof = tovik_json::parse("{").error().to_string();
  const std::string head = R"({"map":"C:\\maps","world":"w1"})";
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
  fs::create_directory(file);
  const Loaded loaded = load(root);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, Loaded::value_type(failure("Is a directory (os error 21)")));
}

}  // namespace
}  // namespace tovik_launcher::editor
