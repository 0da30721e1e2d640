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

#include "platform/files.hpp"
#include "platform/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records its program path, arguments, environment and folder, then "done".
constexpr std::string_view kWindow = R"(#!/bin/sh
r="$TOVIK_TEST_RECORD"
printf '%s' "$0" > "$r/exe"
for a in "$@"; do printf '%s\0' "$a"; done > "$r/args"
/usr/bin/env -0 > "$r/env"
pwd -P > "$r/cwd"
: > "$r/done"
)";

// What one run of the shell left behind. A default Outcome, with no code, stands for a shell that
// could not be started or did not end in time, so a check of the code against 0 or 1 fails as
// well.
struct Outcome {
  std::optional<int> code;
  std::string stderr_text;
};

class Launcher : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's in place, so it needs a writable string.
    std::string t = (fs::temp_directory_path() / "tovik-launcher-XXXXXX").string();
    ASSERT_NE(::mkdtemp(t.data()), nullptr);
    // The window records its folder with pwd -P, which resolves symbolic links; without canonical
    // the paths would differ where the temporary folder is reached through a link.
    base = fs::canonical(t);
    root = base / "launcher";
    game = root / "game";
    record = base / "record";
    fs::create_directories(root);
    fs::create_directories(record);
    // The shell works out its launcher folder from its own path, so it has to run from inside the
    // folder under test.
    fs::copy_file(TOVIK_SHELL_PROGRAM, root / "tovik-launcher.exe");
  }
  void TearDown() override {
    // Entries of an immutable folder cannot be deleted, not even by root, so the flag must go
    // before remove_all.
    if (immutable_) set_immutable(game, false);
    fs::remove_all(base);
  }

  // Makes parent folders as needed. Tests also call it on paths that exist, to replace what
  // downloaded() wrote.
  void put(const fs::path& path, std::string_view text, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(tovik::platform::write_plain(path, text));
    // Set explicitly, so that the umask cannot take bits away from the mode a test asks for.
    fs::permissions(path, mode);
  }
  void window(const fs::path& folder) { put(folder / "tovik-launcher-window.exe", kWindow, fs::perms(0755)); }
  fs::path bundled() const { return root / "bundled"; }
  fs::path build(std::string_view name) const { return game / "builds" / name; }
  // A downloaded build b7 of version 5 with its pack and window.
  void downloaded(std::string_view more = "") {
    // Doubled braces are literal ones for fmt. `more` lands right before the closing brace, so it
    // has to bring its own leading comma, as in ,"x":1.
    put(game / "current.json",
        fmt::format(R"({{"build":"b7","library":null,"pack":"packs/b7.json","version":5{}}})", more));
    put(game / "packs" / "b7.json", "{}");
    window(build("b7"));
  }
  // The file may be executed but has neither a binary header nor a #! line, so exec itself fails
  // with error 8. That differs from a missing file (error 2) and from one without the execute bit
  // (error 13).
  void unstartable(const fs::path& folder) {
    put(folder / "tovik-launcher-window.exe", "no program at all\n", fs::perms(0755));
  }

  // Runs the shell to its end with the record folder in its environment. The window it started may
  // still be running when this returns.
  Outcome run(std::vector<std::string> args = {}, tovik::platform::Environment extra = {}) {
    tovik::platform::Command c;
    c.program = root / "tovik-launcher.exe";
    c.arguments = std::move(args);
    c.environment = tovik::platform::current_environment();
    tovik::platform::set_variable(c.environment, "TOVIK_TEST_RECORD", record.native());
    // Entries are whole NAME=value strings, appended as they are; a variable of the same name
    // already in the environment is not replaced.
    for (const std::string& entry : extra) c.environment.push_back(entry);
    // A file needs no reader while the shell runs, so the wait below cannot stall on a full pipe.
    c.error_file = base / "stderr";
    auto child = tovik::platform::start_process(c);
    // The message is only evaluated when the expectation fails, so error() is not asked of a
    // started child.
    EXPECT_TRUE(child) << child.error().to_string();
    if (!child) return {};
    auto exit = child->wait_for(20s);
    // A shell that hangs is killed and waited for once more, so that it does not outlive the test.
    // The reported error is still that of the first wait.
    if (!exit) {
      ::kill(child->id(), SIGKILL);
      (void)child->wait_for(5s);
      ADD_FAILURE() << "the shell did not end: " << exit.error().to_string();
      return {};
    }
    return Outcome{.code = exit->code, .stderr_text = text(base / "stderr").value_or("")};
  }
  // The folder of the window that ran, once it has recorded everything.
  std::optional<fs::path> window_that_ran() {
    // The script creates "done" last, so once it exists the other records are complete. On a
    // timeout the empty result compares unequal to any folder and the test fails.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(record / "done")) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(5ms);
    }
    // For a script started through its #! line, $0 is the path it was started by, so its parent is
    // the folder the shell chose.
    return fs::path(*text(record / "exe")).parent_path();
  }
  std::map<std::string, std::string> window_environment() {
    std::map<std::string, std::string> out;
    const std::string all = text(record / "env").value_or("");
    // Entries end in a NUL, so values may hold line breaks. "A=1\0B=2\0" gives "A=1" (from 0, NUL
    // at 3) and "B=2" (from 4, NUL at 7); the search from 8 finds nothing and ends the loop.
    for (std::size_t from = 0, at; (at = all.find('\0', from)) != std::string::npos; from = at + 1) {
      const std::string entry = all.substr(from, at - from);
      // Only the first '=' separates name and value; later ones belong to the value. If a name
      // occurs twice, the later entry wins.
      const std::size_t eq = entry.find('=');
      out[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return out;
  }
  // Since each argument is ended by a NUL rather than separated by one, an empty argument is kept:
  // "a\0\0" gives "a" and "". No arguments at all leave an empty file and an empty list.
  std::vector<std::string> window_arguments() {
    std::vector<std::string> out;
    const std::string all = text(record / "args").value_or("");
    for (std::size_t from = 0, at; (at = all.find('\0', from)) != std::string::npos; from = at + 1)
      out.push_back(all.substr(from, at - from));
    return out;
  }
  // Nothing when the file cannot be read, which is distinct from an empty file; tests compare with
  // nullopt to check that a file is absent.
  std::optional<std::string> text(const fs::path& path) {
    auto bytes = tovik::platform::read_prefix(path, 1 << 20);
    if (!bytes) return std::nullopt;
    return *bytes;
  }

  // Makes `folder` unwritable even for root, so that no refusal can be recorded.
  bool set_immutable(const fs::path& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // The present flags are read first and only the immutable bit is changed, so others the file
    // system has set are kept.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      // This needs a privilege and a file system that knows the flag. A failure is returned, so
      // that the caller can skip its test.
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    // Follows only a change that succeeded, so TearDown clears the flag exactly when it is still
    // set.
    if (ok) immutable_ = on;
    return ok;
  }

  fs::path base;
  fs::path root;
  fs::path game;
  fs::path record;

 private:
  bool immutable_ = false;
};

TEST_F(Launcher, OnlyTheBundledWindow) {
  window(bundled());
  // Arguments that a shell script or a conversion in between would alter: a space, quotes, an
  // empty string, bytes that are not UTF-8, and a wildcard.
  const std::vector<std::string> args = {"--account", "a b", "\"quoted\" 'x'", "", "\xff\xfe", "*"};
  // A TOVIK_PACK from outside must not reach the bundled window, which runs without a pack.
  const Outcome r = run(args, {"TOVIK_PACK=/somewhere/else.json"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_EQ(window_that_ran(), bundled());
  EXPECT_EQ(window_arguments(), args);
  EXPECT_EQ(text(record / "cwd"), bundled().string() + "\n");
  const auto env = window_environment();
  EXPECT_EQ(env.count("TOVIK_LAUNCHER") ? env.at("TOVIK_LAUNCHER") : "", root.string());
  EXPECT_EQ(env.count("TOVIK_PACK"), 0u);
  // Without a downloaded build a successful start leaves no state behind, not even the folder for
  // it.
  EXPECT_FALSE(fs::exists(game));
}

TEST_F(Launcher, WhichWindowRuns) {
  // One row per situation, each starting from the bundled window plus build b7. An empty
  // launcher_json or highest_json means that file is not written. Version 5 must not lie below
  // either number: 3 and 6 rule it out, 3 and 5 let it run, 6 and 3 rule it out.
  const struct {
    std::string name;
    std::string launcher_json;
    std::string highest_json;
    // In the size cap row 65536 spaces stand before the closing brace, so the JSON is well formed
    // and only its length speaks against it.
    std::string current;  // "" for the usual b7 of version 5
    // Paths are below the game folder, so "../b7.json" is a pack that exists, but in the launcher
    // folder. In `refused`, line ends of either kind are accepted while a leading space makes it
    // another name: " b7" does not refuse b7.
    std::map<std::string, std::string> files;
    bool b7_runs;
    // The counter after the run: "b7 2" becomes "b7 3", while one for b6 or one with two spaces
    // counts as none and becomes "b7 1". nullopt means no counter file, as the bundled window is
    // not counted.
    std::optional<std::string> attempts_after;
  } cases[] = {
      {"newest", "", "", "", {}, true, "b7 1\n"},
      {"below the floor", R"({"version":3})", R"({"version":6})", "", {}, false, std::nullopt},
      {"at the highest version", R"({"version":3})", R"({"version":5})", "", {}, true, "b7 1\n"},
      {"below the bundled version", R"({"version":6})", R"({"version":3})", "", {}, false, std::nullopt},
      {"version zero",
       "",
       "",
       R"({"build":"b7","pack":"packs/b7.json","version":0})",
       {},
       false,
       std::nullopt},
      {"version as text",
       "",
       "",
       R"({"build":"b7","pack":"packs/b7.json","version":"5"})",
       {},
       false,
       std::nullopt},
      {"pack with backslashes",
       "",
       "",
       R"({"build":"b7","pack":"packs\\b7.json","version":5})",
       {},
       true,
       "b7 1\n"},
      {"pack outside the game folder",
       "",
       "",
       R"({"build":"b7","pack":"../b7.json","version":5})",
       {{"../b7.json", "{}"}},
       false,
       std::nullopt},
      {"pack with a drive",
       "",
       "",
       R"({"build":"b7","pack":"C:/packs/b7.json","version":5})",
       {},
       false,
       std::nullopt},
      {"library present",
       "",
       "",
       R"({"build":"b7","library":"lib/b7.so","pack":"packs/b7.json","version":5})",
       {{"lib/b7.so", ""}},
       true,
       "b7 1\n"},
      {"library missing",
       "",
       "",
       R"({"build":"b7","library":"lib/b7.so","pack":"packs/b7.json","version":5})",
       {},
       false,
       std::nullopt},
      {"second start", "", "", "", {{"attempts", " \tb7 2\r\n"}}, true, "b7 3\n"},
      {"counter of another build", "", "", "", {{"attempts", "b6 2\n"}}, true, "b7 1\n"},
      {"malformed counter", "", "", "", {{"attempts", "b7  2\n"}}, true, "b7 1\n"},
      {"refused with CRLF", "", "", "", {{"refused", "b6\r\nb7\r\n"}}, false, std::nullopt},
      {"refused with a space", "", "", "", {{"refused", " b7\n"}}, true, "b7 1\n"},
      {"current past the size cap",
       "",
       "",
       R"({"build":"b7","pack":"packs/b7.json","version":5)" + std::string(65536, ' ') + "}",
       {},
       false,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one fixture, so the state of the row before has to go: a leftover counter or
    // refusal would change the choice, and an old "done" would end the wait before the new window
    // had recorded anything.
    fs::remove_all(root / "launcher.json");
    fs::remove_all(game);
    fs::remove_all(record);
    fs::create_directories(record);
    window(bundled());
    downloaded();
    if (!c.launcher_json.empty()) put(root / "launcher.json", c.launcher_json);
    if (!c.highest_json.empty()) put(game / "highest.json", c.highest_json);
    // Comes after downloaded(), whose current.json it replaces.
    if (!c.current.empty()) put(game / "current.json", c.current);
    for (const auto& [name, content] : c.files) put(game / name, content);

    const Outcome r = run();
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.stderr_text, "");
    EXPECT_EQ(window_that_ran(), c.b7_runs ? build("b7") : bundled());
    EXPECT_EQ(text(game / "attempts"), c.attempts_after);
    // A build that is passed over for these reasons is not refused: current.json stays.
    EXPECT_TRUE(fs::exists(game / "current.json"));
    EXPECT_FALSE(fs::exists(game / "launcher-error.txt"));
    const auto env = window_environment();
    if (c.b7_runs) {
      EXPECT_EQ(text(record / "cwd"), build("b7").string() + "\n");
      // current.json names the pack relative to the game folder, with either kind of slash; the
      // window gets the full path.
      EXPECT_EQ(env.count("TOVIK_PACK") ? env.at("TOVIK_PACK") : "", (game / "packs" / "b7.json").string());
    } else {
      EXPECT_EQ(env.count("TOVIK_PACK"), 0u);
    }
  }
}

TEST_F(Launcher, TheFourthStartWithoutSettlingRefusesTheBuild) {
  window(bundled());
  downloaded();
  for (int start = 1; start <= 3; ++start) {
    // Without this, window_that_ran() would see the "done" of the start before.
    fs::remove_all(record);
    fs::create_directories(record);
    EXPECT_EQ(run().code, 0);
    EXPECT_EQ(window_that_ran(), build("b7"));
    EXPECT_EQ(text(game / "attempts"), fmt::format("b7 {}\n", start));
  }
  fs::remove_all(record);
  fs::create_directories(record);
  const Outcome r = run();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_EQ(window_that_ran(), bundled());
  EXPECT_EQ(text(game / "refused"), "b7\n");
  EXPECT_FALSE(fs::exists(game / "attempts"));
  EXPECT_FALSE(fs::exists(game / "current.json"));
  // No start has failed here, so there is no error to leave for the player.
  EXPECT_FALSE(fs::exists(game / "launcher-error.txt"));
}

// A failed launch is noted on stderr, so the empty stderr shows that the absent window was noticed
// before any launch was tried.
TEST_F(Launcher, ABuildWithoutItsWindowIsRefusedWithoutAMessage) {
  window(bundled());
  downloaded();
  fs::remove(build("b7") / "tovik-launcher-window.exe");
  const Outcome r = run();
  EXPECT_EQ(r.code, 0);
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
  // On stderr the message carries the program's name and a line end; launcher-error.txt holds the
  // bare message.
  EXPECT_EQ(r.stderr_text, "tovik-launcher: " + message + "\n");
  EXPECT_EQ(text(game / "launcher-error.txt"), message);
  EXPECT_EQ(text(game / "refused"), "b7\n");
  EXPECT_FALSE(fs::exists(game / "current.json"));
  EXPECT_FALSE(fs::exists(game / "attempts"));
  EXPECT_EQ(window_that_ran(), bundled());
  // The second launch gets the same arguments as the failed one.
  EXPECT_EQ(window_arguments(), std::vector<std::string>{"--x"});
  EXPECT_EQ(window_environment().count("TOVIK_PACK"), 0u);
}

TEST_F(Launcher, AFailedBuildIsNotRetriedWhenItsRefusalCannotBeWritten) {
  window(bundled());
  downloaded();
  unstartable(build("b7"));
  // Must follow the set-up above, since nothing can be created in the folder afterwards. The
  // record folder lies outside it, so the bundled window can still report.
  if (!set_immutable(game, true)) GTEST_SKIP() << "this file system cannot make a folder unwritable for root";
  const Outcome r = run();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.stderr_text, fmt::format("tovik-launcher: {}: Exec format error (os error 8)\n",
                                       (build("b7") / "tovik-launcher-window.exe").string()));
  EXPECT_EQ(window_that_ran(), bundled());
  set_immutable(game, false);
  // The build is still current and not refused, yet the bundled window ran: the shell goes
  // straight to it after a failure instead of choosing again, which would give b7 once more.
  EXPECT_TRUE(fs::exists(game / "current.json"));
  EXPECT_FALSE(fs::exists(game / "refused"));
}

// With no downloaded build there is nothing to fall back from, so one failed launch ends the shell
// with one message.
TEST_F(Launcher, NoWindowThatCanStartEndsWithCodeOne) {
  const Outcome r = run();
  const std::string message = fmt::format("{}: No such file or directory (os error 2)",
                                          (bundled() / "tovik-launcher-window.exe").string());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.stderr_text, "tovik-launcher: " + message + "\n");
  // The game folder did not exist before the run, so noting the failure has to create it.
  EXPECT_EQ(text(game / "launcher-error.txt"), message);
}

TEST_F(Launcher, TheBundledWindowFailingTooEndsWithCodeOne) {
  downloaded();
  unstartable(build("b7"));
  // A valid script without the execute bit, which exec denies even to root; the error differs from
  // that of b7, so the two messages can be told apart.
  put(bundled() / "tovik-launcher-window.exe", "#!/bin/sh\n", fs::perms(0644));
  const Outcome r = run();
  const std::string first =
      fmt::format("{}: Exec format error (os error 8)", (build("b7") / "tovik-launcher-window.exe").string());
  const std::string second =
      fmt::format("{}: Permission denied (os error 13)", (bundled() / "tovik-launcher-window.exe").string());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.stderr_text, "tovik-launcher: " + first + "\ntovik-launcher: " + second + "\n");
  // stderr shows both failures in order, while the file keeps only the last.
  EXPECT_EQ(text(game / "launcher-error.txt"), second);
  EXPECT_EQ(text(game / "refused"), "b7\n");
  EXPECT_FALSE(fs::exists(game / "current.json"));
}

}  // namespace
