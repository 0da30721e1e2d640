/*
 * Downloads single entries from a local test portal with download and checks the stored bytes, the
 * error text and the compressed byte counts given to the progress callback. A test describes its
 * file with entry_of, gives the portal a good file or scripts an answer for that hash, then calls
 * download with a client for the portal's address. The failure tests cover each layer in turn:
 * HTTP status, connection, gzip stream, length and hash. After a failure the store must hold
 * nothing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "base/sha256.hpp"
#include "base/test_support/temp_dir.hpp"
#include "platform/files.hpp"
#include "testbed/portal/portal.hpp"
#include "update/download.hpp"
#include "update/http/http.hpp"
#include "update/http/tests/testbed_client.hpp"
#include "update/store/body.hpp"
#include "update/store/store.hpp"
#include "update/store/tests/test_bytes.hpp"

namespace tovik_update {
namespace {

namespace fs = std::filesystem;
using testing_bytes::some_bytes;
using tovik::testbed::Answer;
using tovik::testbed::gzip;
using tovik::testbed::Portal;

class Download : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-download"};

  void SetUp() override {
    dir = temp.path();
    root = dir / "game";
    auto started = Portal::start({});
    // A fatal failure in SetUp keeps the test body from running, so tests may use portal without
    // checking it.
    ASSERT_TRUE(started) << started.error().to_string();
    portal = std::move(*started);
  }
  // One test has already reset the portal by then; resetting an empty pointer does nothing.
  void TearDown() override { portal.reset(); }

  // Throws when the store folder is missing, so a test that may end without one has to check for
  // it first.
  std::vector<std::string> store_names() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root / "store")) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string content_of(const Entry& e) {
    return tovik::platform::read_capped(stored(root, e.sha256), e.size + 1).value();
  }

  fs::path dir;
  fs::path root;
  std::unique_ptr<Portal> portal;
};

// The path is fixed because it is part of the expected error messages; the store file is named by
// the hash alone.
Entry entry_of(std::string_view bytes) {
  return Entry{"bin/tovik-viewer.exe", tovik::Sha256::hex_of(bytes), bytes.size(), std::nullopt};
}

TEST_F(Download, GoodFileReplacesAnyOlderOne) {
  const std::string data = some_bytes(200'000);
  const Entry e = entry_of(data);
  portal->put_store_file(data);
  fs::create_directories(root / "store");
  // The wrong content sits under the right hash name. A download that took the name as proof would
  // keep it, and the single request counted below shows that the file was really fetched.
  ASSERT_TRUE(tovik::platform::write_plain(stored(root, e.sha256), "older"));
  auto r = download(http::testing::testbed_client(portal->address()), root, e, nullptr);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(content_of(e), data);
  EXPECT_EQ(store_names(), std::vector<std::string>{e.sha256});
  ASSERT_EQ(portal->requests().size(), 1u);
  EXPECT_EQ(portal->requests()[0].target, "/files/" + e.sha256);
}

TEST_F(Download, EmptyFile) {
  const Entry e = entry_of("");
  portal->put_store_file("");
  ASSERT_TRUE(download(http::testing::testbed_client(portal->address()), root, e, nullptr));
  // The cap is size + 1, here 1, so even a single stray byte in the store file would be seen.
  EXPECT_EQ(content_of(e), "");
}

TEST_F(Download, ProgressOfAFileOfSeveralMebibytes) {
  // Random bytes barely shrink, so the body is about as long as the file.
  std::string data(5 << 20, '\0');
  std::mt19937_64 rng(5);
  // Each step copies 8 bytes. The size, 5 << 20 or 5,242,880, is a multiple of 8, so the last copy
  // ends exactly at the end of the string.
  for (std::size_t i = 0; i < data.size(); i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(data.data() + i, &v, 8);
  }
  Entry e = entry_of(data);
  const std::string body = gzip(data);
  // The true compressed length. Other tests leave the field empty, apart from the one that sets it
  // too low on purpose.
  e.packed = body.size();
  portal->script("/files/" + e.sha256, Answer{.body = body, .piece = 100'000});
  std::vector<std::uint64_t> calls;
  ASSERT_TRUE(download(http::testing::testbed_client(portal->address()), root, e,
                       [&](std::uint64_t n) { calls.push_back(n); }));
  EXPECT_EQ(content_of(e), data);
  // One call each time another MiB has come in, whatever the read sizes.
  ASSERT_GE(calls.size(), 4u);
  // The body is just over 5 MiB. Each call can come up to one read late, and the delays add up
  // because the next step counts from the last call, so the fifth may fall past the end and four
  // are enough.
  EXPECT_LE(calls.size(), 6u);
  std::uint64_t last = 0;
  for (std::uint64_t n : calls) {
    // Distance is measured from the previous call and not from multiples of the step. A call
    // overshoots by less than one read of 32 KiB, and the counts are compressed bytes, so they
    // stay within the body's length.
    EXPECT_GE(n, last + Counted::step);
    EXPECT_LT(n, last + Counted::step + 32 * 1024);
    EXPECT_LE(n, body.size());
    last = n;
  }
}

TEST_F(Download, BadBodiesFailAndLeaveNothing) {
  const std::string data = some_bytes(300'000, 11);
  const Entry e = entry_of(data);
  std::string changed = data;
  // Changed before compression, so the gzip member is valid in itself and only the SHA-256 of the
  // content gives it away.
  changed[77] ^= 4;
  std::string bad_crc = gzip(data);
  // A gzip member ends with four bytes of CRC-32 and four of length. The seventh byte from the end
  // is the second of the CRC, so the data decodes in full and the checksum then fails.
  bad_crc[bad_crc.size() - 7] ^= 0x20;
  // The messages show which check fires first. Too many bytes are reported as length, before the
  // hash is compared. The 64 MiB of one letter shrink to roughly 65 KB, far less than the 300'000
  // bytes expected, so the decoded size has to stop it.
  struct Case {
    const char* name;
    Answer answer;
    std::string message;
  } cases[] = {
      {"wrong hash", {.body = gzip(changed)}, "bin/tovik-viewer.exe does not match its hash"},
      {"one byte short",
       {.body = gzip(data.substr(0, data.size() - 1))},
       "bin/tovik-viewer.exe arrived short"},
      {"one byte long", {.body = gzip(data + "!")}, "bin/tovik-viewer.exe is longer than its manifest says"},
      {"much longer", {.body = gzip(data + data)}, "bin/tovik-viewer.exe is longer than its manifest says"},
      {"decodes to 64 MiB",
       {.body = gzip(std::string(64 << 20, 'a'))},
       "bin/tovik-viewer.exe is longer than its manifest says"},
      {"bad crc", {.body = bad_crc}, "corrupt gzip stream: incorrect data check"},
      {"not gzip", {.body = data}, "corrupt gzip stream: incorrect header check"},
      // Without a length in the head only the gzip member can tell.
      {"body ends inside the member",
       {.body = gzip(data), .content_length = false, .cut_at = 1000},
       "gzip stream ends early"},
      {"connection reset",
       {.body = gzip(data), .cut_at = 100'000, .reset = true},
       tovik::Error::from_errno(ECONNRESET).to_string()},
      {"not found", {.status = 404}, "portal said 404"},
  };
  // Remembered here and reported after the loop, since skipping inside it would end the test
  // before the remaining cases.
  bool reset_left_out = false;
  for (const Case& c : cases) {
    if (c.answer.reset && !tovik::testbed::clients_see_resets()) {
      reset_left_out = true;
      continue;
    }
    // All cases share one portal and one root. The new answer replaces the last one for the same
    // target, and anything a case left in the store would also fail those after it.
    portal->script("/files/" + e.sha256, c.answer);
    auto r = download(http::testing::testbed_client(portal->address()), root, e, nullptr);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().to_string(), c.message) << c.name;
    EXPECT_TRUE(!fs::exists(root / "store") || store_names().empty()) << c.name;
  }
  if (reset_left_out) GTEST_SKIP() << "under Wine a reset can read as an orderly end; the other cases passed";
}

TEST_F(Download, BytesAfterTheMemberAreNeverRead) {
  const std::string data = some_bytes(50'000, 2);
  const Entry e = entry_of(data);
  // The decoder stops where the gzip member ends, so the extra bytes neither reach the file nor
  // count as an error.
  portal->script("/files/" + e.sha256, Answer{.body = gzip(data) + "trailing junk"});
  ASSERT_TRUE(download(http::testing::testbed_client(portal->address()), root, e, nullptr));
  EXPECT_EQ(content_of(e), data);
}

TEST_F(Download, CompressedBodyIsReadOnlyUpToItsCap) {
  // A stored (level 0) member is a little longer than its data; with `packed`
  // claiming half of that, the member cannot end within the cap.
  const std::string data = some_bytes(400'000, 4);
  Entry e = entry_of(data);
  // The member holds over 400'000 bytes, twice what this claims. The 4 MiB of filler behind it
  // make sure that the portal still has plenty to send when the reading stops.
  e.packed = 200'000;
  portal->script("/files/" + e.sha256,
                 Answer{.body = testing_bytes::gzip(data, 0) + std::string(4 << 20, 'z'), .piece = 65536});
  std::vector<std::uint64_t> calls;
  auto r = download(http::testing::testbed_client(portal->address()), root, e,
                    [&](std::uint64_t n) { calls.push_back(n); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "gzip stream ends early");
  // The single count equals the cap exactly, so not one byte was read beyond it. The stream then
  // looks cut off, which gives the error above.
  EXPECT_EQ(calls, std::vector<std::uint64_t>{compressed_cap(e)});
  // The listing works without an exists check because the download got far enough to create the
  // store folder.
  EXPECT_TRUE(store_names().empty());
}

TEST_F(Download, PausedPortalCreatesNothing) {
  const Entry e = entry_of("x");
  portal->script("/files/" + e.sha256, Answer{.status = 503});
  auto r = download(http::testing::testbed_client(portal->address()), root, e, nullptr);
  ASSERT_FALSE(r);
  // A 503 is told apart from other bad statuses by this payload, so a caller can recognise a pause
  // without reading the text.
  EXPECT_NE(tovik::find_payload<http::Paused>(r.error()), nullptr) << r.error().to_string();
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(Download, UnreachablePortalCreatesNothing) {
  // Taken before the reset, because the address cannot be asked of a portal that is gone.
  const http::Client address = http::testing::testbed_client(portal->address());
  portal.reset();  // closes the listener too, so connecting is refused at once
  auto r = download(address, root, entry_of("x"), nullptr);
  ASSERT_FALSE(r);
  EXPECT_FALSE(fs::exists(root));
}

// Stands outside the fixture because SetUp starts a portal without HTTPS. Root is the temporary
// folder itself here, so the download also has to work in a root that already exists.
TEST(DownloadHttps, GoodFileOverHttps) {
  const tovik::test_support::TempDir temp{"tovik-download"};
  const fs::path root = temp.path();
  auto portal = Portal::start({.https = true}).value();
  const std::string data = some_bytes(3 << 20, 8);
  const Entry e = entry_of(data);
  portal->put_store_file(data);
  std::vector<std::uint64_t> calls;
  auto r = download(http::testing::testbed_client(portal->address()), root, e,
                    [&](std::uint64_t n) { calls.push_back(n); });
  ASSERT_TRUE(r) << r.error().to_string();
  // The cap of 4 MiB lies above the 3 MiB of the file, so all of it is compared.
  EXPECT_EQ(tovik::platform::read_capped(stored(root, e.sha256), 4 << 20).value(), data);
}

}  // namespace
}  // namespace tovik_update
