/*
 * Checks how child processes are started, fed and waited for on Windows, using this test program
 * as its own child. helper_command names a role in the child's environment, the child plays it
 * during start-up instead of running tests, and it answers through its exit code or the file
 * `out`. The tests then compare that answer with what the Command asked for: arguments,
 * environment, handles, error file and working folder. Others cover failed starts, deadlines, and
 * children dropped while they run. Waits for a child to finish have a limit of 20 seconds, so a
 * hang becomes a failure.
 */
#include "platform/process.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "base/test_support/temp_dir.hpp"
#include "base/test_support/wait.hpp"
#include "platform/child.hpp"
#include "platform/files.hpp"
#include "platform/system_error.hpp"
#include "platform/tests/win32/helper.hpp"
#include "platform/win32/system_error.hpp"

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_helper::helper_command;

// Initialising this runs before main, so a process started with a role ends here and its arguments
// are not taken for options of the test framework. In an ordinary run no role is set and the call
// just returns false.
[[maybe_unused]] const bool helper_played = test_helper::play_role_if_asked();

// Gives each test a folder of its own. `temp` must stay declared before `out`, whose initialiser
// uses it.
class Process : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-process"};
  fs::path out = temp.path() / "out";

  // Runs a command to its end. It uses EXPECT because ASSERT cannot return from a function that
  // has a result; a failed start or wait is already recorded here, whatever the caller makes of
  // the default Exit.
  Exit run(const Command& c) {
    auto child = start_process(c);
    EXPECT_TRUE(child) << child.error().to_string();
    if (!child) return {};
    auto exit = child->wait_until(tovik::Clock::now() + 20s);
    EXPECT_TRUE(exit) << exit.error().to_string();
    return exit ? *exit : Exit{};
  }

  // Splits what the helper's joined() wrote, where a NUL ends each part rather than standing
  // between parts. Empty parts therefore keep their place: "a", NUL, NUL, "b", NUL gives "a", ""
  // and "b". A file that cannot be read gives an empty list.
  std::vector<std::string> recorded_list() {
    const std::string text = read_capped(out, 1 << 20).value_or("");
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\0', from)) != std::string::npos; from = at + 1)
      parts.push_back(text.substr(from, at - from));
    return parts;
  }
};

TEST_F(Process, ArgumentsArriveUnchangedThroughTheCommandLine) {
  Command c = helper_command("argv", out);
  // Besides quotes and backslashes, the list holds text that a shell would expand or act on, such
  // as * and %PATH%, and it must arrive literally.
  c.arguments = {"a b",       "\"quoted\" 'too'", "",       "trailing\\", "C:\\my dir\\",
                 "tab\there", "a\\\\\"b",         "\\\\\"", "é ünï 字",   "*",
                 "%PATH%",    "line\nbreak",      "-x",     "; del /q *", "\"\""};
  EXPECT_EQ(run(c), Exit{.code = 0});
  // The helper reports its whole command line, so the program's path comes before the arguments.
  std::vector<std::string> expected = {c.program.string()};
  expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
  EXPECT_EQ(recorded_list(), expected);
}

TEST_F(Process, EnvironmentEditsArrive) {
  Command c = helper_command("environment", out);
  set_variable(c.environment, "Tovik_Case", "old");
  set_variable(c.environment, "TOVIK_REMOVED", "1");
  // Names are the same whatever their case, as the system compares them.
  set_variable(c.environment, "TOVIK_CASE", "new");
  // The name was set in capitals above, so this removal works only if case is ignored.
  remove_variable(c.environment, "tovik_removed");
  set_variable(c.environment, "TOVIK_SPACED", "x  y=z é");
  // This changes the test's own environment after helper_command copied it, so c.environment has
  // no such entry and removing it must do no harm. The child would see the variable only if it
  // inherited the parent's environment instead of the one in the command.
  ASSERT_EQ(::SetEnvironmentVariableW(L"TOVIK_PARENT_ONLY", L"1"), TRUE);
  remove_variable(c.environment, "TOVIK_PARENT_ONLY");
  EXPECT_EQ(run(c), Exit{.code = 0});

  const std::vector<std::string> env = recorded_list();
  EXPECT_NE(std::ranges::find(env, "TOVIK_CASE=new"), env.end());
  EXPECT_NE(std::ranges::find(env, "TOVIK_SPACED=x  y=z é"), env.end());
  for (const std::string& entry : env) {
    EXPECT_NE(entry, "Tovik_Case=old");
    // Searching backwards from position 0 can match only at the start, so 0 means that the entry
    // begins with this name.
    EXPECT_NE(entry.rfind("TOVIK_REMOVED=", 0), 0u) << entry;
    EXPECT_NE(entry.rfind("TOVIK_PARENT_ONLY=", 0), 0u) << entry;
  }
  ::SetEnvironmentVariableW(L"TOVIK_PARENT_ONLY", nullptr);
}

