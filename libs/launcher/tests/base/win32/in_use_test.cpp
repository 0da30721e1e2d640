/*
 * Proves on Windows that a file held by another process is reported as in use, and in the player's
 * words. A helper process opens the file, the test tries four operations on it, and then the
 * helper lets go and the file can be replaced. The two processes keep in step through files in the
 * shared temp folder: the test waits for "held" to appear and later writes "release".
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "base/test_support/temp_dir.hpp"
#include "base/test_support/wait.hpp"
#include "launcher/words.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "platform/system_error.hpp"
#include "platform/tests/win32/helper.hpp"

// A file of the game that another program holds open without sharing it,
// as an antivirus scanning it may: each way the launcher touches the file
// is refused as "in use", and the player reads why.

namespace tovik_launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace platform = tovik::platform;

// Initialized before main, so a process that was asked to play a helper role takes it up before
// any test runs.
[[maybe_unused]] const bool helper_played = platform::test_helper::play_role_if_asked();

constexpr std::string_view in_use_words =
    "another program is using a file of the game (often an antivirus scanning it, or the game still open): "
    "wait a moment and try again";

// Drops the value and keeps the error, so that reading and opening fit into the same table as the
// calls that return a plain Status.
template <class T>
tovik::Status status_of(const tovik::Result<T>& result) {
  if (result) return {};
  return tovik::fail(result.error());
}

TEST(FileInUse, HeldWithoutSharingByAnotherProgram) {
  tovik::test_support::TempDir temp{"tovik-in-use"};
  const fs::path held = temp.path() / "tovik-viewer.exe";
  ASSERT_TRUE(platform::write_plain(held, "the game"));
  ASSERT_TRUE(platform::write_plain(temp.path() / "fresh", "the new game"));
  auto holder = platform::start_process(platform::test_helper::helper_command("hold-open", held));
  ASSERT_TRUE(holder) << holder.error().to_string();
  // Without this wait the operations could run before the helper has the file open, and succeed.
  ASSERT_TRUE(tovik::test_support::wait_until([&] { return fs::exists(temp.path() / "held"); },
                                              std::chrono::steady_clock::now() + 20s));

  struct Case {
    const char* name;
    tovik::Status result;
  };
  // The four operations run here, while the array is being filled and the helper holds the file;
  // the loop below only judges their results.
  const Case cases[] = {
      {"read", status_of(platform::read_capped(held, 64))},
      {"write", status_of(platform::open_file(held, platform::Open::truncate))},
      {"remove", platform::remove_file(held)},
      {"replace", platform::replace_file(temp.path() / "fresh", held)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must stop the test on failure, because the next lines read the error of the result.
    ASSERT_FALSE(c.result);
    const tovik::Error* system = tovik::find_kind(c.result.error(), tovik::Kind::system_io);
    ASSERT_NE(system, nullptr) << c.result.error().to_string();
    EXPECT_EQ(platform::failure_of(*system), platform::Failure::in_use) << c.result.error().to_string();
    // The extra context must not show up in the player's text.
    EXPECT_EQ(plain(c.result.error().context("cannot replace tovik-viewer.exe")), in_use_words);
  }

  ASSERT_TRUE(platform::write_plain(temp.path() / "release", ""));
  // Waits for the helper to exit, which closes its handle, before the file is touched again.
  EXPECT_EQ(holder->wait_until(tovik::Clock::now() + 20s).value(), platform::Exit{.code = 0});
  // Let go, the file is the launcher's again.
  EXPECT_TRUE(platform::replace_file(temp.path() / "fresh", held));
  // The new content shows that the replace really took place and that the refused one had left
  // "fresh" intact.
  EXPECT_EQ(platform::read_capped(held, 64).value_or("?"), "the new game");
}

}  // namespace
}  // namespace tovik_launcher
