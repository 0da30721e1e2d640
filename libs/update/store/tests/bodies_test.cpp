#include "update/store/bodies.hpp"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "base/sha256.hpp"
#include "base/test_support/temp_dir.hpp"
#include "base/test_support/wait.hpp"
#include "platform/files.hpp"
#include "update/store/store.hpp"
#include "update/store/tests/progress_seen.hpp"
#include "update/store/tests/test_bytes.hpp"

namespace tovik_update {
namespace {

namespace fs = std::filesystem;
using testing_bytes::gzip;
using testing_bytes::MemoryBody;
using testing_bytes::noise;
using testing_bytes::some_bytes;

std::size_t threads_now() {
  std::size_t n = 0;
  for (auto it = fs::directory_iterator("/proc/self/task"); it != fs::directory_iterator(); ++it) ++n;
  return n;
}

// The count a call must come back to. A sanitizer's runtime may start a
// helper thread of its own along with the process's first thread and keep
// it (ThreadSanitizer does), so one thread is started and joined first for
// that helper to be counted already.
std::size_t threads_before() {
  std::thread([] {}).join();
  return threads_now();
}

// Waits, up to a generous bound, for the process to be back to `count`
// threads: a thread stuck on a queue nobody drains never gets there.
bool back_to(std::size_t count) {
  return tovik::test_support::wait_until([&] { return threads_now() <= count; },
                                         std::chrono::steady_clock::now() + std::chrono::seconds(20));
}

// Bodies served from memory; a body may be swapped for other bytes, or cut
// with a connection reset after some bytes.
struct Bodies {
  std::map<std::string, std::string> by_hash;
  std::map<std::string, std::pair<std::string, std::size_t>> scripted;  // body, reset after

  Entry add(std::string path, const std::string& data) {
    Entry e{std::move(path), tovik::Sha256::hex_of(data), data.size(), std::nullopt};
    by_hash[e.sha256] = gzip(data);
    return e;
  }

