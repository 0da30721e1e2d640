/*
 * Gives from_args a directory where it expects the password file and checks that the system's own
 * error comes back.
 */
#include <gtest/gtest.h>

#include "base/test_support/temp_dir.hpp"
#include "entry.hpp"
#include "tests/folder.hpp"

// This system's words for a folder given as a file.

namespace tovik_launcher_window {
namespace {

TEST(PosixFromArgs, Failures) {
  const tovik::test_support::TempDir temp{"from-args"};
  const std::filesystem::path here = temp.path() / "here";
  // A complete launcher folder, so no missing launcher file fails first.
  testing::make_launcher_folder(here);
  tovik_launcher::Context context;
  context.diagnostics = [](std::string_view) {};
  auto built = from_args(Shell{}, Args{.root = here, .account = "a", .password_file = temp.path()},
                         std::move(context), tovik_launcher::Clock::now());
  ASSERT_FALSE(built);
  // 21 is EISDIR on Linux; the whole text is compared, so even an added path would fail.
  EXPECT_EQ(built.error().to_string(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace tovik_launcher_window
