/*
 * Runs small shell scripts as real child processes and checks what reaches them and what comes
 * back. The fixture gives each test a fresh folder: script writes a program there, command_for
 * points OUT at the out folder inside it, and the child leaves its findings in files which
 * recorded reads back. Those files are complete only once the child has exited, so run or
 * wait_until comes before reading, except where a test polls for a line. Failures to start must
 * come from start_process itself, with the system's code. The last tests read the test process's
 * own environment.
 */
#include "platform/process.hpp"
#include "base/test_support/temp_dir.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/test_support/wait.hpp"
#include "platform/files.hpp"
#include "platform/signals.hpp"

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Process : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-process"};

  void SetUp() override {
    dir = temp.path();
    out = dir / "out";
    fs::create_directory(out);
  }

  // A program that runs `body` with OUT naming the folder it records into.
  fs::path script(const std::string& name, const std::string& body) {
    const fs::path path = dir / name;
    // The name may hold folders, as in "work/bin/rec".
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(write_plain(path, "#!/bin/sh\n" + body + "\n"));
    // The file is executed directly through its #! line, so it needs the execute bit; without it
    // the start ends in EACCES.
    fs::permissions(path, fs::perms(0755));
    return path;
  }

  // This environment is the whole of what the child is given, not an addition to the parent's.
  // PATH is therefore set here too, for the scripts that call cat or sleep by bare name.
  Command command_for(const fs::path& program) {
    Command c;
    c.program = program;
    c.environment = {"OUT=" + out.string(), "PATH=/usr/bin:/bin"};
    return c;
  }

  // A child that hangs fails the test after ten seconds. A failed start or wait is recorded and
  // gives a default Exit, so callers can compare the result directly.
  Exit run(const Command& c) {
    auto child = start_process(c);
    EXPECT_TRUE(child) << child.error().to_string();
    if (!child) return {};
    auto exit = child->wait_until(tovik::Clock::now() + 10s);
    EXPECT_TRUE(exit) << exit.error().to_string();
    return exit ? *exit : Exit{};
  }

  std::string recorded(const std::string& name) {
    auto text = read_capped(out / name, 1 << 20);
    EXPECT_TRUE(text) << name;
    return text ? *text : "";
  }

  fs::path dir;
  fs::path out;
};

// A part counts only once its NUL is found: "a\0\0" gives "a" and "", and text after the last NUL
// is dropped. Empty arguments therefore survive the trip.
std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find('\0', from)) != std::string::npos; from = at + 1)
    parts.push_back(text.substr(from, at - from));
  return parts;
}

TEST_F(Process, ArgumentsAndEnvironmentArriveByteForByte) {
  // NUL is the one byte an argument cannot hold, so it marks the ends even where arguments contain
  // spaces or are empty.
  const fs::path program = script("rec", R"(for a in "$@"; do printf '%s\0' "$a"; done > "$OUT/args"
printf '%s\0' "$0" > "$OUT/zero"
/usr/bin/env -0 > "$OUT/env")");
  ASSERT_EQ(::setenv("TOVIK_PARENT_ONLY", "1", 1), 0);
  Command c = command_for(program);
  c.arguments = {"a b", "\"quoted\" 'too'", "", "\xff\xfe not utf-8", "$HOME", "*", "-x", "; rm -rf /"};
  c.environment.push_back("SPACED=x  y");
  c.environment.push_back("EMPTY=");
  EXPECT_EQ(run(c), Exit{.code = 0});

  EXPECT_EQ(split_nul(recorded("args")), c.arguments);
  EXPECT_EQ(split_nul(recorded("zero")), std::vector<std::string>{program.string()});
  const std::vector<std::string> env = split_nul(recorded("env"));
  // The shell may add variables of its own, such as PWD, so the lists are not compared whole.
  for (const std::string& entry : c.environment) EXPECT_NE(std::ranges::find(env, entry), env.end()) << entry;
  for (const std::string& entry : env) EXPECT_NE(entry.rfind("TOVIK_PARENT_ONLY=", 0), 0u) << entry;
}

TEST_F(Process, RelativeProgramIsFoundFromTheCallersFolderNotTheWorkingFolder) {
  script("bin/rec", R"(pwd -P > "$OUT/cwd")");
  // A decoy where a path relative to the working folder would lead.
  script("work/bin/rec", R"(echo decoy > "$OUT/cwd")");
  const fs::path before = fs::current_path();
  // The program is looked up from here, so "bin/rec" means dir/bin/rec, while from "work" it would
  // be the decoy. The old folder is put back before an assertion can leave the test, as it is
  // shared by the whole process.
  fs::current_path(dir);
  Command c = command_for("bin/rec");
  c.working_folder = "work";
  auto child = start_process(c);
  fs::current_path(before);
  ASSERT_TRUE(child) << child.error().to_string();
  EXPECT_EQ(child->wait_until(tovik::Clock::now() + 10s).value(), Exit{.code = 0});
  EXPECT_EQ(recorded("cwd"), (dir / "work").string() + "\n");
}

