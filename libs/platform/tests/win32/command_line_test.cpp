/*
 * Checks that command_line builds a line which CommandLineToArgvW splits back into the same
 * program and arguments. The first test pins the exact quoting of chosen arguments as well as the
 * round trip; the second runs the round trip over short mixes of the characters that matter to
 * quoting. Both compare with whole(), which puts the program in front because the split returns it
 * as the first part.
 */
#include "platform/win32/command_line.hpp"

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik::platform::win32 {
namespace {

constexpr std::wstring_view program = LR"(C:\Program Files\game\tovik-viewer.exe)";

// What every Windows program's start-up code gives back from `line`.
std::vector<std::wstring> split(const std::wstring& line) {
  int count = 0;
  wchar_t** parts = ::CommandLineToArgvW(line.c_str(), &count);
  // The parts live in one block that LocalFree releases, so they are copied out first.
  std::vector<std::wstring> out(parts, parts + count);
  ::LocalFree(parts);
  return out;
}

std::vector<std::wstring> whole(const std::vector<std::wstring>& arguments) {
  std::vector<std::wstring> out = {std::wstring(program)};
  out.insert(out.end(), arguments.begin(), arguments.end());
  return out;
}

TEST(CommandLine, QuotesWhatTheSplitWouldChange) {
  struct Case {
    std::wstring argument;
    std::wstring quoted;
  };
  // In the a\\"b case the two backslashes before the quote double to four, and a fifth escapes the
  // quote itself.
  const Case cases[] = {
      {L"plain", L"plain"},
      {L"", LR"("")"},
      {L"a b", LR"("a b")"},
      {L"tab\there", L"\"tab\there\""},
      {LR"(say "hi")", LR"("say \"hi\"")"},
      {LR"(C:\dir\)", LR"(C:\dir\)"},  // backslashes before no quote stay as they are
      {LR"(C:\my dir\)", LR"("C:\my dir\\")"},
      {LR"(a\\"b)", LR"("a\\\\\"b")"},
      {LR"(\\server\share)", LR"(\\server\share)"},
      {LR"(")", LR"("\"")"},
  };
  for (const Case& c : cases) {
    const std::wstring line = command_line(program, std::vector{c.argument});
    EXPECT_EQ(line, L"\"" + std::wstring(program) + L"\" " + c.quoted);
    EXPECT_EQ(split(line), whole({c.argument}));
  }
}

TEST(CommandLine, EveryShortMixOfSpecialCharactersComesBackUnchanged) {
  const std::wstring alphabet = L"a \t\"\\";
  std::vector<std::wstring> arguments = {L""};
  for (std::size_t length = 1; length <= 4; ++length) {
    // The size is fixed before the round because the loop appends to the vector it walks.
    const std::size_t first = arguments.size();
    for (std::size_t i = 0; i < first; ++i)
      if (arguments[i].size() == length - 1)
        for (const wchar_t c : alphabet) arguments.push_back(arguments[i] + c);
  }
  // Five characters give 1 + 5 + 25 + 125 + 625 = 781 strings of length zero to four.
  ASSERT_GT(arguments.size(), 700u);
  // One at a time, and all of them on one line.
  for (const std::wstring& argument : arguments)
    ASSERT_EQ(split(command_line(program, std::vector{argument})), whole({argument}))
        << command_line(program, std::vector{argument});
  EXPECT_EQ(split(command_line(program, arguments)), whole(arguments));
}

}  // namespace
}  // namespace tovik::platform::win32
