/*
 * Runs download_all over HTTP against a local test portal and checks the store, the progress calls
 * and the requests made. An entry passes through add, which gives its bytes to the portal and
 * remembers them by hash; fetch then downloads the list while Seen records the callbacks. Tests
 * that need a failure script an answer for one hash after add, which takes the place of the good
 * one. Downloads may overlap, yet results must look as if entries were finished one by one in list
 * order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "base/sha256.hpp"
#include "base/test_support/temp_dir.hpp"
#include "platform/files.hpp"
#include "platform/system_error.hpp"
#include "testbed/portal/portal.hpp"
#include "update/download.hpp"
#include "update/http/tests/testbed_client.hpp"
#include "update/store/store.hpp"
#include "update/store/tests/progress_seen.hpp"
#include "update/store/tests/test_bytes.hpp"

namespace tovik_update {
namespace {

namespace fs = std::filesystem;
using testing_bytes::noise;
using testing_bytes::some_bytes;
using tovik::testbed::Answer;
using tovik::testbed::gzip;
using tovik::testbed::Portal;

using testing_progress::Seen;

// SetUp names root without creating it, so a test can check that a failed fetch created nothing.
class DownloadAll : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-download-all"};

  void SetUp() override {
    root = temp.path() / "game";
    portal = Portal::start({}).value();
  }

  // The same data added twice yields the same hash, and so one record in contents and one file in
  // the store.
  Entry add(std::string path, const std::string& data) {
    Entry e{std::move(path), tovik::Sha256::hex_of(data), data.size(), std::nullopt};
    portal->put_store_file(data);
    contents[e.sha256] = data;
    return e;
  }

  // A fetch that fails early may leave no store folder, and the iterator would throw on it, so
  // that case reads as an empty list.
  std::vector<std::string> store_names() {
    std::vector<std::string> out;
    if (!fs::exists(root / "store")) return out;
    for (const auto& e : fs::directory_iterator(root / "store")) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // The callbacks hold a pointer to seen, which must outlive the call. The client is built anew
  // from the current portal, so a test may replace the portal between fetches.
  tovik::Status fetch(std::span<const Entry> entries, Seen& seen) {
    return download_all(http::testing::testbed_client(portal->address()), root, entries, seen.progress());
  }

  // Gives targets in the order the portal recorded them. Overlapping requests make that order
  // unreliable, so tests sort or count the result.
  std::vector<std::string> requested() {
    std::vector<std::string> out;
    for (const auto& r : portal->requests()) out.push_back(r.target);
    return out;
  }

  fs::path root;
  std::unique_ptr<Portal> portal;
  std::map<std::string, std::string> contents;
};

// Entries with equal content share one store file, so duplicates are removed. std::unique drops
// only neighbours, hence the sort before it.
std::vector<std::string> sorted_hashes(std::span<const Entry> entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries) out.push_back(e.sha256);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

TEST_F(DownloadAll, EveryEntryArrivesInOrderWithProgressInOrder) {
  std::vector<Entry> entries = {
      add("a/large.pak", noise(5 << 20, 1)),
      add("a/empty", ""),
      add("a/small", some_bytes(10'000, 2)),
      add("a/middle", noise(1'500'000, 3)),
  };
  // The same content under a second path, right after its first, and a
  // large one last, whose sync the call must wait for.
  entries.push_back(entries[2]);
  // Only the path differs from entry 2, so hash and size are the same and the six entries end up
  // as five store files.
  entries.back().path = "b/small";
  entries.push_back(add("a/last", noise(3 << 20, 4)));
  Seen seen;
  auto r = fetch(entries, seen);
  ASSERT_TRUE(r) << r.error().to_string();
  // Index 4 is the second path of the small file: it is reported as verified like the rest
  // although its content is already stored.
  EXPECT_EQ(seen.check_order(), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(store_names(), sorted_hashes(entries));
  for (const Entry& e : entries) {
    // Reading one byte more than the entry's size lets a file that is too long show up as a
    // mismatch.
    EXPECT_EQ(tovik::platform::read_capped(stored(root, e.sha256), e.size + 1).value(), contents[e.sha256])
        << e.path;
  }
  // Requests overlap, but each file is asked for once.
  std::vector<std::string> expected;
  // One target for each entry: the shared hash stands in the list twice, so six requests are
  // expected.
  for (const Entry& e : entries) expected.push_back("/files/" + e.sha256);
  std::vector<std::string> asked = requested();
  std::ranges::sort(expected);
  std::ranges::sort(asked);
  EXPECT_EQ(asked, expected);
}

TEST_F(DownloadAll, FirstFailingEntryFailsTheFetchAndNothingAfterItIsKept) {
  const std::string data = noise(2 << 20, 9);
  std::string changed = data;
  // One flipped bit leaves the length alone, so the hash is what has to catch it. The short case
  // loses a byte as well, and must be reported as short rather than as a wrong hash.
  changed[1000] ^= 1;
  struct Case {
    const char* name;
    Answer answer;
    std::string message;
  } cases[] = {
      {"wrong hash", {.body = gzip(changed)}, "c/bad does not match its hash"},
      {"cut",
       {.body = gzip(data), .cut_at = 300'000, .reset = true},
       tovik::Error::from_errno(ECONNRESET).to_string()},
      {"short", {.body = gzip(data.substr(1))}, "c/bad arrived short"},
      {"not found", {.status = 404}, "portal said 404"},
  };
  // GTEST_SKIP returns from the test at once, so the loop just notes the left-out case and the
  // skip waits until the others have run.
  bool reset_left_out = false;
  for (const Case& c : cases) {
    if (c.answer.reset && !tovik::testbed::clients_see_resets()) {
      reset_left_out = true;
      continue;
    }
    SCOPED_TRACE(c.name);
    // A new root and a new portal in each round keep files and recorded requests of one case out
    // of the next.
    fs::remove_all(root);
    portal = Portal::start({}).value();
    std::vector<Entry> entries = {add("c/first", noise(1 << 20, 1)), add("c/second", some_bytes(70'000, 2)),
                                  add("c/bad", data), add("c/after", some_bytes(5000, 3))};
    portal->script("/files/" + entries[2].sha256, c.answer);
    Seen seen;
    auto r = fetch(entries, seen);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.message);
    // Entry 2 may report received bytes before it fails, but a call for entry 3 would break the
    // order check.
    EXPECT_EQ(seen.check_order(), (std::vector<std::size_t>{0, 1}));
    // The two before it are in the store; no temporary is left behind.
    EXPECT_EQ(store_names(), sorted_hashes(std::span(entries).first(2)));
    // The failing file was asked for once: no retry behind the caller's back.
    EXPECT_EQ(std::ranges::count(requested(), "/files/" + entries[2].sha256), 1);
  }
  if (reset_left_out) GTEST_SKIP() << "under Wine a reset can read as an orderly end; the other cases passed";
}

TEST_F(DownloadAll, DiskFailureOfAnEarlierEntryWinsOverLaterOnes) {
  // The folder planted below bears the second entry's hash as its name, which is why the final
  // listing shows two names though one file was stored. Its child keeps it from being empty, so a
  // plain remove could not clear the way for the rename either.
  std::vector<Entry> entries = {add("d/first", some_bytes(20'000, 1)), add("d/blocked", noise(1 << 20, 2)),
                                add("d/later", noise(4 << 20, 3)), add("d/last", some_bytes(30'000, 4))};
  // A folder under the final name of the second entry: its rename fails
  // once it has been written and synced, while later entries may already
  // be arriving.
  fs::create_directories(stored(root, entries[1].sha256) / "occupied");
  Seen seen;
  auto r = fetch(entries, seen);
  ASSERT_FALSE(r);
  // The system's own refusal of the rename, bare: no later entry's failure.
  EXPECT_EQ(r.error().kind(), tovik::Kind::system_io);
  EXPECT_EQ(r.error().to_string(), tovik::platform::system_error(r.error().os_error()).to_string());
  // The first entry and the folder; nothing later, no temporary.
  EXPECT_EQ(store_names(), sorted_hashes(std::span(entries).first(2)));
}

TEST_F(DownloadAll, PausedFirstEntryCreatesNothing) {
  std::vector<Entry> entries = {add("p/first", "x"), add("p/second", "y")};
  // Only the first entry is refused. The second could arrive in full, and still must not create a
  // folder or report progress.
  portal->script("/files/" + entries[0].sha256, Answer{.status = 503});
  Seen seen;
  auto r = fetch(entries, seen);
  ASSERT_FALSE(r);
  EXPECT_NE(tovik::find_payload<http::Paused>(r.error()), nullptr) << r.error().to_string();
  EXPECT_FALSE(fs::exists(root));
  EXPECT_TRUE(seen.calls.empty());
}

}  // namespace
}  // namespace tovik_update
