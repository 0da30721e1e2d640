/*
 * Checks how Windows error codes become an Error, with its kind, code and text, and how failure_of
 * sorts them into the few failures that callers tell apart. Codes enter as plain numbers, as
 * std::error_code in either standard category, or from the thread's last error, and the same
 * meaning must come out. The other tests look at the wording: the system's messages may hold
 * numbered places such as %1, which are filled with a program's path or taken out without leaving
 * a trace.
 */
#include "platform/system_error.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/utf16.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace tovik::platform {
namespace {

TEST(SystemError, CodesMeanWhatTheCallersAskFor) {
  struct Case {
    int code;
    Failure failure;
  };
  // Not every code that sounds close is grouped: ERROR_FILE_TOO_LARGE counts as too_long, while
  // ERROR_FILENAME_EXCED_RANGE and ERROR_BUSY stay other. Code 0, which is success, is other too.
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, Failure::not_found},
      {ERROR_PATH_NOT_FOUND, Failure::not_found},
      {ERROR_FILE_EXISTS, Failure::exists},
      {ERROR_ALREADY_EXISTS, Failure::exists},
      {ERROR_ACCESS_DENIED, Failure::access_denied},
      {ERROR_SHARING_VIOLATION, Failure::in_use},
      {ERROR_LOCK_VIOLATION, Failure::in_use},
      {ERROR_DISK_FULL, Failure::disk_full},
      {ERROR_HANDLE_DISK_FULL, Failure::disk_full},
      {ERROR_NOT_ENOUGH_QUOTA, Failure::disk_full},
      {1295, Failure::disk_full},  // ERROR_DISK_QUOTA_EXCEEDED
      {WSAEWOULDBLOCK, Failure::would_block},
      {WSAEINTR, Failure::interrupted},
      {ERROR_DIR_NOT_EMPTY, Failure::not_empty},
      {ERROR_FILE_TOO_LARGE, Failure::too_long},
      {WSAETIMEDOUT, Failure::timed_out},
      {ERROR_FILENAME_EXCED_RANGE, Failure::other},
      {0, Failure::other},
      {ERROR_INVALID_PARAMETER, Failure::other},
      {ERROR_BUSY, Failure::other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_of(c.code), c.failure) << c.code;
    // The same code wrapped in an Error must give the same answer as the bare number.
    EXPECT_EQ(failure_of(system_error(c.code)), c.failure) << c.code;
  }
  // An Error made from words alone has no system code to sort by.
  EXPECT_EQ(failure_of(Error("no code")), Failure::other);
}

TEST(SystemError, TheCxxLibrarysCodesInEitherCategory) {
  struct Case {
    std::error_code code;
    Failure failure;
  };
  // The make_error_code cases carry errno values, not Windows codes, so the number alone is not
  // enough. permission_denied is 13, which as a Windows code would be ERROR_INVALID_DATA.
  const Case cases[] = {
      {std::error_code(ERROR_SHARING_VIOLATION, std::system_category()), Failure::in_use},
      {std::error_code(ERROR_PATH_NOT_FOUND, std::system_category()), Failure::not_found},
      {std::make_error_code(std::errc::no_such_file_or_directory), Failure::not_found},
      {std::make_error_code(std::errc::permission_denied), Failure::access_denied},
      {std::make_error_code(std::errc::no_space_on_device), Failure::disk_full},
      {std::make_error_code(std::errc::timed_out), Failure::timed_out},
      {std::make_error_code(std::errc::io_error), Failure::other},
  };
  for (const Case& c : cases) {
    const Error error = system_error(c.code);
    EXPECT_EQ(failure_of(error), c.failure) << c.code.message();
    EXPECT_EQ(error.kind(), Kind::system_io);
  }
  // The system's words for what std::filesystem itself reports.
  std::error_code missing;
  (void)std::filesystem::file_size("C:\\no-such-folder\\no-such-file", missing);
  EXPECT_EQ(failure_of(system_error(missing)), Failure::not_found) << missing.message();
}