TEST(Environment, OneVariableInUtf8WhateverTheCodePage) {
  // Letters from three code pages, and one beyond the first plane: no
  // single local code page holds them all.
  ASSERT_EQ(
      ::SetEnvironmentVariableW(L"TOVIK_VARIABLE_TEST",
                                L"C:\\Users\\Zo\u00eb \u00c5ngstr\u00f6m \u0414\u043e\u043c \U0001F409"),
      TRUE);
  EXPECT_EQ(variable("tovik_variable_test"), "C:\\Users\\Zoë Ångström Дом 🐉");
  // A value of 300 characters must come back whole, not cut to the size of a buffer.
  ASSERT_EQ(::SetEnvironmentVariableW(L"TOVIK_VARIABLE_TEST", std::wstring(300, L'x').c_str()), TRUE);
  EXPECT_EQ(variable("TOVIK_VARIABLE_TEST"), std::string(300, 'x'));
  // A variable that is set but empty gives an empty string, while one that is not set gives
  // nullopt.
  ASSERT_EQ(::SetEnvironmentVariableW(L"TOVIK_VARIABLE_TEST", L""), TRUE);
  EXPECT_EQ(variable("TOVIK_VARIABLE_TEST"), "");
  ASSERT_EQ(::SetEnvironmentVariableW(L"TOVIK_VARIABLE_TEST", nullptr), TRUE);
  EXPECT_EQ(variable("TOVIK_VARIABLE_TEST"), std::nullopt);
}

TEST(Environment, NamesMatchWhateverTheirCase) {
  // TOVIK_PACKAGE begins with the name removed below and must survive, so names have to match up
  // to the equals sign. The last entry starts with an equals sign, as Windows' own entries for the
  // current folder of each drive do, and must pass through untouched.
  Environment env = {"Path=C:\\bin", "TOVIK_PACK=old", "TOVIK_PACKAGE=keep", "=C:=C:\\"};
  set_variable(env, "PATH", "D:\\bin");
  remove_variable(env, "tovik_pack");
  // Setting PATH drops the old "Path" entry and adds the new one at the end, in the new spelling.
  EXPECT_EQ(env, (Environment{"TOVIK_PACKAGE=keep", "=C:=C:\\", "PATH=D:\\bin"}));
}

TEST_F(Process, StartsWithoutAConsole) {
  EXPECT_EQ(run(helper_command("console", out)), Exit{.code = 0});
  // A count of 1 means that the helper does not share the console of the process that started it.
  EXPECT_EQ(read_capped(out, 64).value_or("?"), "window false sharing 1");
}

