/*
 * Exercises the wrapper that counts bytes on their way from a source reader to its caller, limits
 * them to a cap and reports the running total through a callback. Each test records the callback's
 * arguments in a vector and compares the whole sequence, so an extra or missing report fails as
 * surely as a wrong number. The memory body's own counters show what was really asked of the
 * source.
 */
#include "update/store/counted.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "update/store/tests/test_bytes.hpp"

namespace tovik_update {
namespace {

using testing_bytes::MemoryBody;
using testing_bytes::reader_of;

constexpr std::uint64_t MiB = 1 << 20;

TEST(Counted, ReportsEveryMebibyteAndEveryEmptyRead) {
  MemoryBody body{std::string(3 * MiB + 5000, 'x')};
  std::vector<std::uint64_t> calls;
  Counted counted{reader_of(body), UINT64_MAX, [&](std::uint64_t n) { calls.push_back(n); }};
  std::vector<std::uint8_t> buffer(32 * 1024);
  std::uint64_t total = 0;
  while (std::size_t n = counted.read(buffer).value()) total += n;
  ASSERT_TRUE(counted.read(buffer));
  EXPECT_EQ(total, 3 * MiB + 5000);
  EXPECT_EQ(calls, (std::vector<std::uint64_t>{MiB, 2 * MiB, 3 * MiB, total, total}));
}

TEST(Counted, OddReadSizesReportOnceTheStepIsReached) {
  // The step is measured from the last reported count, not from multiples of 1 MiB. After
  // 1,200,000 the next report is due at 2,248,576, so passing 2,097,152 stays silent.
  MemoryBody body{std::string(2 * MiB + 10, 'x'), 300'000};
  std::vector<std::uint64_t> calls;
  Counted counted{reader_of(body), UINT64_MAX, [&](std::uint64_t n) { calls.push_back(n); }};
  std::vector<std::uint8_t> buffer(1 << 20);
  while (counted.read(buffer).value() != 0) {
  }
  // 300,000 a read: 1,200,000 is the first count at least 1 MiB on, then
  // 2,400,000 would be, but the body ends at 2 MiB + 10 first.
  EXPECT_EQ(calls, (std::vector<std::uint64_t>{1'200'000, 2 * MiB + 10}));
}

TEST(Counted, StopsAtTheCapWithoutReadingFurther) {
  MemoryBody body{std::string(10'000, 'x'), 4096};
  std::vector<std::uint64_t> calls;
  Counted counted{reader_of(body), 5000, [&](std::uint64_t n) { calls.push_back(n); }};
  std::vector<std::uint8_t> buffer(4096);
  EXPECT_EQ(counted.read(buffer).value(), 4096u);
  // Only 5,000 - 4,096 = 904 bytes are left under the cap, although buffer and source could both
  // give more.
  EXPECT_EQ(counted.read(buffer).value(), 904u);
  const std::size_t reads = body.reads;
  EXPECT_EQ(counted.read(buffer).value(), 0u);
  // Once the cap is reached, the wrapper answers zero without calling the source.
  EXPECT_EQ(body.reads, reads);
  EXPECT_EQ(body.pos, 5000u);
  EXPECT_EQ(calls, (std::vector<std::uint64_t>{5000}));
}

TEST(Counted, ReadErrorChangesNothingAndReportsNothing) {
  // The source gives 64 bytes a read and fails at offset 64, so the first read succeeds and the
  // second fails.
  MemoryBody body{std::string(100, 'x'), 64, 64};
  std::vector<std::uint64_t> calls;
  Counted counted{reader_of(body), UINT64_MAX, [&](std::uint64_t n) { calls.push_back(n); }};
  std::vector<std::uint8_t> buffer(64);
  EXPECT_EQ(counted.read(buffer).value(), 64u);
  auto r = counted.read(buffer);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().os_error(), ECONNRESET);
  EXPECT_EQ(counted.count, 64u);
  // A failed read is not an end of input, so the 64 bytes already counted are not reported.
  EXPECT_EQ(counted.reported, 0u);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace tovik_update
