/*
 * Checks store_body end to end: a gzip body is read from memory, decoded, and kept under
 * root/store in a file named by its SHA-256. An entry made from the expected plain bytes drives
 * each run, supplying the name, the exact decoded size and the limit on compressed input. Failing
 * runs must give an exact message and leave the store folder empty, temporaries included. The cap
 * arithmetic is checked on its own first, since the cut-off test relies on it.
 */
#include "update/store/body.hpp"
#include "base/test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/sha256.hpp"
#include "platform/files.hpp"
#include "update/store/store.hpp"
#include "update/store/tests/test_bytes.hpp"

namespace tovik_update {
namespace {

namespace fs = std::filesystem;
using testing_bytes::gzip;
using testing_bytes::MemoryBody;
using testing_bytes::reader_of;
using testing_bytes::some_bytes;

class StoreBody : public testing::Test {
 protected:
  // A fresh folder for each test, since the fixture is rebuilt every time; dir and root are paths
  // inside it.
  tovik::test_support::TempDir temp{"tovik-body"};

  // Only the paths are set, and root is not created. Some tests depend on that: store_body has to
  // make the folders itself, and one test puts a plain file where root would be.
  void SetUp() override {
    dir = temp.path();
    root = dir / "game";
  }

  // A missing store folder counts as empty, so a failure before the folder was made passes the
  // same check as one after it. The names are sorted because directory iteration has no fixed
  // order.
  std::vector<std::string> store_names() {
    std::vector<std::string> out;
    if (!fs::exists(root / "store")) return out;
    for (const auto& e : fs::directory_iterator(root / "store")) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir;
  fs::path root;
};

// Hash and size describe the decoded bytes, not the gzip body. With no packed size, the compressed
// cap is worked out from the decoded size.
Entry entry_of(std::string_view bytes) {
  return Entry{"data/world.pak", tovik::Sha256::hex_of(bytes), bytes.size(), std::nullopt};
}

TEST(CompressedCap, AddsAHundredthAndAKibibyteSaturating) {
  EXPECT_EQ(compressed_cap({"p", "h", 1'000'000, std::nullopt}), 1'011'024u);
  // The hundredth comes from the full size even when a packed size is given: 400,000 + 1,000,000 /
  // 100 + 1,024 = 411,024.
  EXPECT_EQ(compressed_cap({"p", "h", 1'000'000, 400'000}), 411'024u);
  EXPECT_EQ(compressed_cap({"p", "h", 0, std::nullopt}), 1024u);
  EXPECT_EQ(compressed_cap({"p", "h", UINT64_MAX, std::nullopt}), UINT64_MAX);
  // Here the base is already within 10 of the maximum, so adding 1 + 1,024 would wrap to a tiny
  // cap without saturation.
  EXPECT_EQ(compressed_cap({"p", "h", 100, UINT64_MAX - 10}), UINT64_MAX);
}

TEST_F(StoreBody, GoodBodyBecomesTheStoreFile) {
  const std::string data = some_bytes(1'500'000);
  const Entry e = entry_of(data);
  fs::create_directories(root / "store");
  // A file already under the hash name must be replaced, not taken as proof that the content is
  // there.
  ASSERT_TRUE(tovik::platform::write_plain(stored(root, e.sha256), "an older file of that name"));
  MemoryBody body{gzip(data)};
  auto r = store_body(reader_of(body), root, e, nullptr);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(tovik::platform::read_capped(stored(root, e.sha256), 2'000'000).value(), data);
  EXPECT_EQ(store_names(), std::vector<std::string>{e.sha256});
}

TEST_F(StoreBody, EmptyFile) {
  const Entry e = entry_of("");
  MemoryBody body{gzip("")};
  ASSERT_TRUE(store_body(reader_of(body), root, e, nullptr));
  EXPECT_EQ(fs::file_size(stored(root, e.sha256)), 0u);
}

TEST_F(StoreBody, FailuresLeaveNothing) {
  const std::string data = some_bytes(400'000, 3);
  std::string changed = data;
  changed[1234] ^= 0x10;
  std::string bad_crc = gzip(data);
  // The last eight bytes of a gzip member are CRC-32 then length, four each, so size - 6 falls
  // inside the CRC. The data itself still decodes correctly.
  bad_crc[bad_crc.size() - 6] ^= 1;
  // Decodes to far more than the entry allows; only size + 1 bytes are decoded.
  const std::string bomb = gzip(std::string(64 << 20, '\0'), 9);
  struct Case {
    const char* name;
    std::string body;
    std::size_t fail_at;
    std::string message;
  } cases[] = {
      {"one byte longer", gzip(data + "x"), SIZE_MAX, "data/world.pak is longer than its manifest says"},
      {"one byte shorter", gzip(data.substr(1)), SIZE_MAX, "data/world.pak arrived short"},
      {"one byte changed", gzip(changed), SIZE_MAX, "data/world.pak does not match its hash"},
      {"bad crc", bad_crc, SIZE_MAX, "corrupt gzip stream: incorrect data check"},
      {"cut short", gzip(data).substr(0, 1000), SIZE_MAX, "gzip stream ends early"},
      {"connection reset", gzip(data), 5000, tovik::Error::from_errno(ECONNRESET).to_string()},
      {"decodes to 64 MiB", bomb, SIZE_MAX, "data/world.pak is longer than its manifest says"},
  };
  // All cases share one root, so a leftover from one would also show in those after it. The "one
  // byte changed" body carries a valid CRC of its own, which leaves the SHA-256 as the check that
  // catches it.
  for (const Case& c : cases) {
    MemoryBody body{c.body};
    body.fail_at = c.fail_at;
    auto r = store_body(reader_of(body), root, entry_of(data), nullptr);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().to_string(), c.message) << c.name;
    EXPECT_TRUE(store_names().empty()) << c.name;
  }
}

TEST_F(StoreBody, CompressedBytesStopAtTheCap) {
  // Stored blocks barely shrink: with `packed` claiming far less than the
  // body, the member cannot end within the cap.
  const std::string data = some_bytes(300'000, 9);
  const std::string packed = gzip(data, 0);
  Entry e = entry_of(data);
  // The cap becomes 100,000 + 3,000 + 1,024 = 104,024 bytes, while the stored member needs over
  // 300,000.
  e.packed = 100'000;
  // The padding makes sure the source still has bytes to give, so the early end can only come from
  // the cap.
  MemoryBody body{packed + std::string(1 << 20, 'z')};
  std::vector<std::uint64_t> calls;
  auto r = store_body(reader_of(body), root, e, [&](std::uint64_t n) { calls.push_back(n); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "gzip stream ends early");
  EXPECT_EQ(body.pos, compressed_cap(e));
  // The cap is below the 1 MiB reporting step, so the one report is the final one, made when input
  // ends.
  EXPECT_EQ(calls, std::vector<std::uint64_t>{compressed_cap(e)});
  EXPECT_TRUE(store_names().empty());
}

TEST_F(StoreBody, BytesAfterTheMemberAreIgnored) {
  const std::string data = some_bytes(10'000);
  MemoryBody body{gzip(data) + "junk after the member"};
  ASSERT_TRUE(store_body(reader_of(body), root, entry_of(data), nullptr));
  EXPECT_EQ(tovik::platform::read_capped(stored(root, entry_of(data).sha256), 20'000).value(), data);
}

TEST_F(StoreBody, StoreFolderThatCannotBeMadeIsASystemError) {
  // With a plain file at root, the store folder below it cannot be created.
  ASSERT_TRUE(tovik::platform::write_plain(root, "a file in the way"));
  MemoryBody body{gzip("x")};
  auto r = store_body(reader_of(body), root, entry_of("x"), nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), tovik::Kind::system_io);
}

}  // namespace
}  // namespace tovik_update