TEST_F(Process, OnlyTheListedHandlesAreInherited) {
  // Inheritable, but not among the handles the process is given.
  SECURITY_ATTRIBUTES inheritable{
      .nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
  const HANDLE stray = ::CreateFileW((temp.path() / "stray").c_str(), GENERIC_WRITE, 0, &inheritable,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(stray, INVALID_HANDLE_VALUE);
  Command c = helper_command("write-handle", out);
  // An inherited handle keeps its number in the child, so the parent's number is enough for the
  // helper to try it.
  c.arguments = {std::to_string(reinterpret_cast<std::uintptr_t>(stray))};
  // Code 1 is the helper's answer when WriteFile fails.
  EXPECT_EQ(run(c), Exit{.code = 1}) << "the process could write through a handle it was not given";
  ::CloseHandle(stray);
  // The exit code alone would not show where a write went; the empty file does.
  EXPECT_EQ(fs::file_size(temp.path() / "stray"), 0u);

  // The same write passes through a handle that is given: its standard error.
  c.arguments = {"stderr"};
  c.error_file = temp.path() / "stderr";
  EXPECT_EQ(run(c), Exit{.code = 0});
  EXPECT_EQ(read_capped(*c.error_file, 16).value_or("?"), "x");
}

TEST_F(Process, InputPipeAndErrorFile) {
  Command c = helper_command("input-to-file", out);
  c.input_pipe = true;
  c.error_file = temp.path() / "stderr";
  // The old text is longer than the helper's line, so any of it left over would show up in the
  // comparison below.
  ASSERT_TRUE(write_plain(*c.error_file, "old content, truncated\n"));
  auto child = start_process(c);
  ASSERT_TRUE(child) << child.error().to_string();
  ASSERT_TRUE(child->write_input("{\"token\":\"t\"}\n"));
  // The helper reads until its input ends, so waiting without closing the pipe first would run
  // into the deadline.
  child->close_input();
  EXPECT_EQ(child->wait_until(tovik::Clock::now() + 20s).value(), Exit{.code = 0});
  EXPECT_EQ(read_capped(out, 1024).value_or("?"), "{\"token\":\"t\"}\n");
  EXPECT_EQ(read_capped(*c.error_file, 1024).value_or("?"), "to standard error\n");
  EXPECT_FALSE(child->write_input("more"));
}

TEST_F(Process, WritingToAProcessThatQuitIsAnError) {
  Command c = helper_command("exit", out);
  c.arguments = {"0"};
  c.input_pipe = true;
  auto child = start_process(c);
  ASSERT_TRUE(child) << child.error().to_string();
  EXPECT_EQ(child->wait_until(tovik::Clock::now() + 20s).value(), Exit{.code = 0});
  // Under Wine the console host made for the process holds its end of the
  // pipe for a moment after the process has ended; on Windows the first
  // write fails. One byte a round never fills the pipe's buffer meanwhile.
  Status written;
  // The condition is met by the first write that fails, and `written` keeps that error for the
  // checks below. If no write fails in time, ASSERT_FALSE catches it, so the result of the wait is
  // not needed.
  tovik::test_support::wait_until([&] { return !(written = child->write_input("t")); },
                                  std::chrono::steady_clock::now() + 20s, 10ms);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), Kind::system_io);
  EXPECT_TRUE(written.error().os_error() == ERROR_NO_DATA || written.error().os_error() == ERROR_BROKEN_PIPE)
      << written.error().to_string();
}

// Shortening the file under the running program must not leave a hole of
// zeros before its next line, nor lose what the file held before the start.
TEST_F(Process, AppendedErrorFileTakesWritesAtItsCurrentEnd) {
  Command c = helper_command("error-lines", out);
  c.error_file = temp.path() / "stderr";
  c.error_append = true;
  ASSERT_TRUE(write_plain(*c.error_file, "kept\n"));
  auto child = start_process(c);
  ASSERT_TRUE(child) << child.error().to_string();
  const auto log = [&] { return read_capped(*c.error_file, 1024).value_or("?"); };
  // The helper now waits for the file "go", so the shortening below falls between its two writes.
  tovik::test_support::wait_until([&] { return log() == "kept\nfirst line of output\n"; },
                                  std::chrono::steady_clock::now() + 20s);
  ASSERT_EQ(log(), "kept\nfirst line of output\n");
  fs::resize_file(*c.error_file, 0);
  ASSERT_TRUE(write_plain(temp.path() / "go", ""));
  EXPECT_EQ(child->wait_until(tovik::Clock::now() + 20s).value(), Exit{.code = 0});
  // Were the write position remembered from before, "second" would land at offset 26, after the 5
  // bytes of "kept" and the 21 of the first line, with zeros in front of it.
  EXPECT_EQ(log(), "second\n");
}

