#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.hpp"
#include "update/store/bodies.hpp"
#include "update/store/tests/progress_seen.hpp"
#include "update/store/tests/served_bodies.hpp"
#include "update/store/tests/test_bytes.hpp"

// A write that fails part-way, made by the file size limit as a full disk
// would: only this system lets a test do that.

namespace tovik_update {
namespace {

namespace fs = std::filesystem;
using namespace testing_bodies;
using testing_progress::Seen;

// Makes writes past `bytes` fail with EFBIG for as long as it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_signal_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_signal_);
  }

 private:
  rlimit old_{};
  sighandler_t old_signal_;
};

TEST(PosixStoreBodies, AFailingEntryEndsTheCallAndLeavesNothingOfItsOwn) {
  const std::string data = testing_bytes::noise(3 << 20, 9);
  tovik::test_support::TempDir temp("tovik-bodies");
  const fs::path root = temp.path() / "game";
  Bodies bodies;
  std::vector<Entry> entries = {bodies.add("c/first", testing_bytes::some_bytes(1 << 20, 1)),
                                bodies.add("c/second", testing_bytes::some_bytes(70'000, 2)),
                                bodies.add("c/bad", data),
                                bodies.add("c/after", testing_bytes::some_bytes(5000, 3))};
  const std::size_t before = threads_before();
  Seen seen;
  tovik::Status r;
  {
    FileSizeLimit limit(2 << 20);
    r = store_bodies(root, entries, bodies.open(), seen.progress());
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), tovik::Error::from_errno(EFBIG).to_string());
  // The disk's error reaches the calling thread from the writer, after the
  // entry was verified: it and those after it may have been reported
  // verified by then (their store files were still being written), never
  // fewer than the two before it.
  const std::vector<std::size_t> verified = seen.check_order();
  EXPECT_GE(verified.size(), 2u);
  // The two before it are in the store; nothing of it or after it, not
  // even a temporary.
  EXPECT_EQ(names_in(root / "store"), hashes_of(std::span(entries).first(2)));
  EXPECT_TRUE(back_to(before)) << threads_now() << " threads, " << before << " before";
}

// Bodies are opened on a fixed set of threads, not on a new one each: the
// system's thread ids are not reused soon, so a thread per body would show
// as one id per entry.
TEST(PosixStoreBodies, ManyBodiesAreOpenedOnAFewThreads) {
  tovik::test_support::TempDir temp("tovik-bodies");
  const fs::path root = temp.path() / "game";
  Bodies bodies;
  std::vector<Entry> entries;
  for (int i = 0; i < 300; ++i)
    entries.push_back(bodies.add("m/" + std::to_string(i), testing_bytes::some_bytes(3000, i)));
  struct Seen {
    std::mutex mutex;
    std::set<pid_t> threads;
  };
  auto seen_threads = std::make_shared<Seen>();
  const OpenBody served = bodies.open();
  const OpenBody open = [served, seen_threads](const Entry& e) {
    {
      const std::lock_guard lock(seen_threads->mutex);
      seen_threads->threads.insert(::gettid());
    }
    return served(e);
  };
  const std::size_t before = threads_before();
  testing_progress::Seen seen;
  ASSERT_TRUE(store_bodies(root, entries, open, seen.progress()));
  EXPECT_EQ(seen.check_order().size(), entries.size());
  EXPECT_EQ(names_in(root / "store").size(), entries.size());
  const std::lock_guard lock(seen_threads->mutex);
  EXPECT_LE(seen_threads->threads.size(), 32u);
  EXPECT_TRUE(back_to(before)) << threads_now() << " threads, " << before << " before";
}

}  // namespace
}  // namespace tovik_update
