/*
 * Runs the streaming gzip decoder over good, damaged and cut bodies with each inflater the build
 * offers, and demands the same bytes or the same error text from all of them. Bodies come from
 * memory in chunks of a chosen size and are drained in chunks of another, so that state has to
 * survive any split of input and output. Most tests reduce a run to one string, which makes
 * decoders and read sizes directly comparable. Test members come from zlib, partly with the
 * optional header fields switched on.
 */
#include "update/store/gunzip.hpp"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "update/store/tests/test_bytes.hpp"

namespace tovik_update {
namespace {

using testing_bytes::gzip;
using testing_bytes::MemoryBody;
using testing_bytes::reader_of;
using testing_bytes::some_bytes;

// Every decoder this build has; zlib always.
std::vector<Inflater> inflaters() {
  std::vector<Inflater> out;
  for (Inflater i : {Inflater::zlib, Inflater::isal}) {
    if (Gunzip::available(i)) out.push_back(i);
  }
  return out;
}

const char* name_of(Inflater i) { return i == Inflater::zlib ? "zlib" : "isal"; }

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

// The whole body decoded by `inflater`: the bytes, or the error's text.
std::string decode(Inflater inflater, const std::string& body, std::size_t in_step, std::size_t out_step) {
  MemoryBody memory{body, in_step};
  Gunzip g(reader_of(memory), inflater);
  auto r = drain(g, out_step);
  return r ? "ok:" + *r : "error:" + r.error().to_string();
}

// A member with the optional header fields that zlib can write.
std::string gzip_with_header(std::string_view data, bool extra, bool name, bool comment, bool hcrc) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip wrapper instead of its own.
  if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  // zlib keeps only pointers to these fields and reads them while deflating, so they must outlive
  // the header setup. They are not const because gz_header takes plain pointers.
  static char extra_bytes[] = "XYabc";
  static char name_bytes[] = "file.bin";
  static char comment_bytes[] = "a comment";
  gz_header h{};
  h.extra = extra ? reinterpret_cast<Bytef*>(extra_bytes) : nullptr;
  // The extra field is counted, so its five bytes leave out the terminating zero. Name and comment
  // are written up to and including theirs.
  h.extra_len = extra ? 5 : 0;
  h.name = name ? reinterpret_cast<Bytef*>(name_bytes) : nullptr;
  h.comment = comment ? reinterpret_cast<Bytef*>(comment_bytes) : nullptr;
  h.hcrc = hcrc ? 1 : 0;
  // The header has to be set after deflateInit2 and before the first deflate call, which writes it
  // out.
  if (deflateSetHeader(&z, &h) != Z_OK) std::abort();
  std::string out(deflateBound(&z, data.size()) + 128, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // Everything is compressed in one call, so the output buffer must hold the whole member; any
  // result but Z_STREAM_END means it did not.
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(Gunzip, DecodesWhateverTheReadSizes) {
  // The long run of zeros packs very tightly, so a little input yields far more output than one
  // buffer holds. The decoder has to carry the rest over to later reads.
  const std::string data = some_bytes(300'000) + std::string(2'000'000, '\0');
  const std::string packed = gzip(data);
  for (Inflater inflater : inflaters()) {
    for (std::size_t in_step : {std::size_t{1}, std::size_t{7}, std::size_t{32 * 1024}}) {
      for (std::size_t out_step : {std::size_t{1000}, std::size_t{256 * 1024}}) {
        if (in_step == 1 && out_step == 1000) continue;  // slow and adds nothing
        EXPECT_EQ(decode(inflater, packed, in_step, out_step), "ok:" + data)
            << name_of(inflater) << " " << in_step << " " << out_step;
      }
    }
  }
}

TEST(Gunzip, NeverReadsPastTheMember) {
  const std::string data = some_bytes(100'000);
  for (Inflater inflater : inflaters()) {
    // Reads of 1 byte end exactly at the member; larger ones hand the
    // decoder trailing bytes that it must leave alone.
    for (std::size_t step : {std::size_t{1}, std::size_t{1000}}) {
      MemoryBody body{gzip(data) + "trailing bytes that are no gzip"};
      // The appended text is 31 bytes long, which puts the failure point exactly at the member's
      // end. Changing the text means changing this number.
      body.fail_at = body.bytes.size() - 31;  // reading any trailing byte fails
      body.step = step;
      Gunzip g(reader_of(body), inflater);
      auto r = drain(g, 4096);
      ASSERT_TRUE(r) << name_of(inflater) << " " << r.error().to_string();
      EXPECT_EQ(*r, data);
      std::vector<std::uint8_t> buffer(10);
      // The end is lasting: another read gives zero again and does not go back to the source.
      EXPECT_EQ(g.read(buffer).value(), 0u);
    }
  }
}

// The corpus that both decoders must agree on, byte for byte and error for
// error, whatever the read sizes.
TEST(Gunzip, DecodersAgreeOnTheCorpus) {
  const std::string data = some_bytes(50'000);
  const std::string good = gzip(data);
  // Flips bits in a copy, so every case starts from the same intact member. In the trailer, size -
  // 8 is the first CRC byte and size - 4 the first length byte; in the header, offset 0 is the
  // magic, 2 the method and 3 the flags.
  auto with = [](std::string s, std::size_t at, char x) {
    s[at] = static_cast<char>(s[at] ^ x);
    return s;
  };
  // With all fields present, the header CRC starts at 10 fixed bytes + 2 for the extra length + 5
  // extra + 9 for the name + 10 for the comment = 36. The last two include their terminating
  // zeros. The offset in the table must follow if the field texts change.
  const std::string hcrc = gzip_with_header(data, true, true, true, true);
  struct Case {
    const char* name;
    std::string body;
    std::string expected;  // "ok:" + bytes or "error:" + text
  } cases[] = {
      {"plain", good, "ok:" + data},
      {"empty member", gzip(""), "ok:"},
      {"stored blocks", gzip(data, 0), "ok:" + data},
      {"all header fields", hcrc, "ok:" + data},
      {"name only", gzip_with_header(data, false, true, false, false), "ok:" + data},
      {"extra only", gzip_with_header(data, true, false, false, false), "ok:" + data},
      {"crc", with(good, good.size() - 8, 1), "error:corrupt gzip stream: incorrect data check"},
      {"length", with(good, good.size() - 4, 1), "error:corrupt gzip stream: incorrect length check"},
      {"magic", with(good, 0, 1), "error:corrupt gzip stream: incorrect header check"},
      {"method", with(good, 2, 1), "error:corrupt gzip stream: unknown compression method"},
      {"reserved flag", with(good, 3, 0x20), "error:corrupt gzip stream: unknown header flags set"},
      {"header crc", with(hcrc, 10 + 2 + 5 + 9 + 10, 1), "error:corrupt gzip stream: header crc mismatch"},
      {"reserved block type", with(good, 10, 0x06), "error:corrupt gzip stream: invalid compressed data"},
      {"cut in the header", good.substr(0, 5), "error:gzip stream ends early"},
      {"cut in the data", good.substr(0, good.size() / 2), "error:gzip stream ends early"},
      {"cut in the trailer", good.substr(0, good.size() - 3), "error:gzip stream ends early"},
      {"empty", "", "error:gzip stream ends early"},
      {"zlib not gzip", "\x78\x9c\x03\x00\x00\x00\x00\x01",
       "error:corrupt gzip stream: incorrect header check"},
  };
  for (const Case& c : cases) {
    for (Inflater inflater : inflaters()) {
      // One-byte input puts a split at every position of header, data and trailer; the largest
      // step exceeds many of the bodies and hands those over whole.
      for (std::size_t in_step : {std::size_t{1}, std::size_t{13}, std::size_t{32 * 1024}}) {
        for (std::size_t out_step : {std::size_t{100}, std::size_t{256 * 1024}}) {
          EXPECT_EQ(decode(inflater, c.body, in_step, out_step), c.expected)
              << c.name << " " << name_of(inflater) << " " << in_step << " " << out_step;
        }
      }
    }
  }
}

// Found by fuzzing: after this stream's error ISA-L claimed more input
// than it had been given, and trusting that count read outside the buffer.
TEST(Gunzip, DamagedDataFailsTheSameWithEitherDecoder) {
  // The length is passed explicitly because the data contains zero bytes. Taken as a C string it
  // would stop after three bytes and test a cut header instead.
  const std::string body(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x04\x9b\x9b\x9b\x9b\x9b\x9b\x69\x9b\x9b\x9b\x9b\x9b\x9b\x9b\x9b\x9b"
      "\x65\x64\x64\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa"
      "\xfc\x01\xf4\x00\x0b\xfe\x0d\x14\x04\x0b\x12\x00\x00\x2a\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x27\xb4",
      97);
  for (Inflater inflater : inflaters()) {
    for (std::size_t in_step : {std::size_t{1}, std::size_t{33}, std::size_t{32 * 1024}}) {
      EXPECT_EQ(decode(inflater, body, in_step, 64 * 1024),
                "error:corrupt gzip stream: invalid compressed data")
          << name_of(inflater) << " " << in_step;
    }
  }
}

TEST(Gunzip, SourceErrorsPassUnchanged) {
  for (Inflater inflater : inflaters()) {
    // The source fails at byte 5,000, long before the member ends. The caller must see that error,
    // not a report of a stream that ends early, or a network fault would look like a bad file.
    MemoryBody body{gzip(some_bytes(200'000)), 1000, 5000};
    Gunzip g(reader_of(body), inflater);
    auto r = drain(g, 4096);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().os_error(), ECONNRESET) << name_of(inflater);
  }
}

TEST(Gunzip, ThisBuildUsesItsFastestDecoder) {
  EXPECT_TRUE(Gunzip::available(Inflater::zlib));
  // The preferred decoder must be one that this build can actually run.
  EXPECT_TRUE(Gunzip::available(Gunzip::best()));
#if defined(TOVIK_HAVE_ISAL)
  EXPECT_EQ(Gunzip::best(), Inflater::isal);
#endif
}

}  // namespace
}  // namespace tovik_update
