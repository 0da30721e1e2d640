#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/sha256.hpp"
#include "base/test_support/temp_dir.hpp"
#include "platform/files.hpp"
#include "update/store/store.hpp"
#include "update/store/tests/test_bytes.hpp"

// The executable bit and a planted FIFO: things only this system has.

namespace tovik_update {
namespace {

namespace fs = std::filesystem;

class PosixStoreTest : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-store"};
  fs::path dir = temp.path();
  fs::path root = dir / "game";
};

Entry entry_of(std::string_view bytes) {
  return Entry{"bin/game.exe", tovik::Sha256::hex_of(bytes), bytes.size(), std::nullopt};
}

TEST_F(PosixStoreTest, AdoptCopiesAMatchingFile) {
  const std::string data = testing_bytes::some_bytes(700'000);
  const fs::path source = dir / "game.exe";
  ASSERT_TRUE(tovik::platform::write_plain(source, data));
  const Entry e = entry_of(data);
  ASSERT_TRUE(adopt(root, e, source));
  // Laid-out files are links to store files, and a game must be able to run.
  struct stat st;
  ASSERT_EQ(::stat(stored(root, e.sha256).c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST_F(PosixStoreTest, AdoptOfAMissingOrOddSourceCreatesNothing) {
  const Entry e = entry_of("abc");
  // A FIFO would block a plain open until a writer came.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(adopt(root, e, dir / "fifo"));
  EXPECT_TRUE(!fs::exists(root / "store") || fs::is_empty(root / "store"));
}

}  // namespace
}  // namespace tovik_update
