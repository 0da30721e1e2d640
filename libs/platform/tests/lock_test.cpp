/*
 * Checks what try_lock_file tells its caller: an error when the system fails, an empty optional
 * when the file is already locked, and a FileLock when the lock is won. The lock lives as long as
 * that object, so block scopes and reset() decide when the file is free again. Every test works on
 * paths inside its own temporary folder, which the fixture makes.
 */
#include "platform/lock.hpp"
#include "base/test_support/temp_dir.hpp"
#include "platform/system_error.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;

class FileLockTest : public testing::Test {
 protected:
  test_support::TempDir temp{"tovik-lock"};
  fs::path path = temp.path() / "install.lock";

  // A missing file and an empty one both give "", since inserting no characters only sets the
  // stream's failbit.
  std::string content() {
    std::ostringstream out;
    out << std::ifstream(path).rdbuf();
    return out.str();
  }
};

TEST_F(FileLockTest, CreatesTheFileAndNeverTruncatesIt) {
  {
    auto lock = try_lock_file(path);
    ASSERT_TRUE(lock) << lock.error().to_string();
    ASSERT_TRUE(*lock);
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(fs::file_size(path), 0u);
  }
  std::ofstream(path) << "left by someone";
  {
    auto lock = try_lock_file(path);
    ASSERT_TRUE(lock && *lock);
    // Read once under the lock and once after its release, so that neither taking nor dropping it
    // may change the text.
    EXPECT_EQ(content(), "left by someone");
  }
  EXPECT_EQ(content(), "left by someone");
}

TEST_F(FileLockTest, TwoThreadsOfOneProcessExcludeEachOther) {
  auto held = try_lock_file(path);
  ASSERT_TRUE(held && *held);
  Result<std::optional<FileLock>> other = std::optional<FileLock>();
  std::thread([&] { other = try_lock_file(path); }).join();
  ASSERT_TRUE(other) << other.error().to_string();
  EXPECT_FALSE(*other);

  held->reset();  // dropping the lock releases it
  // The lock is moved out into `other` and so outlives the thread that took it, which is why this
  // thread is refused below.
  std::thread([&] { other = try_lock_file(path); }).join();
  ASSERT_TRUE(other) << other.error().to_string();
  EXPECT_TRUE(*other);
  // And the winner now holds it against this thread.
  auto again = try_lock_file(path);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

TEST_F(FileLockTest, OtherFailuresAreTheSystemsErrorsNotHeld) {
  fs::create_directory(temp.path() / "folder");
  std::ofstream(temp.path() / "file") << "x";
  struct Case {
    fs::path path;
    std::optional<Failure> failure;  // none: what the system says differs between systems
    bool may_name_it = false;        // open_file's own words, which name the path, on some systems
  };
  const Case cases[] = {
      {temp.path() / "missing" / "install.lock", Failure::not_found},
      // Linux's open says what is wrong; Windows' only refuses access.
      {temp.path() / "folder", std::nullopt, true},
      {temp.path() / "file" / "install.lock", std::nullopt},
  };
  for (const Case& c : cases) {
    auto lock = try_lock_file(c.path);
    ASSERT_FALSE(lock) << c.path.string();
    EXPECT_EQ(lock.error().kind(), Kind::system_io);
    if (c.failure) {
      EXPECT_EQ(failure_of(lock.error()), *c.failure) << c.path.string();
    }
    const std::string words = lock.error().to_string();
    if (c.may_name_it && words.find(c.path.string()) != std::string::npos) continue;
    // The expected words are rebuilt from the error's own number, so the test needs no system's
    // text spelled out.
    EXPECT_EQ(words, system_error(lock.error().os_error()).to_string());
  }
}

}  // namespace
}  // namespace tovik::platform
