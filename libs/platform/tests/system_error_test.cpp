/*
 * Checks how a system code becomes the text of an error: words on one line, then the number. The
 * codes come from a real failed open, from std::errc or from numbers with no known meaning, so the
 * expectations hold on systems that number their errors differently. The words themselves are
 * compared only where shown_words is handed them directly.
 */
#include "platform/system_error.hpp"
#include "base/test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <climits>
#include <string>

#include "platform/files.hpp"
#include "platform/system_error_system.hpp"

namespace tovik::platform {
namespace {

// "{words} (os error {code})": the words on one line, whatever the system
// gave, and never empty.
void expect_one_line_then_code(const Error& error, int code) {
  const std::string text = error.to_string();
  const std::string tail = fmt::format(" (os error {})", code);
  // Must stop here on failure: the subtraction below would wrap around for a text shorter than the
  // tail.
  ASSERT_TRUE(text.ends_with(tail)) << text;
  const std::string words = text.substr(0, text.size() - tail.size());
  EXPECT_FALSE(words.empty()) << text;
  EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_FALSE(words.ends_with(' ')) << text;
  EXPECT_EQ(error.kind(), Kind::system_io);
  EXPECT_EQ(error.os_error(), code);
}

TEST(SystemError, TheSystemsWordsOnOneLineThenTheCode) {
  tovik::test_support::TempDir temp{"tovik-system-error"};
  const auto missing = open_file(temp.path() / "missing", Open::read);
  ASSERT_FALSE(missing);
  const int code = missing.error().os_error();
  EXPECT_EQ(failure_of(code), Failure::not_found);
  expect_one_line_then_code(missing.error(), code);
  expect_one_line_then_code(system_error(code), code);
  // The error of a real call reads the same as one made from its code alone.
  EXPECT_EQ(system_error(code).to_string(), missing.error().to_string());
}

TEST(SystemError, ACodeWithoutWordsStillSaysItsNumber) {
  for (const int code : {0x2FFFFFFF, INT_MAX}) expect_one_line_then_code(system_error(code), code);
}

// A system may have no words for a code it gives (Wine has none for a
// connection that timed out): the player still reads what went wrong.
TEST(SystemError, WithoutTheSystemsWordsItsOwnSayWhatTheCodeMeans) {
  const int timed_out = system_error(std::make_error_code(std::errc::timed_out)).os_error();
  const int missing = system_error(std::make_error_code(std::errc::no_such_file_or_directory)).os_error();
  ASSERT_EQ(failure_of(timed_out), Failure::timed_out);
  ASSERT_EQ(failure_of(missing), Failure::not_found);
  struct Case {
    int code;
    std::string words;
    std::string shown;
  };
  // Words of nothing but blanks count as none. The system's own words win where there are any,
  // even for a known code, and lose their line end; a code with neither gives "Unknown error".
  const Case cases[] = {
      {timed_out, "", "No answer came in time"},
      {timed_out, " \r\n", "No answer came in time"},
      {missing, "", "No such file or folder"},
      {0x2FFFFFFF, "", "Unknown error"},
      {timed_out, "The peer did not answer.\r\n", "The peer did not answer."},
      {0x2FFFFFFF, "Something\r\n", "Something"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(system::shown_words(c.code, c.words), c.shown) << c.code << " " << c.words;
}

}  // namespace
}  // namespace tovik::platform
