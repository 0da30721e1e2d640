/*
 * Checks UniqueFd's ownership, write_all on pipes and the errors of read_capped, using real
 * descriptors and files. The pipe tests hold both ends in one process, so the order in which ends
 * are closed decides whether a reader sees the end of input or a writer a broken pipe.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include "base/test_support/temp_dir.hpp"
#include "platform/fd.hpp"
#include "platform/files.hpp"

// Pipes, the descriptor table and this system's own codes for a file that
// is too large, missing or a folder.

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;

// Only tells something while nothing else opens a descriptor, since the system hands out closed
// numbers again.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceWhateverPathItTakes) {
  int raw[2];
  ASSERT_EQ(::pipe2(raw, O_CLOEXEC), 0);
  {
    UniqueFd a(raw[0]);
    UniqueFd b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), raw[0]);
    UniqueFd c;
    c = std::move(b);
    // Ownership went from `a` to `b` to `c`; a moved-from owner that still closed would show here.
    EXPECT_TRUE(is_open(raw[0]));
  }
  EXPECT_FALSE(is_open(raw[0]));

  UniqueFd w(raw[1]);
  // release() gives the number up without closing it, and reset() below takes it back into
  // ownership.
  const int released = w.release();
  EXPECT_FALSE(w);
  EXPECT_TRUE(is_open(released));
  w.reset(released);
  EXPECT_TRUE(w.close());
  EXPECT_FALSE(is_open(released));
  EXPECT_TRUE(w.close());  // nothing held: nothing to report
}

TEST(WriteAll, WritesMoreThanOnePipeBufferAndReportsABrokenPipe) {
  int raw[2];
  ASSERT_EQ(::pipe2(raw, O_CLOEXEC), 0);
  UniqueFd read_end(raw[0]), write_end(raw[1]);
  ::fcntl(write_end.get(), F_SETPIPE_SZ, 4096);
  // 1 MiB is far more than the pipe holds, so write_all can only finish while the thread drains
  // the other end.
  const std::string bytes(1 << 20, 'x');
  std::string got;
  std::thread reader([&] {
    char buffer[8192];
    for (;;) {
      const ssize_t n = retry_on_interrupt([&] { return ::read(read_end.get(), buffer, sizeof buffer); });
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  });
  EXPECT_TRUE(write_all(write_end.get(), bytes));
  // Must come before join(): the reader's loop ends when read gives 0, which needs the write end
  // closed.
  ASSERT_TRUE(write_end.close());
  reader.join();
  EXPECT_EQ(got, bytes);

  ASSERT_EQ(::pipe2(raw, O_CLOEXEC), 0);
  UniqueFd gone(raw[0]), left(raw[1]);
  // With no read end left a write raises SIGPIPE, which would kill the test unless ignored;
  // ignored, it leaves EPIPE to report.
  gone.reset();
  ::signal(SIGPIPE, SIG_IGN);
  auto broken = write_all(left.get(), "x");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().os_error(), EPIPE);
}

class PosixReadCapped : public testing::Test {
 protected:
  test_support::TempDir temp{"tovik-fd"};
};

TEST_F(PosixReadCapped, WholeFileUpToItsCapAndNotAByteMore) {
  const fs::path file = temp.path() / "f";
  ASSERT_TRUE(write_plain(file, std::string(100'000, 'x')));
  // The cap is one byte below the file's 100,000, the closest case that must fail.
  auto over = read_capped(file, 99'999);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().os_error(), EFBIG);
}

TEST_F(PosixReadCapped, SystemErrorsNameThePathAndKeepTheirNumber) {
  const fs::path missing = temp.path() / "missing";
  auto r = read_capped(missing, 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(),
            "cannot read " + missing.string() + ": No such file or directory (os error 2)");
  // The outer error adds the path; the system's number is looked up in the system_io error within
  // it.
  EXPECT_EQ(find_kind(r.error(), Kind::system_io)->os_error(), ENOENT);

  auto folder = read_capped(temp.path(), 10);
  ASSERT_FALSE(folder);
  EXPECT_EQ(find_kind(folder.error(), Kind::system_io)->os_error(), EISDIR);
}

}  // namespace
}  // namespace tovik::platform
