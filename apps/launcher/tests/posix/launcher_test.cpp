// The built shell, copied into launcher folders made for each test, with
// stand-in window programs that record how they were started.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "base/test_support/wait.hpp"
#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records its program path, arguments, environment and folder, then "done".
constexpr std::string_view recording_window = R"(#!/bin/sh
r="$TOVIK_TEST_RECORD"
printf '%s' "$0" > "$r/exe"
for a in "$@"; do printf '%s\0' "$a"; done > "$r/args"
/usr/bin/env -0 > "$r/env"
pwd -P > "$r/cwd"
: > "$r/done"
)";

// Result of a single shell run. Both early returns of run() give it without a code, which no
// expected exit code equals.
struct Outcome {
  std::optional<int> code;
  std::string stderr_text;
};

// Builds a launcher folder per test and runs the real shell in it, with scripts in place of the
// windows. Files are laid out first, run() then waits for the shell alone, and window_that_ran()
// waits for the window, so it has to come before the other record readers. `game` is only a path
// until a helper or the shell creates it.
class Launcher : public testing::Test {
 protected:
  // As a member it is constructed before SetUp and destroyed after TearDown, so the immutable flag
  // is cleared before its destructor runs.
  tovik::test_support::TempDir temp{"tovik-launcher"};

  void SetUp() override {
    base = temp.path();
    root = base / "launcher";
    game = root / "game";
    record = base / "record";
    fs::create_directories(root);
    fs::create_directories(record);
    // The copy matters: the shell derives its launcher folder from the path of its own executable.
    fs::copy_file(TOVIK_SHELL_PROGRAM, root / "tovik-launcher.exe");
  }
  void TearDown() override {
    if (immutable_) set_immutable(game, false);
  }

  // Writes a file and then gives it exactly this mode, whatever the umask.
  void put(const fs::path& path, std::string_view text, fs::perms mode = fs::perms(0644)) {
    // A fatal failure inside a helper only leaves that helper. This check also leaves put(), so
    // permissions() does not throw on a file that was never written.
    ASSERT_NO_FATAL_FAILURE(tovik::test_support::put(path, text));
    fs::permissions(path, mode);
  }
  // The name ends in .exe, but the kernel goes by the #! line and runs it with /bin/sh.
  void window(const fs::path& folder) {
    put(folder / "tovik-launcher-window.exe", recording_window, fs::perms(0755));
  }
  fs::path bundled() const { return root / "bundled"; }
  fs::path build(std::string_view name) const { return game / "builds" / name; }
  // A downloaded build b7 of version 5 with its pack and window.
  void downloaded(std::string_view more = "") {
    // With `more` empty this yields a current.json for version 5 without a library. Anything
    // passed must start with a comma, because it follows the 5 directly.
    put(game / "current.json",
        fmt::format(R"({{"build":"b7","library":null,"pack":"packs/b7.json","version":5{}}})", more));
    put(game / "packs" / "b7.json", "{}");
    window(build("b7"));
  }
  // Executable by its mode but not by its content: exec reports error 8, so the shell's launch
  // fails although the file is there.
  void unstartable(const fs::path& folder) {
    put(folder / "tovik-launcher-window.exe", "no program at all\n", fs::perms(0755));
  }

