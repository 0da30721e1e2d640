/*
 * Pins down the cap of read_capped and the form of its errors. A file as long as the cap is read
 * whole, one byte more fails or is cut as Longer says, and a system error keeps its code beneath
 * words that name the path.
 */
#include "platform/fd.hpp"
#include "base/test_support/temp_dir.hpp"
#include "platform/files.hpp"
#include "platform/system_error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;

class ReadCapped : public testing::Test {
 protected:
  test_support::TempDir temp{"tovik-fd"};
};

TEST_F(ReadCapped, WholeFileUpToItsCapAndNotAByteMore) {
  const fs::path file = temp.path() / "f";
  ASSERT_TRUE(write_plain(file, std::string(100'000, 'x')));
  EXPECT_EQ(read_capped(file, 100'000).value().size(), 100'000u);
  EXPECT_EQ(read_capped(file, 200'000).value().size(), 100'000u);

  // The file is one byte longer than this cap, the smallest excess there can be.
  auto over = read_capped(file, 99'999);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().to_string(), file.string() + " is over 99999 bytes");
  EXPECT_EQ(failure_of(over.error()), Failure::too_long);

  EXPECT_EQ(read_capped(file, 10, Longer::cut).value(), std::string(10, 'x'));
  EXPECT_EQ(read_capped(file, 0, Longer::cut).value(), "");
}

TEST_F(ReadCapped, SystemErrorsNameThePathAndKeepTheirNumber) {
  const fs::path missing = temp.path() / "missing";
  auto r = read_capped(missing, 10);
  ASSERT_FALSE(r);
  // The error returned wraps the system's own in words with the path, so the code is looked up
  // with find_kind.
  const Error* io = find_kind(r.error(), Kind::system_io);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(failure_of(*io), Failure::not_found);
  EXPECT_EQ(r.error().to_string(),
            "cannot read " + missing.string() + ": " + system_error(io->os_error()).to_string());

  // No particular Failure is asked for, as systems refuse to read a folder with different codes.
  auto folder = read_capped(temp.path(), 10);
  ASSERT_FALSE(folder);
  EXPECT_NE(find_kind(folder.error(), Kind::system_io), nullptr) << folder.error().to_string();
}

}  // namespace
}  // namespace tovik::platform
