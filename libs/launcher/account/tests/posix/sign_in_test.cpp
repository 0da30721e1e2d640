#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "base/hex.hpp"
#include "base/test_support/temp_dir.hpp"
#include "dpapi/dpapi.hpp"
#include "launcher/account/sign_in.hpp"
#include "launcher/account/tests/sign_in_fixture.hpp"
#include "platform/files.hpp"

// Here the sealing key lives under the user's data folder (XDG_DATA_HOME):
// the program's tests get a data folder of their own, and "another user" is
// a second one. Also the owner-only mode bits and this system's words.

namespace tovik_launcher::account {
namespace {

namespace fs = std::filesystem;
using namespace sign_in_testing;

// Keeps every test of the program away from the real user's key.
class OwnDataFolder : public testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<tovik::test_support::TempDir>("tovik-data");
    ::setenv("XDG_DATA_HOME", folder_->path().c_str(), 1);
  }
  void TearDown() override { folder_.reset(); }

 private:
  std::unique_ptr<tovik::test_support::TempDir> folder_;
};

[[maybe_unused]] testing::Environment* const own_data_folder =
    testing::AddGlobalTestEnvironment(new OwnDataFolder);

class PosixRememberedSignIn : public RememberedSignIn {
 protected:
  // Each test has its own user; the program's data folder is back after it.
  void SetUp() override {
    if (const char* data = std::getenv("XDG_DATA_HOME")) saved_data_ = data;
    as_user("player");
  }
  void TearDown() override {
    if (saved_data_) ::setenv("XDG_DATA_HOME", saved_data_->c_str(), 1);
  }
  void as_user(std::string_view name) { ::setenv("XDG_DATA_HOME", (temp.path() / name).c_str(), 1); }

 private:
  std::optional<std::string> saved_data_;
};

TEST_F(PosixRememberedSignIn, SavedSignInReadsBackWithoutThePasswordOrTheOneTimeToken) {
  ASSERT_EQ(remember(game, SignIn{"ada", "hunter2-secret", token_a, "ot"}, true), std::nullopt);
  for (const fs::path& file : {settings, sign_in}) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file.string();
  }
}

TEST_F(PosixRememberedSignIn, SignInFileCountsOnlyWhenItOpensToARememberToken) {
  as_user("someone-else");
  const std::string foreign = R"({"username":"ada","token":")" + sealed(token_a) + R"("})";
  as_user("player");
  write_file(sign_in, foreign);
  EXPECT_EQ(remembered(game).second, std::nullopt);
  EXPECT_EQ(read_file(sign_in), foreign);
}

TEST_F(PosixRememberedSignIn, NewSignInReplacesOneSealedForAnotherUser) {
  as_user("someone-else");
  write_file(sign_in, R"({"username":"ada","token":")" + sealed(token_b) + R"("})");
  as_user("player");
  ASSERT_EQ(remembered(game).second, std::nullopt);
  ASSERT_EQ(remember(game, kept("ada", token_a), true), std::nullopt);
  EXPECT_EQ(remembered(game).second, kept("ada", token_a));
}

TEST_F(PosixRememberedSignIn, SealingFailureLeavesTheSignInFileAlone) {
  write_file(sign_in, "kept as it was");
  // The key cannot be made under a data folder that is a file.
  write_file(temp.path() / "no-key", "");
  ::setenv("XDG_DATA_HOME", (temp.path() / "no-key").c_str(), 1);
  EXPECT_EQ(remember(game, kept("ada", token_a), true),
            remember_me_text("Windows wouldn't protect it for your user"));
  EXPECT_EQ(read_file(sign_in), "kept as it was");
  EXPECT_EQ(read_file(settings), R"({"username":"ada","remember":true})");
}

TEST_F(PosixRememberedSignIn, FailedWritesAreToldInThePlayersWordsTheLaterOneWinning) {
  const std::string settings_failed =
      "Your account name couldn't be saved on this PC (Is a directory (os error 21)).";
  // A folder in place of a temporary makes just that write fail.
  fs::create_directories(game / "launcher-settings.partial");
  EXPECT_EQ(remember(game, kept("ada", token_a), true), settings_failed);
  EXPECT_EQ(remembered(game).second, kept("ada", token_a));
  EXPECT_EQ(remember(game, SignIn{"ada", "", "", ""}, false), settings_failed);
  EXPECT_FALSE(fs::exists(sign_in));
  fs::remove(game / "launcher-settings.partial");

  write_file(sign_in, "the old sign-in");
  fs::create_directories(game / "sign-in.partial");
  EXPECT_EQ(remember(game, kept("bob", token_a), true), remember_me_text("Is a directory (os error 21)"));
  EXPECT_EQ(read_file(sign_in), "the old sign-in");
  EXPECT_EQ(read_file(settings), R"({"username":"bob","remember":true})");

  // Both fail: a game folder under a regular file.
  write_file(temp.path() / "file", "");
  EXPECT_EQ(remember(temp.path() / "file" / "game", kept("ada", token_a), true),
            remember_me_text("Not a directory (os error 20)"));
}

}  // namespace
}  // namespace tovik_launcher::account
