/*
 * Checks how the install identifier is made, kept and replaced. A stored value that still reads as
 * 32 hex digits after trimming is returned and its file left alone; a damaged one gives way to a
 * new identifier, stored with a line feed.
 */
#include "update/crash/id.hpp"

#include <gtest/gtest.h>

#include "update/crash/tests/crash_folder.hpp"

namespace tovik_update::crash {
namespace {

using testing::CrashFolder;
namespace fs = std::filesystem;

using InstallId = CrashFolder;

// An empty text passes, so the tests check the size as well.
bool lower_hex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

TEST(RandomHex, TwoLowercaseDigitsPerByte) {
  const std::string a = random_hex(16).value();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_TRUE(lower_hex(a));
  EXPECT_NE(a, random_hex(16).value());
  EXPECT_EQ(random_hex(0).value(), "");
}

TEST_F(InstallId, MadeOnceInAFolderThatDidNotExistThenKept) {
  const fs::path folder = root / "new" / "game";
  const std::string id = install_id(folder).value();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_TRUE(lower_hex(id));
  EXPECT_EQ(slurp(folder / "install-id"), id + "\n");
  EXPECT_EQ(install_id(folder).value(), id);
}

// Upper case is accepted although new identifiers are lower case, and the white space around it,
// the no-break space included, is trimmed from the result but stays in the file.
TEST_F(InstallId, AStoredIdentifierIsTakenAsItIs) {
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
  write(game / "install-id", " \t" + upper + "\r\n\u00a0");
  EXPECT_EQ(install_id(game).value(), upper);
  EXPECT_EQ(slurp(game / "install-id"), " \t" + upper + "\r\n\u00a0");
}

TEST_F(InstallId, ADamagedIdentifierIsReplaced) {
  const std::string cases[] = {
      std::string(31, 'a'),
      std::string(33, 'a'),
      std::string(31, 'a') + "g",
      std::string(32, 'a') + std::string(33, ' '),  // 65 bytes: over the cap
      std::string(16, 'a') + " " + std::string(16, 'a'),
      "\xff" + std::string(32, 'a'),
      "",
  };
  for (const auto& stored : cases) {
    write(game / "install-id", stored);
    const std::string id = install_id(game).value();
    EXPECT_EQ(id.size(), 32u) << stored;
    EXPECT_TRUE(lower_hex(id));
    // The case over the cap would trim to exactly these 32 letters, so this shows that its content
    // was not used.
    EXPECT_NE(id, std::string(32, 'a'));
    EXPECT_EQ(slurp(game / "install-id"), id + "\n");
  }
}

// A plain file in the middle of the path makes creating the folder fail; the system's error comes
// back itself, not wrapped as a cause.
TEST_F(InstallId, AFolderThatCannotBeMadeIsTheSystemsError) {
  write(root / "file", "x");
  auto r = install_id(root / "file" / "game");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), tovik::Kind::system_io);
  EXPECT_EQ(r.error().cause(), nullptr);
}

}  // namespace
}  // namespace tovik_update::crash