TEST_F(Process, StartFailuresComeBackAtOnceAsSystemErrors) {
  fs::create_directories(dir / "folder");
  ASSERT_TRUE(write_plain(dir / "plain", "#!/bin/sh\nexit 0\n"));
  ASSERT_TRUE(write_plain(dir / "garbage", "this is no program\n"));
  fs::permissions(dir / "garbage", fs::perms(0755));
  const fs::path good = script("good", "exit 0");
  struct Case {
    fs::path program;
    std::optional<fs::path> working_folder;
    int errno_value;
  };
  const Case cases[] = {
      {dir / "missing", {}, ENOENT},  {dir / "plain", {}, EACCES},  // no execute bit
      {dir / "garbage", {}, ENOEXEC},                               // never handed to a shell instead
      {dir / "folder", {}, EACCES},   {good, dir / "no-such-folder", ENOENT},
  };
  for (const Case& c : cases) {
    Command command = command_for(c.program);
    command.working_folder = c.working_folder;
    auto child = start_process(command);
    // The start itself has to fail; a child that exits with an error code would not do.
    ASSERT_FALSE(child) << c.program;
    EXPECT_EQ(child.error().kind(), Kind::system_io);
    EXPECT_EQ(child.error().os_error(), c.errno_value) << c.program;
    EXPECT_EQ(child.error().to_string(),
              fmt::format("{} (os error {})", std::strerror(c.errno_value), c.errno_value));
  }
  EXPECT_EQ(start_process(command_for(dir / "missing")).error().to_string(),
            "No such file or directory (os error 2)");
}

TEST_F(Process, NulBytesAreRefusedBeforeAnythingStarts) {
  const fs::path program = script("rec", R"(echo ran > "$OUT/ran")");
  Command with_argument = command_for(program);
  // The length is given because a plain literal would end at its NUL and hold just "a".
  with_argument.arguments = {std::string("a\0b", 3)};
  Command with_variable = command_for(program);
  with_variable.environment.push_back(std::string("X=a\0b", 5));
  for (const Command& c : {with_argument, with_variable}) {
    auto child = start_process(c);
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().os_error(), EINVAL);
  }
  // The script would have left this file had it run.
  EXPECT_FALSE(fs::exists(out / "ran"));
}

TEST_F(Process, OtherDescriptorsStayClosedInTheChild) {
  const UniqueFd leaked(::open(dir.c_str(), O_RDONLY));  // deliberately without O_CLOEXEC
  // Numbers 0 to 2 are the standard streams, which the child may have open anyway, so finding one
  // of them would prove nothing.
  ASSERT_GE(leaked.get(), 3);
  const fs::path program = script(
      "rec", fmt::format(R"(if [ -e /proc/self/fd/{} ]; then echo open; else echo closed; fi > "$OUT/fd")",
                         leaked.get()));
  EXPECT_EQ(run(command_for(program)), Exit{.code = 0});
  EXPECT_EQ(recorded("fd"), "closed\n");
}

TEST_F(Process, InputPipeAndErrorFile) {
  const fs::path program = script("rec", R"(cat > "$OUT/in"
echo "to standard error" >&2)");
  Command c = command_for(program);
  c.input_pipe = true;
  c.error_file = out / "stderr";
  auto child = start_process(c);
  ASSERT_TRUE(child) << child.error().to_string();
  ASSERT_TRUE(child->write_input("{\"token\":\"t\"}\n"));
  // cat reads until the end of its input, so the child cannot exit before this; without it the
  // wait below would run into its deadline.
  child->close_input();
  EXPECT_EQ(child->wait_until(tovik::Clock::now() + 10s).value(), Exit{.code = 0});
  EXPECT_EQ(recorded("in"), "{\"token\":\"t\"}\n");
  EXPECT_EQ(recorded("stderr"), "to standard error\n");
  EXPECT_FALSE(child->write_input("more"));
}

// Shortening the file under the running program must not leave a hole of
// zeros before its next line, nor lose what the file held before the start.
TEST_F(Process, AppendedErrorFileTakesWritesAtItsCurrentEnd) {
  // The script pauses until "go" appears, which puts the shortening of the file between its two
  // writes.
  const fs::path program = script("rec", R"(echo "first line of output" >&2
while [ ! -e "$OUT/go" ]; do sleep 0.01; done
echo second >&2)");
  Command c = command_for(program);
  c.error_file = out / "stderr";
  c.error_append = true;
  ASSERT_TRUE(write_plain(*c.error_file, "kept\n"));
  auto child = start_process(c);
  ASSERT_TRUE(child) << child.error().to_string();
  tovik::test_support::wait_until([&] { return recorded("stderr") == "kept\nfirst line of output\n"; },
                                  std::chrono::steady_clock::now() + 10s);
  ASSERT_EQ(recorded("stderr"), "kept\nfirst line of output\n");
  // The file holds 26 bytes by now, 5 kept and 21 from the script. A writer that went on at offset
  // 26 would leave zeros before "second"; an appending one starts at the new end, 0.
  fs::resize_file(*c.error_file, 0);
  ASSERT_TRUE(write_plain(out / "go", ""));
  EXPECT_EQ(child->wait_until(tovik::Clock::now() + 10s).value(), Exit{.code = 0});
  EXPECT_EQ(recorded("stderr"), "second\n");
}

