#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/test_support/pipe_trap.hpp"
#include "base/test_support/temp_dir.hpp"
#include "client/private_file.hpp"
#include "client/tests/private_file_fixture.hpp"
#include "platform/files.hpp"

// The owner-only mode bits, this system's code for a file where a folder
// should be, and pipes and links planted at the temporary.

namespace tovik_client::private_file {
namespace {

namespace fs = std::filesystem;

class PosixPrivateFile : public private_file_testing::PrivateFile {
 protected:
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
  }
};

TEST_F(PosixPrivateFile, CreatesMissingFoldersAndWritesOwnerOnly) {
  const fs::path target = dir / "launcher" / "game" / "sign-in.json";
  ASSERT_TRUE(write_private(target, R"({"token":"ab"})"));
  EXPECT_EQ(mode(target), 0600u);
}

TEST_F(PosixPrivateFile, ReplacesWholeThroughTheSignInPartialTemporary) {
  const fs::path game = dir / "game";
  const fs::path target = game / "sign-in.json";
  ASSERT_TRUE(write_private(target, std::string(5000, 'o')));
  // A temporary left by an interrupted write, readable by anyone: it is
  // the one reused, and the result is still private.
  ASSERT_TRUE(tovik::platform::write_plain(game / "sign-in.partial", "stale"));
  ASSERT_EQ(::chmod((game / "sign-in.partial").c_str(), 0666), 0);
  ASSERT_TRUE(write_private(target, "new"));
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(mode(target), 0600u);
  EXPECT_EQ(names(game), std::vector<std::string>{"sign-in.json"});
}

TEST_F(PosixPrivateFile, FailedRenameLeavesTheTargetAndACompleteTemporary) {
  const fs::path target = dir / "game" / "sign-in.json";
  fs::create_directories(target / "inside");
  ASSERT_FALSE(write_private(target, "secret"));
  EXPECT_EQ(read(dir / "game" / "sign-in.partial"), "secret");
  EXPECT_EQ(mode(dir / "game" / "sign-in.partial"), 0600u);
}

TEST_F(PosixPrivateFile, ParentThatCannotBeMadeFailsAndWritesNothing) {
  ASSERT_TRUE(tovik::platform::write_plain(dir / "game", "a file, not a folder"));
  auto r = write_private(dir / "game" / "launcher-settings.json", "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().os_error(), ENOTDIR);
}

// The settings are written on the interface thread: a pipe at the temporary
// must not hold it up, and a link there must not take the secret elsewhere.
TEST_F(PosixPrivateFile, APlantedTemporaryIsReplacedNeverWrittenThrough) {
  const fs::path game = dir / "game";
  fs::create_directories(game);
  const fs::path target = game / "launcher-settings.json";
  tovik::test_support::PipeTrap trap(game / "launcher-settings.partial");
  auto piped = trap.call([&] { return write_private(target, R"({"user":"a"})"); });
  ASSERT_TRUE(piped) << "waited on the pipe";
  ASSERT_TRUE(*piped) << piped->error().to_string();
  EXPECT_EQ(read(target), R"({"user":"a"})");

  const fs::path outside = dir / "outside";
  ASSERT_TRUE(tovik::platform::write_plain(outside, "not to be touched"));
  fs::create_symlink(outside, game / "launcher-settings.partial");
  ASSERT_TRUE(write_private(target, R"({"user":"b"})"));
  EXPECT_EQ(read(target), R"({"user":"b"})");
  EXPECT_EQ(mode(target), 0600u);
  EXPECT_EQ(read(outside), "not to be touched");
  EXPECT_EQ(names(game), std::vector<std::string>{"launcher-settings.json"});
}

}  // namespace
}  // namespace tovik_client::private_file