TEST_F(Process, RelativeProgramIsFoundFromTheCallersFolderNotTheWorkingFolder) {
  fs::create_directories(temp.path() / "bin");
  fs::create_directories(temp.path() / "work" / "bin");
  const fs::path self = executable_path().value();
  fs::copy_file(self, temp.path() / "bin" / "helper.exe");
  // A decoy where a path relative to the working folder would lead.
  ASSERT_TRUE(write_plain(temp.path() / "work" / "bin" / "helper.exe", "not a program"));
  Command c = helper_command("argv", out);
  c.program = fs::path("bin") / "helper.exe";
  c.working_folder = temp.path() / "work";
  const fs::path before = fs::current_path();
  // The current folder belongs to the whole process, so it is changed only around the start and
  // put back before an ASSERT can leave the test. Windows would also refuse to remove the
  // temporary folder while it is the current one.
  fs::current_path(temp.path());
  auto child = start_process(c);
  fs::current_path(before);
  ASSERT_TRUE(child) << child.error().to_string();
  EXPECT_EQ(child->wait_until(tovik::Clock::now() + 20s).value(), Exit{.code = 0});
}

TEST_F(Process, StartFailuresComeBackAtOnceAsSystemErrors) {
  fs::create_directories(temp.path() / "folder");
  ASSERT_TRUE(write_plain(temp.path() / "garbage.exe", "this is no program\n"));
  struct Case {
    fs::path program;
    std::optional<fs::path> working_folder;
    int code;
  };
  // The last case pairs a good program with a bad working folder, so its error can only come from
  // the folder.
  const Case cases[] = {
      {temp.path() / "missing.exe", {}, ERROR_FILE_NOT_FOUND},
      {temp.path() / "garbage.exe", {}, ERROR_BAD_EXE_FORMAT},
      // Wine answers a folder with ERROR_INVALID_HANDLE.
      {temp.path() / "folder", {}, test_helper::under_wine() ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED},
      {executable_path().value(), temp.path() / "no-such-folder", ERROR_DIRECTORY},
  };
  for (const Case& c : cases) {
    Command command = helper_command("exit", out);
    command.program = c.program;
    command.working_folder = c.working_folder;
    auto child = start_process(command);
    ASSERT_FALSE(child) << c.program;
    EXPECT_EQ(child.error().kind(), Kind::system_io);
    EXPECT_EQ(child.error().os_error(), c.code) << c.program << ": " << child.error().to_string();
    // Words with a place for the program's name are given its path.
    EXPECT_EQ(child.error().to_string(), win32::system_error_naming(c.code, c.program).to_string());
  }
  // Not a program: the system's words name the file, whole, with nothing
  // of a place left in them.
  const fs::path garbage = temp.path() / "garbage.exe";
  Command command = helper_command("exit", out);
  command.program = garbage;
  auto child = start_process(command);
  ASSERT_FALSE(child);
  const std::string text = child.error().to_string();
  EXPECT_NE(text.find(garbage.string()), std::string::npos) << text;
  EXPECT_EQ(text.find('%'), std::string::npos) << text;
  // 193 is the value of ERROR_BAD_EXE_FORMAT.
  EXPECT_TRUE(text.ends_with(" (os error 193)")) << text;
  if (test_helper::under_wine())
    EXPECT_EQ(text, "Bad EXE format for " + garbage.string() + ". (os error 193)");
}