  OpenBody open() const {
    auto self = std::make_shared<Bodies>(*this);
    return [self](const Entry& e) -> tovik::Result<ByteReader> {
      auto body = std::make_shared<MemoryBody>();
      if (auto s = self->scripted.find(e.sha256); s != self->scripted.end()) {
        body->bytes = s->second.first;
        body->fail_at = s->second.second;
      } else {
        body->bytes = self->by_hash.at(e.sha256);
      }
      body->step = 16 * 1024;
      return ByteReader([body](std::span<std::uint8_t> out) { return body->read(out); });
    };
  }
};

using testing_progress::Seen;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> hashes_of(std::span<const Entry> entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries) out.push_back(e.sha256);
  std::sort(out.begin(), out.end());
  return out;
}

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

TEST(StoreBodies, EntriesLargeAndSmallArriveWithProgressInOrder) {
  tovik::test_support::TempDir temp("tovik-bodies");
  const fs::path root = temp.path() / "game";
  Bodies bodies;
  std::vector<Entry> entries = {bodies.add("a", noise(3 << 20, 1)), bodies.add("b", ""),
                                bodies.add("c", some_bytes(300'000, 2)), bodies.add("d", noise(5000, 3))};
  entries.push_back(entries[2]);  // the same content again, right after
  const std::size_t before = threads_before();
  Seen seen;
  auto r = store_bodies(root, entries, bodies.open(), seen.progress());
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(seen.check_order(), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  // The large noise body is counted on its way, a mebibyte at a time.
  EXPECT_TRUE(std::ranges::any_of(seen.calls,
                                  [](const Seen::Call& c) { return c.index == 0 && c.count >= (1u << 20); }));
  auto expected = hashes_of(entries);
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(names_in(root / "store"), expected);
  EXPECT_EQ(tovik::platform::read_capped(stored(root, entries[0].sha256), 4 << 20).value(),
            noise(3 << 20, 1));
  EXPECT_TRUE(back_to(before));
}

TEST(StoreBodies, AFailingEntryEndsTheCallAndLeavesNothingOfItsOwn) {
  const std::string data = noise(3 << 20, 9);
  std::string changed = data;
  changed[2'000'000] ^= 1;
  std::string bad_data = gzip(data);
  bad_data[10] = static_cast<char>(bad_data[10] | 0x06);  // a reserved block type
  struct Case {
    const char* name;
    std::string body;  // served for the failing entry; empty: its own
    std::size_t reset_after = SIZE_MAX;
    rlim_t file_size_limit = RLIM_INFINITY;
    std::string message;
  } cases[] = {
      {"hash mismatch", gzip(changed), SIZE_MAX, RLIM_INFINITY, "c/bad does not match its hash"},
      {"cut body", "", 1'500'000, RLIM_INFINITY, tovik::Error::from_errno(ECONNRESET).to_string()},
      {"body ends early", gzip(data).substr(0, 1'000'000), SIZE_MAX, RLIM_INFINITY, "gzip stream ends early"},
      {"decoder error", bad_data, SIZE_MAX, RLIM_INFINITY, "corrupt gzip stream: invalid compressed data"},
      {"longer than listed", gzip(data + "x"), SIZE_MAX, RLIM_INFINITY,
       "c/bad is longer than its manifest says"},
      {"write error", "", SIZE_MAX, 2 << 20, tovik::Error::from_errno(EFBIG).to_string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tovik::test_support::TempDir temp("tovik-bodies");
    const fs::path root = temp.path() / "game";
    Bodies bodies;
    std::vector<Entry> entries = {bodies.add("c/first", some_bytes(1 << 20, 1)),
                                  bodies.add("c/second", some_bytes(70'000, 2)), bodies.add("c/bad", data),
                                  bodies.add("c/after", some_bytes(5000, 3))};
    if (!c.body.empty() || c.reset_after != SIZE_MAX) {
      bodies.scripted[entries[2].sha256] = {c.body.empty() ? gzip(data) : c.body, c.reset_after};
    }
    const std::size_t before = threads_before();
    Seen seen;
    tovik::Status r;
    {
      FileSizeLimit limit(c.file_size_limit);
      r = store_bodies(root, entries, bodies.open(), seen.progress());
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.message);
    EXPECT_EQ(seen.check_order(), (std::vector<std::size_t>{0, 1}));
    // The two before it are in the store; nothing of it or after it, not
    // even a temporary.
    EXPECT_EQ(names_in(root / "store"), hashes_of(std::span(entries).first(2)));
    EXPECT_TRUE(back_to(before)) << threads_now() << " threads, " << before << " before";
  }
}

TEST(StoreBodies, ARefusedFirstBodyCreatesNothing) {
  tovik::test_support::TempDir temp("tovik-bodies");
  const fs::path root = temp.path() / "game";
  const std::vector<Entry> entries = {Entry{"x", std::string(64, 'a'), 1, std::nullopt},
                                      Entry{"y", std::string(64, 'b'), 1, std::nullopt}};
  std::atomic<int> opens = 0;
  const OpenBody refuse = [&opens](const Entry&) -> tovik::Result<ByteReader> {
    ++opens;
    return tovik::fail("refused");
  };
  Seen seen;
  auto r = store_bodies(root, entries, refuse, seen.progress());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "refused");
  EXPECT_FALSE(fs::exists(root));
  EXPECT_TRUE(seen.calls.empty());
  EXPECT_GE(opens.load(), 1);
}

}  // namespace
}  // namespace tovik_update

namespace tovik_update {
namespace {

// A body that hands out its first bytes and then stalls until the test
// opens the gate (or, as a last resort, gives up after a long while).
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  bool gave_up = false;
};

TEST(StoreBodies, AFailureOnTheCallingThreadDoesNotWaitForAStalledBody) {
  tovik::test_support::TempDir temp("tovik-bodies");
  const fs::path root = temp.path() / "game";
  const std::string data = noise(1 << 20, 5);
  const Entry entry{"s/stalled", tovik::Sha256::hex_of(data), data.size(), std::nullopt};
  // The temporary's name is taken by a folder with something in it, so the
  // store file cannot be started.
  fs::create_directories(root / "store" / (entry.sha256 + ".partial") / "in the way");
  auto gate = std::make_shared<Gate>();
  const std::string packed = gzip(data);
  const OpenBody open = [gate, packed](const Entry&) -> tovik::Result<ByteReader> {
    auto first = std::make_shared<bool>(true);
    return ByteReader([gate, packed, first](std::span<std::uint8_t> out) -> tovik::Result<std::size_t> {
      if (*first) {
        *first = false;
        const std::size_t n = std::min<std::size_t>(out.size(), 100'000);
        std::copy_n(packed.data(), n, out.data());
        return n;
      }
      std::unique_lock lock(gate->mutex);
      if (!gate->opened.wait_for(lock, std::chrono::seconds(60), [&] { return gate->open; })) {
        gate->gave_up = true;
      }
      return tovik::fail(tovik::Error::from_errno(ECONNRESET));
    });
  };
  const std::size_t before = threads_before();
  Seen seen;
  auto r = store_bodies(root, std::span(&entry, 1), open, seen.progress());
  {
    const std::lock_guard lock(gate->mutex);
    gate->open = true;
    gate->opened.notify_all();
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), tovik::Error::from_errno(EISDIR).to_string());
  EXPECT_TRUE(back_to(before));
  const std::lock_guard lock(gate->mutex);
  EXPECT_FALSE(gate->gave_up) << "the call waited for the stalled body";
}

}  // namespace
}  // namespace tovik_update
