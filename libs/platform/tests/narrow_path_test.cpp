#include "platform/narrow_path.hpp"
#include "base/test_support/temp_dir.hpp"
#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;

// Each text next to the same path spelled in UTF-8 for the compiler, which
// both systems' standard libraries read as UTF-8.
struct Spelled {
  std::string text;
  fs::path path;
};

std::string text_of(const std::u8string& utf8) { return std::string(utf8.begin(), utf8.end()); }

std::vector<Spelled> spellings() {
  const std::u8string names[] = {
      u8"plain", u8"C:\\Users\\Zoë Ångström\\Corravel", u8"Łódź/Дом/東京", u8"emoji 🐉 beyond the first plane",
      u8"",
  };
  std::vector<Spelled> out;
  for (const std::u8string& name : names) out.push_back({text_of(name), fs::path(name)});
  return out;
}

TEST(NarrowPath, TextAndPathAgreeBothWays) {
  for (const Spelled& s : spellings()) {
    EXPECT_EQ(path_from_text(s.text), s.path) << s.text;
    EXPECT_EQ(narrow_path(s.path), s.text) << s.text;
    EXPECT_EQ(shown_path(s.path), s.text) << s.text;
    EXPECT_EQ(narrow_path(path_from_text(s.text)), s.text) << s.text;
  }
}

TEST(NarrowPath, ShownPathsAreUtf8) {
  // Linux keeps the stray byte in the path, Windows reads it as U+FFFD: a
  // message shows the same either way.
  EXPECT_EQ(shown_path(path_from_text("a\xff"
                                      "b")),
            "a\xef\xbf\xbd"
            "b");
}

TEST(NarrowPath, TheNamedFileIsTheOneOnDisk) {
  const test_support::TempDir temp{"tovik-narrow-path"};
  const fs::path folder = temp.path() / u8"Zoë Ångström 東京";
  fs::create_directories(folder);
  ASSERT_TRUE(write_plain(folder / "f", "here"));
  const fs::path named = path_from_text(narrow_path(folder) + "/f");
  EXPECT_EQ(read_capped(named, 16, Longer::fail).value(), "here");
}

}  // namespace
}  // namespace tovik::platform