TEST_F(Process, UnopenableErrorFileFailsTheStart) {
  Command c = command_for(script("rec", "exit 0"));
  c.error_file = dir / "no-such-folder" / "stderr";
  auto child = start_process(c);
  ASSERT_FALSE(child);
  // The message names the file, unlike that of a program that cannot be started, which is the
  // system's words alone.
  EXPECT_EQ(child.error().to_string(),
            fmt::format("cannot open {}: No such file or directory (os error 2)", c.error_file->string()));
}

TEST_F(Process, WritingToAProcessThatQuitIsAnErrorNotASignal) {
  // At its default, SIGPIPE would end the test process at the write below.
  ignore_broken_pipe();
  Command c = command_for(script("rec", "exit 0"));
  c.input_pipe = true;
  auto child = start_process(c);
  ASSERT_TRUE(child);
  // Only after the child has exited is the reading end surely gone; an earlier write could still
  // fit into the pipe's buffer and succeed.
  EXPECT_EQ(child->wait_until(tovik::Clock::now() + 10s).value(), Exit{.code = 0});
  auto written = child->write_input("ticket\n");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().os_error(), EPIPE);
}

TEST_F(Process, ChildStartsWithSigpipeAtItsDefault) {
  // An ignored signal stays ignored across exec, so the child would inherit this setting unless
  // the start resets it.
  ignore_broken_pipe();
  const fs::path program = script("rec", R"(/usr/bin/grep SigIgn /proc/self/status > "$OUT/ignored")");
  EXPECT_EQ(run(command_for(program)), Exit{.code = 0});
  const std::string line = recorded("ignored");
  ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
  // The hexadecimal mask follows the 7 characters of "SigIgn:". Signal n has bit n - 1, so
  // SIGPIPE, 13 on Linux, is 0x1000.
  const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << line;
}

TEST_F(Process, ExitCodesSignalsAndDeadlines) {
  EXPECT_EQ(run(command_for(script("seven", "exit 7"))), Exit{.code = 7});
  EXPECT_EQ(run(command_for(script("killed", "kill -9 $$"))), (Exit{.code = {}, .signal = SIGKILL}));

  // exec puts sleep in the shell's place, so the signal sent to id() reaches sleep itself and not
  // a shell waiting for it.
  auto sleeper = start_process(command_for(script("sleeper", "exec /usr/bin/sleep 30")));
  ASSERT_TRUE(sleeper);
  EXPECT_EQ(sleeper->try_wait().value(), std::nullopt);
  // A passed deadline is an error of the wait alone: the child runs on and can be waited for
  // again.
  auto waited = sleeper->wait_until(tovik::Clock::now() + 50ms);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().kind(), Kind::deadline_elapsed);
  ASSERT_EQ(::kill(sleeper->id(), SIGTERM), 0);
  EXPECT_EQ(sleeper->wait_until(tovik::Clock::now() + 10s).value(), (Exit{.code = {}, .signal = SIGTERM}));
  // The status is kept once the process has been reaped.
  EXPECT_EQ(sleeper->try_wait().value(), (Exit{.code = {}, .signal = SIGTERM}));
}

TEST(Environment, CurrentEnvironmentIsThisProcesssOwn) {
  ASSERT_EQ(::setenv("TOVIK_PROCESS_TEST", "v a=l", 1), 0);
  const Environment env = current_environment();
  EXPECT_NE(std::ranges::find(env, "TOVIK_PROCESS_TEST=v a=l"), env.end());
}

TEST(Environment, OneVariableAsItIsSet) {
  ASSERT_EQ(::setenv("TOVIK_VARIABLE_TEST", "/home/Zoë Ångström/\xff", 1), 0);
  EXPECT_EQ(variable("TOVIK_VARIABLE_TEST"), "/home/Zoë Ångström/\xff");
  // Set to nothing and not set are different answers: an empty string here, nullopt after
  // unsetenv.
  ASSERT_EQ(::setenv("TOVIK_VARIABLE_TEST", "", 1), 0);
  EXPECT_EQ(variable("TOVIK_VARIABLE_TEST"), "");
  ASSERT_EQ(::unsetenv("TOVIK_VARIABLE_TEST"), 0);
  EXPECT_EQ(variable("TOVIK_VARIABLE_TEST"), std::nullopt);
}

}  // namespace
}  // namespace tovik::platform