  // Starts the copied shell and collects its exit code and stderr, allowing 20 seconds. Its window
  // is a separate process that may not have finished yet.
  Outcome run(std::vector<std::string> args = {}, tovik::platform::Environment extra = {}) {
    tovik::platform::Command c;
    c.program = root / "tovik-launcher.exe";
    c.arguments = std::move(args);
    c.environment = tovik::platform::current_environment();
    // The variable passes through the shell to the window script, which learns from it where to
    // write its records.
    tovik::platform::set_variable(c.environment, "TOVIK_TEST_RECORD", record.native());
    // Added without looking for an existing variable of that name, so entries must be complete
    // NAME=value strings.
    for (const std::string& entry : extra) c.environment.push_back(entry);
    c.error_file = base / "stderr";
    auto child = tovik::platform::start_process(c);
    EXPECT_TRUE(child) << child.error().to_string();
    if (!child) return {};
    auto exit = child->wait_until(tovik::Clock::now() + 20s);
    // On a timeout the shell is killed and given 5 seconds to be collected, then the test fails
    // with the error of the first wait.
    if (!exit) {
      ::kill(child->id(), SIGKILL);
      (void)child->wait_until(tovik::Clock::now() + 5s);
      ADD_FAILURE() << "the shell did not end: " << exit.error().to_string();
      return {};
    }
    return Outcome{.code = exit->code, .stderr_text = text(base / "stderr").value_or("")};
  }
  // The folder of the window that ran, once it has recorded everything.
  std::optional<fs::path> window_that_ran() {
    // "done" is the last file the script makes, so the others need no waiting of their own. When
    // it does not appear within 10 seconds, the caller's comparison with a folder fails.
    if (!tovik::test_support::wait_until([&] { return fs::exists(record / "done"); },
                                         std::chrono::steady_clock::now() + 10s)) {
      return std::nullopt;
    }
    return fs::path(*text(record / "exe")).parent_path();
  }
  std::map<std::string, std::string> window_environment() {
    std::map<std::string, std::string> out;
    const std::string all = text(record / "env").value_or("");
    // Splits at the NUL that env -0 puts after each entry. For "X=a\0Y=\0" the entries are [0,3)
    // and [4,6); then from is 7, the length, and the search ends.
    for (std::size_t from = 0, at; (at = all.find('\0', from)) != std::string::npos; from = at + 1) {
      const std::string entry = all.substr(from, at - from);
      // The first '=' ends the name, so a value such as "a=x" stays whole.
      const std::size_t eq = entry.find('=');
      out[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return out;
  }
  // Reads NUL-ended arguments in order. "\0" is one empty argument and an empty file is none, so
  // the two stay distinguishable.
  std::vector<std::string> window_arguments() {
    std::vector<std::string> out;
    const std::string all = text(record / "args").value_or("");
    for (std::size_t from = 0, at; (at = all.find('\0', from)) != std::string::npos; from = at + 1)
      out.push_back(all.substr(from, at - from));
    return out;
  }
  // An unreadable or absent file gives nullopt, an empty one gives "". Expectations of nullopt
  // therefore mean that the shell left no such file.
  std::optional<std::string> text(const fs::path& path) {
    auto bytes = tovik::platform::read_capped(path, 1 << 20);
    if (!bytes) return std::nullopt;
    return *bytes;
  }

  // Makes `folder` unwritable even for root, so that no refusal can be recorded.
  bool set_immutable(const fs::path& folder, bool on) {
    // The flag is changed through an open descriptor of the folder; the owner closes it on each
    // return path.
    const tovik::platform::UniqueFd file(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!file) return false;
    int flags = 0;
    bool ok = ::ioctl(file.get(), FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      // Sets or clears the one bit in the flags just read; writing the bit alone would drop the
      // folder's other flags.
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(file.get(), FS_IOC_SETFLAGS, &flags) == 0;
    }
    // A failed change leaves the old value, so TearDown does not try to clear a flag that was
    // never set.
    if (ok) immutable_ = on;
    return ok;
  }

  fs::path base;
  fs::path root;
  fs::path game;
  fs::path record;

 private:
  // Whether `game` carries the flag now; TearDown needs it when a test ends early.
  bool immutable_ = false;
};

TEST_F(Launcher, OnlyTheBundledWindow) {
  window(bundled());
  // Covers what quoting, globbing or text conversion would damage, including an empty argument and
  // two bytes that are not valid UTF-8.
  const std::vector<std::string> args = {"--account", "a b", "\"quoted\" 'x'", "", "\xff\xfe", "*"};
  // Two variables with opposite fates: TOVIK_PACK has to be removed for the bundled window, while
  // an unrelated one has to arrive byte for byte, with its space, invalid UTF-8 and second '='.
  const Outcome r = run(args, {"TOVIK_PACK=/somewhere/else.json", "TOVIK_TEST_PASSED=a b \xff\xfe=x"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_EQ(window_that_ran(), bundled());
  EXPECT_EQ(window_arguments(), args);
  EXPECT_EQ(text(record / "cwd"), bundled().string() + "\n");
  const auto env = window_environment();
  // A variable that is not set becomes "" here, so the test reports a mismatch instead of at()
  // throwing.
  EXPECT_EQ(env.count("TOVIK_LAUNCHER") ? env.at("TOVIK_LAUNCHER") : "", root.string());
  EXPECT_EQ(env.count("TOVIK_PACK"), 0u);
  EXPECT_EQ(env.count("TOVIK_TEST_PASSED") ? env.at("TOVIK_TEST_PASSED") : "", "a b \xff\xfe=x");
  // Running only the bundled window must not create the folder for downloaded builds.
  EXPECT_FALSE(fs::exists(game));
}

// Which window runs for a folder with the bundled window, a downloaded build
// b7 of version 5 and these files (paths below the launcher folder).
struct Case {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  std::string name;
  std::map<std::string, std::string> files;
  bool b7_runs;
  // Expected content of the counter file. It is present only where b7 runs, as starts of the
  // bundled window are not counted.
  std::optional<std::string> attempts_after;
};

// Puts the given members after the build name: "version":0 becomes {"build":"b7","version":0}. The
// members come without a leading comma.
std::string current(std::string_view members) { return fmt::format(R"({{"build":"b7",{}}})", members); }

// The rows fix the rules of the choice. Version 5 loses to a 6 in either launcher.json or
// highest.json but wins at equality. A named library must exist. The counter tolerates blanks
// around it, so " \tb7 2\r\n" becomes "b7 3", but not two spaces inside, which start it again at
// 1. A refusal matches whole lines, with CRLF accepted and a leading space not.
std::vector<Case> which_window_cases() {
  const std::string cut = current(R"("pack":"packs/b7.json","version":5)" + std::string(65536, ' '));
  return {
      {"Newest", {}, true, "b7 1\n"},
      {"BelowTheHighestVersion",
       {{"launcher.json", R"({"version":3})"}, {"game/highest.json", R"({"version":6})"}},
       false,
       std::nullopt},
      {"AtTheHighestVersion",
       {{"launcher.json", R"({"version":3})"}, {"game/highest.json", R"({"version":5})"}},
       true,
       "b7 1\n"},
      {"BelowTheBundledVersion",
       {{"launcher.json", R"({"version":6})"}, {"game/highest.json", R"({"version":3})"}},
       false,
       std::nullopt},
      {"VersionZero", {{"game/current.json", current(R"("pack":"packs/b7.json","version":0)")}}, false, {}},
      {"VersionAsText",
       {{"game/current.json", current(R"("pack":"packs/b7.json","version":"5")")}},
       false,
       {}},
      {"PackWithBackslashes",
       {{"game/current.json", current(R"("pack":"packs\\b7.json","version":5)")}},
       true,
       "b7 1\n"},
      {"PackOutsideTheGameFolder",
       {{"game/current.json", current(R"("pack":"../b7.json","version":5)")}, {"b7.json", "{}"}},
       false,
       {}},
      {"PackWithADrive",
       {{"game/current.json", current(R"("pack":"C:/packs/b7.json","version":5)")}},
       false,
       {}},
      {"LibraryPresent",
       {{"game/current.json", current(R"("library":"lib/b7.so","pack":"packs/b7.json","version":5)")},
        {"game/lib/b7.so", ""}},
       true,
       "b7 1\n"},
      {"LibraryMissing",
       {{"game/current.json", current(R"("library":"lib/b7.so","pack":"packs/b7.json","version":5)")}},
       false,
       {}},
      {"SecondStart", {{"game/attempts", " \tb7 2\r\n"}}, true, "b7 3\n"},
      {"CounterOfAnotherBuild", {{"game/attempts", "b6 2\n"}}, true, "b7 1\n"},
      {"MalformedCounter", {{"game/attempts", "b7  2\n"}}, true, "b7 1\n"},
      {"RefusedWithCrLf", {{"game/refused", "b6\r\nb7\r\n"}}, false, std::nullopt},
      {"RefusedWithASpace", {{"game/refused", " b7\n"}}, true, "b7 1\n"},
      {"CurrentPastTheSizeCap", {{"game/current.json", cut + "}"}}, false, std::nullopt},
  };
}

// Each case gets a fresh fixture and so a fresh launcher folder; no state has to be cleared
// between cases.
class WhichWindow : public Launcher, public testing::WithParamInterface<Case> {};

TEST_P(WhichWindow, Runs) {
  const Case& c = GetParam();
  window(bundled());
  downloaded();
  // Written last, so a case's current.json replaces the usual one. Paths start at the launcher
  // folder, which lets a case place a pack outside `game`.
  for (const auto& [name, content] : c.files) put(root / name, content);

  const Outcome r = run();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_EQ(window_that_ran(), c.b7_runs ? build("b7") : bundled());
  EXPECT_EQ(text(game / "attempts"), c.attempts_after);
  // Falling back to the bundled window in these cases is not a refusal, which would have removed
  // current.json.
  EXPECT_TRUE(fs::exists(game / "current.json"));
  EXPECT_FALSE(fs::exists(game / "launcher-error.txt"));
  const auto env = window_environment();
  if (c.b7_runs) {
    EXPECT_EQ(text(record / "cwd"), build("b7").string() + "\n");
    // The pack reaches the window as a full path, also where current.json spells it with a
    // backslash.
    EXPECT_EQ(env.count("TOVIK_PACK") ? env.at("TOVIK_PACK") : "", (game / "packs" / "b7.json").string());
  } else {
    EXPECT_EQ(env.count("TOVIK_PACK"), 0u);
  }
}

// The generator names each test after its case, as in Launcher/WhichWindow.Runs/Newest, instead of
// by its index.
INSTANTIATE_TEST_SUITE_P(Launcher, WhichWindow, testing::ValuesIn(which_window_cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST_F(Launcher, TheFourthStartWithoutSettlingRefusesTheBuild) {
  window(bundled());
  downloaded();
  for (int start = 1; start <= 3; ++start) {
    // Drops the records of the previous start, whose "done" would otherwise be taken for the new
    // window's.
    fs::remove_all(record);
    fs::create_directories(record);
    EXPECT_EQ(run().code, 0);
    EXPECT_EQ(window_that_ran(), build("b7"));
    // The counter is kept because the script does nothing to settle the build; after the loop it
    // stands at 3, the last value that still lets b7 run.
    EXPECT_EQ(text(game / "attempts"), fmt::format("b7 {}\n", start));
  }
  fs::remove_all(record);
  fs::create_directories(record);
  const Outcome r = run();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_EQ(window_that_ran(), bundled());
  // Refusing moves the build out of use for good: its name is recorded, and both the counter and
  // current.json go.
  EXPECT_EQ(text(game / "refused"), "b7\n");
  EXPECT_FALSE(fs::exists(game / "attempts"));
  EXPECT_FALSE(fs::exists(game / "current.json"));
  EXPECT_FALSE(fs::exists(game / "launcher-error.txt"));
}

TEST_F(Launcher, ABuildWithoutItsWindowIsRefusedWithoutAMessage) {
  window(bundled());
  downloaded();
  // Only the program is removed. The build is still named as current and its pack is there.
  fs::remove(build("b7") / "tovik-launcher-window.exe");
  const Outcome r = run();
  EXPECT_EQ(r.code, 0);
  // Had the shell tried to launch it, a "No such file" message would stand here.
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_EQ(window_that_ran(), bundled());
  EXPECT_EQ(text(game / "refused"), "b7\n");
  EXPECT_FALSE(fs::exists(game / "current.json"));
  EXPECT_FALSE(fs::exists(game / "attempts"));
  EXPECT_FALSE(fs::exists(game / "launcher-error.txt"));
}

TEST_F(Launcher, ABuildThatCannotStartIsRefusedAndTheBundledWindowRuns) {
  window(bundled());
  downloaded();
  unstartable(build("b7"));
  const Outcome r = run({"--x"});
  const std::string message =
      fmt::format("{}: Exec format error (os error 8)", (build("b7") / "tovik-launcher-window.exe").string());
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.stderr_text, "tovik-launcher: " + message + "\n");
  // The same text as on stderr, but without the program name and the line end.
  EXPECT_EQ(text(game / "launcher-error.txt"), message);
  EXPECT_EQ(text(game / "refused"), "b7\n");
  EXPECT_FALSE(fs::exists(game / "current.json"));
  EXPECT_FALSE(fs::exists(game / "attempts"));
  EXPECT_EQ(window_that_ran(), bundled());
  EXPECT_EQ(window_arguments(), std::vector<std::string>{"--x"});
  // The fallback must not inherit the pack of the build that failed.
  EXPECT_EQ(window_environment().count("TOVIK_PACK"), 0u);
}

TEST_F(Launcher, AFailedBuildIsNotRetriedWhenItsRefusalCannotBeWritten) {
  window(bundled());
  downloaded();
  unstartable(build("b7"));
  // Only now, as the helpers above still had to write into `game`. Skipped where the flag is
  // unavailable, for then the refusal could be written and the test would show nothing.
  if (!set_immutable(game, true)) GTEST_SKIP() << "this file system cannot make a folder unwritable for root";
  const Outcome r = run();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.stderr_text, fmt::format("tovik-launcher: {}: Exec format error (os error 8)\n",
                                       (build("b7") / "tovik-launcher-window.exe").string()));
  EXPECT_EQ(window_that_ran(), bundled());
  set_immutable(game, false);
  // current.json still offers b7 and no refusal exists, so a second choice would pick it again;
  // the bundled window ran because the shell does not choose twice.
  EXPECT_TRUE(fs::exists(game / "current.json"));
  EXPECT_FALSE(fs::exists(game / "refused"));
}

TEST_F(Launcher, NoWindowThatCanStartEndsWithCodeOne) {
  const Outcome r = run();
  const std::string message = fmt::format("{}: No such file or directory (os error 2)",
                                          (bundled() / "tovik-launcher-window.exe").string());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.stderr_text, "tovik-launcher: " + message + "\n");
  // Written although neither a helper nor SetUp made the game folder.
  EXPECT_EQ(text(game / "launcher-error.txt"), message);
}

TEST_F(Launcher, TheBundledWindowFailingTooEndsWithCodeOne) {
  downloaded();
  unstartable(build("b7"));
  // Lacks the execute bit, so the bundled window fails with error 13 while b7 fails with error 8.
  put(bundled() / "tovik-launcher-window.exe", "#!/bin/sh\n", fs::perms(0644));
  const Outcome r = run();
  const std::string first =
      fmt::format("{}: Exec format error (os error 8)", (build("b7") / "tovik-launcher-window.exe").string());
  const std::string second =
      fmt::format("{}: Permission denied (os error 13)", (bundled() / "tovik-launcher-window.exe").string());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.stderr_text, "tovik-launcher: " + first + "\ntovik-launcher: " + second + "\n");
  // The later failure replaces the earlier one in the file; stderr keeps both.
  EXPECT_EQ(text(game / "launcher-error.txt"), second);
  // b7 stays refused even though the fallback failed too.
  EXPECT_EQ(text(game / "refused"), "b7\n");
  EXPECT_FALSE(fs::exists(game / "current.json"));
}

}  // namespace
