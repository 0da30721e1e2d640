/*
 * Exercises reads and writes on an open descriptor, both plain and at an offset. Plain calls move
 * the file position and positioned ones must leave it alone, so the tests mix the two and check
 * where the next plain call lands. The content is mostly checked through read_capped, which opens
 * the file anew by its path.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "base/test_support/temp_dir.hpp"
#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/system_error.hpp"

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;

class FileIo : public testing::Test {
 protected:
  // Must stay ahead of dir, which is initialised from it: members are built in the order of their
  // declaration.
  tovik::test_support::TempDir temp{"tovik-file-io"};
  const fs::path dir = temp.path();
};

// Makes one positioned read of at most `count` bytes and cuts the string to what arrived, so a
// read at or past the end gives an empty string.
std::string read_at(int fd, std::uint64_t offset, std::size_t count) {
  std::string out(count, '\0');
  const std::size_t n = read_some_at(fd, offset, std::as_writable_bytes(std::span(out))).value();
  out.resize(n);
  return out;
}

TEST_F(FileIo, ReadsWritesAndSizesAtOffsets) {
  const UniqueFd file = open_file(dir / "f", Open::truncate).value();
  ASSERT_TRUE(write_all(file.get(), "0123456789"));
  ASSERT_TRUE(write_all_at(file.get(), 2, "ab"));
  // Past the end: the gap reads as zeros.
  ASSERT_TRUE(write_all_at(file.get(), 12, "z"));
  // The last write put one byte at offset 12, hence 13 bytes; offsets 10 and 11 are the gap.
  EXPECT_EQ(file_size(file.get()).value(), 13u);
  ASSERT_TRUE(sync(file.get()));
  start_writeback(file.get());
  // The positioned writes left the file position after the plain write.
  ASSERT_TRUE(write_all(file.get(), "X"));
  // The ten digits left the position at 10, so X fills the first byte of the gap and the one at 11
  // stays zero. The length 13 is given because a plain literal would end at that zero.
  EXPECT_EQ(read_capped(dir / "f", 100).value(), std::string("01ab456789X\0z", 13));

  ASSERT_TRUE(resize(file.get(), 4));
  EXPECT_EQ(file_size(file.get()).value(), 4u);
  // Growing again from 4 to 6 must give zeros, not the old digits 4 and 5.
  ASSERT_TRUE(resize(file.get(), 6));
  EXPECT_EQ(read_capped(dir / "f", 100).value(), std::string("01ab\0\0", 6));
}

TEST_F(FileIo, ReadSomeGivesWhatThereIsThenNothingAtTheEnd) {
  ASSERT_TRUE(write_plain(dir / "f", "hello"));
  const UniqueFd file = open_file(dir / "f", Open::read).value();
  EXPECT_EQ(read_at(file.get(), 1, 3), "ell");
  EXPECT_EQ(read_at(file.get(), 3, 100), "lo");
  EXPECT_EQ(read_at(file.get(), 5, 100), "");
  EXPECT_EQ(read_at(file.get(), 1000, 100), "");

  // The positioned reads moved nothing: the plain reads start at 0.
  char buffer[4];
  EXPECT_EQ(read_some(file.get(), std::as_writable_bytes(std::span(buffer))).value(), 4u);
  EXPECT_EQ(std::string_view(buffer, 4), "hell");
  // Five bytes through a buffer of four: the second read gives the one left, and the third gives
  // 0, which means the end and is no error.
  EXPECT_EQ(read_some(file.get(), std::as_writable_bytes(std::span(buffer))).value(), 1u);
  EXPECT_EQ(read_some(file.get(), std::as_writable_bytes(std::span(buffer))).value(), 0u);
  // A file opened for reading refuses a write with the system's error.
  EXPECT_FALSE(write_all_at(file.get(), 0, "x"));
  EXPECT_FALSE(resize(file.get(), 0));
}

TEST_F(FileIo, UpdateOpensOnlyAnExistingFileAndKeepsItsContent) {
  const auto missing = open_file(dir / "missing", Open::update);
  ASSERT_FALSE(missing);
  EXPECT_EQ(failure_of(missing.error()), Failure::not_found);
  EXPECT_FALSE(fs::exists(dir / "missing"));

  ASSERT_TRUE(write_plain(dir / "f", "kept"));
  const UniqueFd file = open_file(dir / "f", Open::update).value();
  EXPECT_EQ(read_at(file.get(), 0, 10), "kept");
  // Writes one byte of four; the other three show that opening for update did not empty the file.
  ASSERT_TRUE(write_all_at(file.get(), 0, "K"));
  EXPECT_EQ(read_capped(dir / "f", 10).value(), "Kept");
}

}  // namespace
}  // namespace tovik::platform
