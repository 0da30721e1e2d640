#include "platform/atomic_file.hpp"
#include "base/test_support/pipe_trap.hpp"
#include "base/test_support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "platform/files.hpp"

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-atomic"};

  void SetUp() override { dir = temp.path(); }

  std::string read(const fs::path& p) { return read_capped(p, 1 << 20).value(); }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::ranges::sort(out);
    return out;
  }
  unsigned mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
  }

  fs::path dir;
};

TEST_F(AtomicFile, TemporaryNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"/d/current.json", "/d/current.partial"},    {"/d/b1.json", "/d/b1.partial"},
      {"/d/a.tar.gz", "/d/a.tar.partial"},          {"/d/0123abcdef", "/d/0123abcdef.partial"},
      {"rel/install-id", "rel/install-id.partial"},
  };
  for (const auto& [target, temporary] : cases) EXPECT_EQ(partial_path(target).string(), temporary) << target;
}

TEST_F(AtomicFile, WritesAndReplacesLeavingNoTemporary) {
  // Flushed or not, a replacement is whole and leaves no temporary behind.
  for (const Sync sync : {Sync::to_disk, Sync::skip}) {
    const fs::path current = dir / (sync == Sync::skip ? "unsynced.json" : "current.json");
    ASSERT_TRUE(write_atomic(current, "first, longer content", Access::shared, sync));
    EXPECT_EQ(read(current), "first, longer content");
    ASSERT_TRUE(write_atomic(current, "second", Access::shared, sync));
    EXPECT_EQ(read(current), "second");
    EXPECT_EQ(mode(current) & 0700u, 0600u);
  }
  ASSERT_TRUE(write_atomic(dir / "empty.json", ""));
  EXPECT_EQ(read(dir / "empty.json"), "");
  EXPECT_EQ(names(), (std::vector<std::string>{"current.json", "empty.json", "unsynced.json"}));
}

TEST_F(AtomicFile, MissingFolderFailsAndCreatesNothing) {
  auto r = write_atomic(dir / "missing" / "f.json", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Kind::system_io);
  EXPECT_EQ(r.error().os_error(), ENOENT);
  EXPECT_EQ(r.error().cause(), nullptr);
  EXPECT_TRUE(names().empty());
}

TEST_F(AtomicFile, FailedWriteLeavesTheOldFileWhole) {
  const std::string old(4096, 'o');
  ASSERT_TRUE(write_atomic(dir / "f.json", old));
  // The file size limit makes the write itself fail part-way, as a full
  // disk would.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = write_atomic(dir / "f.json", std::string(10'000, 'n'));
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().os_error(), EFBIG);
  EXPECT_EQ(read(dir / "f.json"), old);
  // The partly written temporary stays; the next write reuses it.
  EXPECT_EQ(read(dir / "f.partial"), std::string(100, 'n'));
  ASSERT_TRUE(write_atomic(dir / "f.json", "new"));
  EXPECT_EQ(read(dir / "f.json"), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"f.json"});
}

TEST_F(AtomicFile, FailedRenameLeavesTargetAndCompleteTemporary) {
  fs::create_directories(dir / "t.json" / "inside");
  auto r = write_atomic(dir / "t.json", "content");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Kind::system_io);
  EXPECT_TRUE(fs::is_directory(dir / "t.json" / "inside"));
  EXPECT_EQ(read(dir / "t.partial"), "content");
}

TEST_F(AtomicFile, WhateverHoldsTheTemporarysNameIsReplacedNeverWrittenThrough) {
  // A pipe would hold the writer up for ever; a link would carry the write
  // to wherever it points.
  for (const Access access : {Access::shared, Access::private_}) {
    SCOPED_TRACE(access == Access::shared ? "shared" : "private");
    const fs::path target = dir / "settings.json";
    test_support::PipeTrap trap(partial_path(target));
    auto piped = trap.call([&] { return write_atomic(target, "after the pipe", access); });
    ASSERT_TRUE(piped) << "waited on the pipe";
    ASSERT_TRUE(*piped) << piped->error().to_string();
    EXPECT_EQ(read(target), "after the pipe");

    const fs::path outside = temp.path() / "outside";
    ASSERT_TRUE(write_plain(outside, "not to be touched"));
    fs::create_symlink(outside, partial_path(target));
    ASSERT_TRUE(write_atomic(target, "after the link", access));
    EXPECT_EQ(read(target), "after the link");
    EXPECT_EQ(read(outside), "not to be touched");
    EXPECT_FALSE(fs::is_symlink(target));
    fs::remove(outside);
    fs::remove(target);
  }
  EXPECT_TRUE(names().empty());
}

TEST_F(AtomicFile, PrivateFilesAreOwnerOnlyEvenOverALooseTemporary) {
  ASSERT_TRUE(write_plain(dir / "token.partial", "stale"));
  ASSERT_EQ(::chmod((dir / "token.partial").c_str(), 0666), 0);
  ASSERT_TRUE(write_atomic(dir / "token.bin", "secret", Access::private_));
  EXPECT_EQ(read(dir / "token.bin"), "secret");
  EXPECT_EQ(mode(dir / "token.bin"), 0600u);
  ASSERT_TRUE(write_atomic(dir / "fresh.bin", "secret", Access::private_));
  EXPECT_EQ(mode(dir / "fresh.bin"), 0600u);
}

}  // namespace
}  // namespace tovik::platform
