#include "update/store/bodies.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

#include "base/sha256.hpp"
#include "base/test_support/temp_dir.hpp"
#include "base/test_support/wait.hpp"
#include "platform/files.hpp"
#include "platform/system_error.hpp"
#include "update/store/store.hpp"
#include "update/store/tests/progress_seen.hpp"
#include "update/store/tests/served_bodies.hpp"
#include "update/store/tests/test_bytes.hpp"

namespace tovik_update {
namespace {

namespace fs = std::filesystem;
using testing_bodies::back_to;
using testing_bodies::Bodies;
using testing_bodies::hashes_of;
using testing_bodies::names_in;
using testing_bodies::threads_before;
using testing_bodies::threads_now;
using testing_bytes::gzip;
using testing_bytes::MemoryBody;
using testing_bytes::noise;
using testing_bytes::some_bytes;
using testing_progress::Seen;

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
    std::string message;
  } cases[] = {
      {"hash mismatch", gzip(changed), SIZE_MAX, "c/bad does not match its hash"},
      {"cut body", "", 1'500'000, tovik::Error::from_errno(ECONNRESET).to_string()},
      {"body ends early", gzip(data).substr(0, 1'000'000), SIZE_MAX, "gzip stream ends early"},
      {"decoder error", bad_data, SIZE_MAX, "corrupt gzip stream: invalid compressed data"},
      {"longer than listed", gzip(data + "x"), SIZE_MAX, "c/bad is longer than its manifest says"},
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
    const tovik::Status r = store_bodies(root, entries, bodies.open(), seen.progress());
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

// A large entry near the end is requested with the first ones rather than
// after everything before it, so it is not decoded alone at the end; the
// store and the progress still follow the entries' order, and a second copy
// of it waits for the first to reach the store.
TEST(StoreBodies, ALargeEntryLateInTheListIsTakenUpFirst) {
  // With one core, two threads decode and the large entry (with its copy)
  // is under half the build: in its place is where it belongs.
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core";
  tovik::test_support::TempDir temp("tovik-bodies");
  const fs::path root = temp.path() / "game";
  Bodies bodies;
  std::vector<Entry> entries;
  for (unsigned i = 0; i < 200; ++i)
    entries.push_back(bodies.add(fmt::format("s/{}", i), some_bytes(500, i)));
  const std::size_t large = entries.size();
  entries.push_back(bodies.add("l/large", noise(4 << 20, 7)));
  entries.push_back(bodies.add("s/last", some_bytes(3000, 1000)));
  entries.push_back(entries[large]);
  struct Opened {
    std::mutex mutex;
    std::vector<std::string> paths;
  };
  auto opened = std::make_shared<Opened>();
  const OpenBody open = [served = bodies.open(), opened](const Entry& e) -> tovik::Result<ByteReader> {
    {
      const std::lock_guard lock(opened->mutex);
      opened->paths.push_back(e.path);
    }
    return served(e);
  };
  const std::size_t before = threads_before();
  Seen seen;
  auto r = store_bodies(root, entries, open, seen.progress());
  ASSERT_TRUE(r) << r.error().to_string();
  std::vector<std::size_t> all(entries.size());
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(seen.check_order(), all);
  auto expected = hashes_of(entries);
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(names_in(root / "store"), expected);
  EXPECT_EQ(tovik::platform::read_capped(stored(root, entries[large].sha256), 8 << 20).value(),
            noise(4 << 20, 7));
  EXPECT_TRUE(back_to(before));
  const std::lock_guard lock(opened->mutex);
  // In its place it would wait until well over a hundred entries were in
  // the store.
  const auto at = std::ranges::find(opened->paths, "l/large") - opened->paths.begin();
  EXPECT_LT(at, 32) << "the large entry was the " << at << "th opened";
}

// The first entry makes the store's folder once its body is open, even
// when a large entry after it was taken up first and its bytes are coming
// in: a refused first request leaves the disk as it was.
TEST(StoreBodies, ARefusedFirstBodyCreatesNothingWhenALargeOneWentFirst) {
  tovik::test_support::TempDir temp("tovik-bodies");
  const fs::path root = temp.path() / "game";
  Bodies bodies;
  const std::vector<Entry> entries = {bodies.add("r/refused", some_bytes(1000, 1)),
                                      bodies.add("r/large", noise(4 << 20, 2))};
  auto large_read = std::make_shared<std::atomic<bool>>(false);
  const OpenBody open = [served = bodies.open(), refused = entries[0].sha256,
                         large_read](const Entry& e) -> tovik::Result<ByteReader> {
    if (e.sha256 != refused) {
      ByteReader inner = TRY(served(e));
      return ByteReader([inner, large_read](std::span<std::uint8_t> out) -> tovik::Result<std::size_t> {
        const std::size_t n = TRY(inner(out));
        if (n > 0) *large_read = true;
        return n;
      });
    }
    // Refused only once bytes of the large body have come.
    tovik::test_support::wait_until([&] { return large_read->load(); },
                                    std::chrono::steady_clock::now() + std::chrono::seconds(10));
    return tovik::fail("refused");
  };
  const std::size_t before = threads_before();
  Seen seen;
  auto r = store_bodies(root, entries, open, seen.progress());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "refused");
  EXPECT_TRUE(large_read->load()) << "the large entry was not taken up before the first was refused";
  EXPECT_FALSE(fs::exists(root));
  EXPECT_TRUE(seen.calls.empty());
  EXPECT_TRUE(back_to(before));
}

// A body that stalls must not hold up the decoding of the bodies after it:
// the one after it here is far larger than what is read ahead of a body's
// decoder, so it arrives whole only if it is decoded while the first waits.
TEST(StoreBodies, ALaterBodyIsDecodedWhileAnEarlierOneStalls) {
  tovik::test_support::TempDir temp("tovik-bodies");
  const fs::path root = temp.path() / "game";
  Bodies bodies;
  const std::vector<Entry> entries = {bodies.add("s/stalls", noise(200'000, 1)),
                                      bodies.add("s/large", noise(6 << 20, 2))};
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    bool timed_out = false;
  };
  auto gate = std::make_shared<Gate>();
  const OpenBody served = bodies.open();
  const OpenBody open = [served, gate,
                         first = entries[0].sha256](const Entry& e) -> tovik::Result<ByteReader> {
    ByteReader inner = TRY(served(e));
    auto read = std::make_shared<std::uint64_t>(0);
    const std::uint64_t whole = testing_bytes::gzip(noise(6 << 20, 2)).size();
    return ByteReader([inner, gate, read, whole, stalls = e.sha256 == first](
                          std::span<std::uint8_t> out) -> tovik::Result<std::size_t> {
      if (stalls && *read > 0) {
        std::unique_lock lock(gate->mutex);
        if (!gate->opened.wait_for(lock, std::chrono::seconds(10), [&] { return gate->open; })) {
          gate->timed_out = true;
          gate->open = true;  // waits once, not on every read
        }
      }
      const std::size_t n = TRY(inner(out));
      *read += n;
      if (!stalls && *read == whole) {
        const std::lock_guard lock(gate->mutex);
        gate->open = true;
        gate->opened.notify_all();
      }
      return n;
    });
  };
  Seen seen;
  auto r = store_bodies(root, entries, open, seen.progress());
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(seen.check_order(), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(names_in(root / "store"), hashes_of(entries));
  const std::lock_guard lock(gate->mutex);
  EXPECT_FALSE(gate->timed_out) << "the large body waited for the stalled one";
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
  // The system's own refusal of the folder, not the stalled body's reset.
  EXPECT_EQ(r.error().kind(), tovik::Kind::system_io);
  EXPECT_NE(r.error().os_error(), ECONNRESET);
  EXPECT_EQ(r.error().to_string(), tovik::platform::system_error(r.error().os_error()).to_string());
  EXPECT_TRUE(back_to(before));
  const std::lock_guard lock(gate->mutex);
  EXPECT_FALSE(gate->gave_up) << "the call waited for the stalled body";
}

}  // namespace
}  // namespace tovik_update
