#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>

#include "base/test_support/pipe_trap.hpp"
#include "platform/atomic_file.hpp"
#include "platform/files.hpp"
#include "platform/tests/atomic_file_fixture.hpp"

// A write cut short by the file size limit, pipes and links planted at the
// temporary's name, and the owner-only mode bits: things only this system
// has.

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;

class PosixAtomicFile : public test_support::AtomicFileFolder {
 protected:
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
  }
};

TEST_F(PosixAtomicFile, FailedWriteLeavesTheOldFileWhole) {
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

TEST_F(PosixAtomicFile, WhateverHoldsTheTemporarysNameIsReplacedNeverWrittenThrough) {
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

TEST_F(PosixAtomicFile, PrivateFilesAreOwnerOnlyEvenOverALooseTemporary) {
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