TEST_F(Process, NulBytesAndTextThatIsNotUtf8AreRefusedBeforeAnythingStarts) {
  Command with_argument = helper_command("argv", out);
  // The length is given because a string made from the bare literal would stop at the NUL and hold
  // only "a".
  with_argument.arguments = {std::string("a\0b", 3)};
  Command with_variable = helper_command("argv", out);
  with_variable.environment.push_back(std::string("X=a\0b", 5));
  Command not_utf8 = helper_command("argv", out);
  // The bytes FF and FE occur nowhere in valid UTF-8.
  not_utf8.arguments = {"\xff\xfe"};
  for (const Command& c : {with_argument, with_variable, not_utf8}) {
    auto child = start_process(c);
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().kind(), Kind::system_io);
  }
  // The argv role would have written this file, so its absence shows that no helper got that far.
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(Process, ExitCodesCrashesAndDeadlines) {
  Command seven = helper_command("exit", out);
  seven.arguments = {"7"};
  EXPECT_EQ(run(seven), Exit{.code = 7});

  // A crash ends with its exception code, which keeps all 32 bits.
  auto crashed = PolledChild::start(helper_command("crash", out));
  ASSERT_TRUE(crashed) << crashed.error().to_string();
  std::optional<Exited> ended;
  // An error from try_wait is turned into "not ended yet", so it shows up as a timeout here.
  ASSERT_TRUE(tovik::test_support::wait_until(
      [&] { return (ended = crashed->try_wait().value_or(std::nullopt)).has_value(); },
      std::chrono::steady_clock::now() + 20s));
  // This is the access violation raised by the helper's write through a null pointer. Its top bit
  // is set, so the code must be kept unsigned.
  EXPECT_EQ(ended, Exited{.code = 0xC0000005u});

  Command waiting = helper_command("wait-for-input-end", out);
  // The open pipe keeps the helper blocked in its read, so it is sure to be running for the checks
  // that follow.
  waiting.input_pipe = true;
  auto sleeper = start_process(waiting);
  ASSERT_TRUE(sleeper) << sleeper.error().to_string();
  EXPECT_EQ(sleeper->try_wait().value(), std::nullopt);
  const auto start = tovik::Clock::now();
  // A deadline that passes is an error of its own kind and leaves the child running: the same
  // object can still close the input and wait again.
  auto waited = sleeper->wait_until(start + 100ms);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().kind(), Kind::deadline_elapsed);
  EXPECT_GE(tovik::Clock::now() - start, 100ms);
  sleeper->close_input();
  EXPECT_EQ(sleeper->wait_until(tovik::Clock::now() + 20s).value(), Exit{.code = 0});
  // The answer is kept once the process has ended and its handle is gone.
  EXPECT_EQ(sleeper->try_wait().value(), Exit{.code = 0});
}

TEST_F(Process, DroppedWhileRunningItIsNotStopped) {
  Command c = helper_command("wait-for-input-end", out);
  c.input_pipe = true;
  DWORD id = 0;
  {
    auto child = PolledChild::start(c);
    ASSERT_TRUE(child) << child.error().to_string();
    id = static_cast<DWORD>(child->id());
  }
  // Dropping it closed its input, so it ends by itself, with its own code.
  const HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  // The process may already be gone, since nothing here holds a handle to it any more. Its id then
  // cannot be opened and there is nothing left to check.
  if (process != nullptr) {
    EXPECT_EQ(::WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
    // Starting from 1 keeps a failed query from looking like a clean exit.
    DWORD code = 1;
    EXPECT_TRUE(::GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, 0u);
    ::CloseHandle(process);
  }
}

TEST(Self, ThePathOfThisProgramAlsoPastTheClassicLimit) {
  tovik::test_support::TempDir temp{"tovik-self"};
  // Deep enough that the path is past 260 characters.
  fs::path deep = temp.path();
  while (deep.native().size() < 300) deep /= std::string(40, 'd');
  // Each round added a separator and 40 letters, so the length comes from many folders while each
  // single name stays well under the limit of 255 characters.
  const fs::path copy = deep / "helper.exe";
  const fs::path out = temp.path() / "out";
  std::error_code ec;
  fs::create_directories(deep, ec);
  ASSERT_FALSE(ec) << ec.message();
  fs::copy_file(executable_path().value(), copy, ec);
  ASSERT_FALSE(ec) << ec.message();
  // The ordinary path comes first, so it has been checked by the time the long one is skipped
  // under Wine.
  for (const fs::path& program : {executable_path().value(), copy}) {
    // Wine cannot start a program from a path that long.
    if (program == copy && test_helper::under_wine()) GTEST_SKIP() << "a program path past 260 characters";
    Command c = helper_command("self", out);
    c.program = program;
    auto child = start_process(c);
    ASSERT_TRUE(child) << program << ": " << child.error().to_string();
    EXPECT_EQ(child->wait_until(tovik::Clock::now() + 20s).value(), Exit{.code = 0});
    // The helper wrote its path as UTF-8, so it is turned back into UTF-16 before the paths are
    // compared.
    EXPECT_EQ(fs::path(win32::to_utf16(read_capped(out, 4096).value_or("")).value()), program);
  }
}

}  // namespace
}  // namespace tovik::platform