// Some of the system's messages hold places for names it was not given
// ("%1 is not a valid Win32 application."): they read as plain words.
TEST(SystemError, WordsWithoutThePlacesForNames) {
  for (const int code : {ERROR_BAD_EXE_FORMAT, ERROR_CHILD_NOT_COMPLETE, ERROR_INVALID_EXE_SIGNATURE,
                         ERROR_EXE_MACHINE_TYPE_MISMATCH, ERROR_WRONG_DISK, ERROR_MR_MID_NOT_FOUND}) {
    const std::string text = system_error(code).to_string();
    // Cuts off the code at the end, so that the checks below see only the system's words.
    const std::string words = text.substr(0, text.find(" (os error "));
    ASSERT_FALSE(words.empty()) << code;
    for (std::size_t at = words.find('%'); at != std::string::npos; at = words.find('%', at + 1)) {
      // Only a percent sign followed by a digit is a place for a name, so "100% done" would pass
      // and "%1" would not. The size check comes first to keep the index in range.
      EXPECT_FALSE(at + 1 < words.size() && words[at + 1] >= '0' && words[at + 1] <= '9') << text;
    }
    // These are the marks a removed place would leave. Dropping %1 from "%1 is not a valid Win32
    // application." leaves a space and a small letter in front, and elsewhere a double space or a
    // space before the full stop.
    EXPECT_EQ(words.find("  "), std::string::npos) << text;
    EXPECT_EQ(words.find(" ."), std::string::npos) << text;
    EXPECT_NE(words.front(), ' ') << text;
    EXPECT_FALSE(words.front() >= 'a' && words.front() <= 'z') << text;
  }
}

// A name given for the system's place for one fills it, whatever the path
// holds; words with no such place, or with places one name cannot fill,
// read as without a name.
TEST(SystemError, WordsNamingWhatFailed) {
  // The percent sign before the backslash would be damaged if the path were itself read as a
  // message pattern, and the ö shows that the name arrives as UTF-8.
  const std::filesystem::path program = LR"(C:\Games\Tövik 100%\tovik-viewer.exe)";
  const std::string shown = win32::to_utf8(program.native());
  struct Case {
    int code;
    bool named;
  };
  const Case cases[] = {
      {ERROR_BAD_EXE_FORMAT, true},
      {ERROR_FILE_NOT_FOUND, false},
      {ERROR_ACCESS_DENIED, false},
      {ERROR_MR_MID_NOT_FOUND, false},  // two places, a number's among them
  };
  for (const Case& c : cases) {
    const Error error = win32::system_error_naming(c.code, program);
    const std::string text = error.to_string();
    EXPECT_EQ(error.os_error(), c.code);
    EXPECT_EQ(error.kind(), Kind::system_io);
    EXPECT_TRUE(text.ends_with(" (os error " + std::to_string(c.code) + ")")) << text;
    if (c.named) {
      EXPECT_NE(text.find(shown), std::string::npos) << text;
      EXPECT_EQ(text.find("%1"), std::string::npos) << text;
    } else {
      // With no place to fill, the text must match the unnamed one exactly, so the path is not
      // added anywhere.
      EXPECT_EQ(text, system_error(c.code).to_string());
    }
  }
  // A long path's prefix is no part of the name the player knows.
  const std::string long_name =
      win32::system_error_naming(ERROR_BAD_EXE_FORMAT, LR"(\\?\C:\x.exe)").to_string();
  EXPECT_NE(long_name.find(R"(C:\x.exe)"), std::string::npos) << long_name;
  EXPECT_EQ(long_name.find(R"(\\?\)"), std::string::npos) << long_name;
}

TEST(LastError, TheCodeOfTheLastFailedCall) {
  ::SetLastError(ERROR_SHARING_VIOLATION);
  // This comes straight after the code is set, because another system call in between could
  // replace the thread's last error.
  const Error error = last_error();
  EXPECT_EQ(error.os_error(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(error.to_string(), system_error(ERROR_SHARING_VIOLATION).to_string());
}

}  // namespace
}  // namespace tovik::platform
