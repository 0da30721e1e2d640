#include "update/store/gunzip.hpp"

#include <gtest/gtest.h>

#include "update/store/tests/test_bytes.hpp"

namespace tovik_update {
namespace {

using testing_bytes::gzip;
using testing_bytes::MemoryBody;
using testing_bytes::reader_of;
using testing_bytes::some_bytes;

// Everything the reader yields, in reads of `out_step` bytes.
tovik::Result<std::string> drain(Gunzip& g, std::size_t out_step) {
  std::string all;
  std::vector<std::uint8_t> buffer(out_step);
  while (true) {
    const std::size_t n = TRY(g.read(buffer));
    if (n == 0) return all;
    all.append(reinterpret_cast<const char*>(buffer.data()), n);
  }
}

TEST(Gunzip, DecodesWhateverTheReadSizes) {
  const std::string data = some_bytes(300'000) + std::string(2'000'000, '\0');
  const std::string packed = gzip(data);
  for (std::size_t in_step : {std::size_t{1}, std::size_t{7}, std::size_t{32 * 1024}}) {
    for (std::size_t out_step : {std::size_t{1000}, std::size_t{256 * 1024}}) {
      if (in_step == 1 && out_step == 1000) continue;  // slow and adds nothing
      MemoryBody body{packed, in_step};
      Gunzip g(reader_of(body));
      auto r = drain(g, out_step);
      ASSERT_TRUE(r) << r.error().to_string();
      EXPECT_EQ(*r, data) << in_step << " " << out_step;
    }
  }
}

TEST(Gunzip, EmptyMemberIsEmpty) {
  MemoryBody body{gzip("")};
  Gunzip g(reader_of(body));
  EXPECT_EQ(drain(g, 100).value(), "");
}

TEST(Gunzip, NeverReadsPastTheMember) {
  const std::string data = some_bytes(100'000);
  MemoryBody body{gzip(data) + "trailing bytes that are no gzip"};
  body.fail_at = body.bytes.size() - 31;  // reading any trailing byte fails
  body.step = 1000;
  Gunzip g(reader_of(body));
  EXPECT_EQ(drain(g, 4096).value(), data);
  std::vector<std::uint8_t> buffer(10);
  EXPECT_EQ(g.read(buffer).value(), 0u);
}

TEST(Gunzip, DamagedStreamsFail) {
  const std::string data = some_bytes(50'000);
  const std::string good = gzip(data);
  auto with = [&](std::size_t at, char x) {
    std::string s = good;
    s[at] = static_cast<char>(s[at] ^ x);
    return s;
  };
  struct Case {
    const char* name;
    std::string body;
    const char* message;
  } cases[] = {
      {"crc", with(good.size() - 8, 1), "corrupt gzip stream: incorrect data check"},
      {"length", with(good.size() - 4, 1), "corrupt gzip stream: incorrect length check"},
      {"magic", with(0, 1), "corrupt gzip stream: incorrect header check"},
      {"cut in the data", good.substr(0, good.size() / 2), "gzip stream ends early"},
      {"cut in the trailer", good.substr(0, good.size() - 3), "gzip stream ends early"},
      {"empty", "", "gzip stream ends early"},
      {"zlib not gzip", "\x78\x9c\x03\x00\x00\x00\x00\x01", "corrupt gzip stream: incorrect header check"},
  };
  for (const Case& c : cases) {
    MemoryBody body{c.body};
    Gunzip g(reader_of(body));
    auto r = drain(g, 256 * 1024);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().to_string(), c.message) << c.name;
  }
}

TEST(Gunzip, SourceErrorsPassUnchanged) {
  MemoryBody body{gzip(some_bytes(200'000)), 1000, 5000};
  Gunzip g(reader_of(body));
  auto r = drain(g, 4096);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().os_error(), ECONNRESET);
}

}  // namespace
}  // namespace tovik_update
