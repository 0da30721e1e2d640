/*
 * Pins down how a key record is written, read back, capped on disk and trimmed. The tests compare
 * whole Record values, so a reading that fails must equal a default Record and not merely lack a
 * field. Parsing is exercised on strings first, then through read_record on a file inside a
 * temporary folder, where size and absence matter as well. The last test works on a plain list of
 * nonces through settle, with no file or JSON involved.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "base/test_support/temp_dir.hpp"
#include "json/write.hpp"
#include "launcher/keys/keys.hpp"
#include "platform/files.hpp"
#include "testbed/signing/signing.hpp"

namespace tovik_launcher::keys {
namespace {

namespace fs = std::filesystem;
using tovik::testbed::signing::key_nonce;

// Two distinct nonces, so that a mix-up between the pending nonce and the settled ones shows as a
// mismatch.
const std::string nonce_a = key_nonce(0xa);
const std::string nonce_b = key_nonce(0xb);

// serialize takes its destination as an argument, so each call hands it a fresh string and the
// result holds this one record's text.
std::string text_of(const Record& record) {
  std::string out;
  serialize(out, record);
  return out;
}

// The statement holds quotes and a line end and the assertion holds quotes, so the exact
// comparison covers escaping as well as member order. Parsing the text again must give the same
// record, which proves the escapes are undone on the way back.
TEST(KeyRecord, WritesCompactJsonInItsOrderWithEscapedBodies) {
  const Record record{.pending = Pending{.nonce = nonce_a,
                                         .announcer = "alpha",
                                         .first_seen = 1700000000,
                                         .statement = "{\"kind\":\"key\"}\n",
                                         .assertion = "{\"signer\":\"alpha\"}"},
                      .settled = {nonce_b}};
  // In these raw format strings {{ and }} stand for single braces, and \" and \n stay as two
  // characters each, which is just how the escaped text must look in the JSON.
  EXPECT_EQ(text_of(record),
            fmt::format(R"({{"pending":{{"nonce":"{}","announcer":"alpha","first_seen":1700000000,)"
                        R"("statement":"{{\"kind\":\"key\"}}\n","assertion":"{{\"signer\":\"alpha\"}}"}},)"
                        R"("settled":["{}"]}})",
                        nonce_a, nonce_b));
  // An empty record still writes both members, null and an empty list, rather than leaving them
  // out.
  EXPECT_EQ(text_of(Record{}), R"({"pending":null,"settled":[]})");
  EXPECT_EQ(parse_record(text_of(record)), record);
}

TEST(KeyRecord, ReadsLenientlyAndCountsAnyFaultAsEmpty) {
  const Pending pending{
      .nonce = nonce_a, .announcer = "alpha", .first_seen = 7, .statement = "s", .assertion = "a"};
  // The finished object is passed to the outer format calls as an argument. fmt does not scan
  // arguments for placeholders, so its single braces need no doubling there.
  const std::string pending_object = fmt::format(
      R"({{"nonce":"{}","announcer":"alpha","first_seen":7,"statement":"s","assertion":"a"}})", nonce_a);
  const Record full{.pending = pending, .settled = {nonce_b}};
  const Record settled_only{.pending = std::nullopt, .settled = {nonce_b}};
  // One input with the record it must parse to; the name appears only in the failure message.
  struct Case {
    std::string name;
    std::string text;
    Record expected;
  };
  // The first six inputs are accepted: objects or positional arrays, with unknown members, a null
  // pending or a missing member. The others must come back as a default Record, even where the
  // settled list itself is well formed.
  const std::vector<Case> cases = {
      {"object form", fmt::format(R"({{"pending":{},"settled":["{}"]}})", pending_object, nonce_b), full},
      {"array form of both", fmt::format(R"([["{}","alpha",7,"s","a"],["{}"]])", nonce_a, nonce_b), full},
      {"unknown keys ignored",
       fmt::format(R"({{"x":[1,{{}}],"pending":{},"settled":["{}"],"y":null}})",
                   fmt::format(R"({{"extra":true,"nonce":"{}","announcer":"alpha","first_seen":7,)"
                               R"("statement":"s","assertion":"a"}})",
                               nonce_a),
                   nonce_b),
       full},
      {"pending missing", fmt::format(R"({{"settled":["{}"]}})", nonce_b), settled_only},
      {"pending null", fmt::format(R"({{"pending":null,"settled":["{}"]}})", nonce_b), settled_only},
      {"settled missing", fmt::format(R"({{"pending":{}}})", pending_object),
       Record{.pending = pending, .settled = {}}},
      // Every fault below loses the settled list with the rest.
      {"pending lacks assertion",
       fmt::format(
           R"({{"pending":{{"nonce":"{}","announcer":"alpha","first_seen":7,"statement":"s"}},"settled":["{}"]}})",
           nonce_a, nonce_b),
       Record{}},
      {"key twice at the top", fmt::format(R"({{"settled":[],"settled":["{}"]}})", nonce_b), Record{}},
      {"key twice in an ignored member", fmt::format(R"({{"x":{{"a":1,"a":2}},"settled":["{}"]}})", nonce_b),
       Record{}},
      {"key twice in pending",
       fmt::format(R"({{"pending":{{"nonce":"{}","nonce":"{}","announcer":"alpha","first_seen":7,)"
                   R"("statement":"s","assertion":"a"}},"settled":["{}"]}})",
                   nonce_a, nonce_a, nonce_b),
       Record{}},
      {"negative first_seen",
       fmt::format(R"({{"pending":{},"settled":[]}})",
                   fmt::format(R"({{"nonce":"{}","announcer":"alpha","first_seen":-1,)"
                               R"("statement":"s","assertion":"a"}})",
                               nonce_a)),
       Record{}},
      {"fractional first_seen",
       fmt::format(R"({{"pending":{},"settled":[]}})",
                   fmt::format(R"({{"nonce":"{}","announcer":"alpha","first_seen":7.5,)"
                               R"("statement":"s","assertion":"a"}})",
                               nonce_a)),
       Record{}},
      {"settled not texts", R"({"settled":[1]})", Record{}},
      {"not JSON", fmt::format(R"({{"settled":["{}"])", nonce_b), Record{}},
      {"no object", "7", Record{}},
      {"empty", "", Record{}},
  };
  // EXPECT_EQ does not stop the loop, so one run reports every failing case by name.
  for (const Case& c : cases) {
    EXPECT_EQ(parse_record(c.text), c.expected) << c.name;
  }
}

// The cap sits exactly at the record's limit: a file padded to the limit is
// read, one byte more and the whole record is gone.
TEST(KeyRecord, FileAtTheCapIsReadOneByteMoreIsEmpty) {
  const tovik::test_support::TempDir dir("keys");
  const fs::path path = record_path(dir.path());
  fs::create_directories(path.parent_path());
  // The padding sits in a member the parser ignores, so the file can grow to an exact size without
  // changing the record it holds.
  const std::string head = fmt::format(R"({{"pending":null,"settled":["{}"],"pad":")", nonce_b);
  const std::string tail = "\"}";
  // The fill is whatever head and tail leave of the limit: with a limit of 100, a head of 60 and a
  // tail of 2 it would be 38 spaces. The subtraction is unsigned, so the limit must be at least as
  // large as head and tail together.
  const std::string at_cap = head + std::string(max_record_bytes - head.size() - tail.size(), ' ') + tail;
  ASSERT_EQ(at_cap.size(), max_record_bytes);
  ASSERT_TRUE(tovik::platform::write_plain(path, at_cap));
  EXPECT_EQ(read_record(path).settled, std::vector<std::string>{nonce_b});

  // Still valid JSON with the same settled nonce, so only its length can explain the empty result.
  const std::string over = head + std::string(max_record_bytes + 1 - head.size() - tail.size(), ' ') + tail;
  ASSERT_TRUE(tovik::platform::write_plain(path, over));
  EXPECT_EQ(read_record(path), Record{});
}

TEST(KeyRecord, MissingOrUnreadableFileIsEmpty) {
  const tovik::test_support::TempDir dir("keys");
  const fs::path path = record_path(dir.path());
  EXPECT_EQ(read_record(path), Record{});
  // The first read found nothing at this path; this makes the path itself a folder, so the second
  // read meets something that exists but holds no record text.
  fs::create_directories(path);  // a folder where the file should be
  EXPECT_EQ(read_record(path), Record{});
}

// The list runs from oldest at the front to newest at the back, and trimming takes from the front.
TEST(Settle, KeepsTheNewestAndNeverMovesAKnownNonce) {
  std::vector<std::string> settled;
  // Fills the list exactly to its limit with nonces 1 to max_settled, so nothing has been dropped
  // yet.
  for (std::uint64_t n = 1; n <= max_settled; ++n) settle(settled, key_nonce(n));
  ASSERT_EQ(settled.size(), max_settled);

  settle(settled, key_nonce(1));  // known: neither added again nor moved to the end
  EXPECT_EQ(settled.size(), max_settled);
  EXPECT_EQ(settled.front(), key_nonce(1));
  EXPECT_EQ(settled.back(), key_nonce(max_settled));

  // One nonce beyond the limit pushes out exactly the oldest, so 1 goes and 2 becomes the front.
  settle(settled, key_nonce(max_settled + 1));
  ASSERT_EQ(settled.size(), max_settled);
  EXPECT_EQ(settled.front(), key_nonce(2));
  EXPECT_EQ(settled.back(), key_nonce(max_settled + 1));

  // A longer list read from a file is cut back to the newest on the next settle.
  std::vector<std::string> long_list;
  // Six entries must go here: max_settled + 5 are in the list and settle adds one more, so 1 to 6
  // are dropped and 7 is the front. This needs 100 to be absent from the list beforehand, so
  // max_settled has to stay below 95.
  for (std::uint64_t n = 1; n <= max_settled + 5; ++n) long_list.push_back(key_nonce(n));
  settle(long_list, key_nonce(100));
  ASSERT_EQ(long_list.size(), max_settled);
  EXPECT_EQ(long_list.front(), key_nonce(7));
  EXPECT_EQ(long_list.back(), key_nonce(100));
}

}  // namespace
}  // namespace tovik_launcher::keys
