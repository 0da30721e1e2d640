// The road's own failures: a road that stops says where and shows the
// launcher's last state, a stopped or interrupted road leaves no process and
// no listening port behind, and a folder the road did not make is left alone.
// (The whole road passing is the CTest test Road.FromAnEmptyFolderToARunningGame.)

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "base/decimal.hpp"
#include "base/test_support/temp_dir.hpp"
#include "base/test_support/wait.hpp"
#include "json/parse.hpp"
#include "platform/files.hpp"
#include "testbed/demo/road.hpp"

extern char** environ;

namespace tovik::testbed::demo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An unreadable or missing file reads as empty text, so a caller polling for output simply finds
// no match yet. The cap is 4 MiB (1 << 22 bytes).
std::string read(const fs::path& path) { return tovik::platform::read_capped(path, 1 << 22).value_or(""); }

// Signal 0 delivers nothing and only asks whether the id exists. Any errno but ESRCH counts as
// still there, and so does an exited child nobody has waited for.
bool gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

bool accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Success needs a listener on loopback at this moment; a refused connection gives false, which
  // is what a closed port should show.
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// The processes whose parent is this test program.
std::vector<pid_t> own_children() {
  // Walks /proc and keeps each process whose parent id equals ours. Exited children that were not
  // waited for still have an entry there, so they are found too.
  std::vector<pid_t> found;
  DIR* dir = ::opendir("/proc");
  while (const dirent* entry = ::readdir(dir)) {
    const auto pid = tovik::parse_decimal<unsigned>(entry->d_name);
    // Entries such as "self" or "meminfo" are not numbers and are no processes.
    if (!pid) continue;
    // A process can end between the directory read and this one; its stat then reads as empty and
    // the check below skips it.
    const std::string stat = read(fs::path("/proc") / entry->d_name / "stat");
    // The second field is the program name in parentheses and may itself hold spaces or ')', so
    // the last ')' is the only sure anchor. In "812 (a) b) S 77 ..." what follows it is " S 77
    // ...": space, state letter, space, so the parent id 77 begins four characters after the ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.size() < close + 4) continue;
    const std::string rest = stat.substr(close + 4);
    if (std::stoi(rest.substr(0, rest.find(' '))) == ::getpid()) found.push_back(static_cast<pid_t>(*pid));
  }
  ::closedir(dir);
  return found;
}

// The ports and processes the road's output names.
struct Named {
  std::vector<std::uint16_t> ports;
  std::vector<pid_t> processes;
};
// The decimal number right after each `prefix` in `text`.
std::vector<unsigned> numbers_after(const std::string& text, std::string_view prefix) {
  std::vector<unsigned> found;
  for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    const std::size_t begin = at + prefix.size();
    std::size_t end = begin;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (const auto n = tovik::parse_decimal<unsigned>(std::string_view(text).substr(begin, end - begin))) {
      found.push_back(*n);
    }
  }
  return found;
}
// Depends on the exact wording and the four-space indent of the road's output; a change there must
// be made here as well.
Named named_in(const std::string& out) {
  Named n;
  for (unsigned port : numbers_after(out, "127.0.0.1:")) n.ports.push_back(static_cast<std::uint16_t>(port));
  for (std::string_view prefix : {"    window ", "    Xvfb "}) {
    for (unsigned pid : numbers_after(out, prefix)) n.processes.push_back(static_cast<pid_t>(pid));
  }
  return n;
}

// The output must name at least one port and one process first, as otherwise the loops below would
// check nothing and pass.
void expect_nothing_left(const std::string& out) {
  const Named n = named_in(out);
  EXPECT_FALSE(n.ports.empty()) << out;
  EXPECT_FALSE(n.processes.empty()) << out;
  for (std::uint16_t port : n.ports)
    EXPECT_FALSE(accepts(port)) << "port " << port << " still listens\n" << out;
  for (pid_t pid : n.processes) EXPECT_TRUE(gone(pid)) << "process " << pid << " is still there\n" << out;
}

// Opens `out` for writing and leaves closing it to the caller, who must also check it for null,
// because ASSERT macros cannot be used in a function that returns a value.
Options options_in(const fs::path& dir, const fs::path& out) {
  Options o;
  o.work = dir / "road";
  o.pictures = dir / "pictures";
  o.shell = TOVIK_DEMO_SHELL;
  o.window = TOVIK_DEMO_WINDOW;
  o.game = TOVIK_DEMO_GAME;
  o.headless = true;
  o.stage_limit = 30s;
  o.out = std::fopen(out.c_str(), "w");
  return o;
}

TEST(Road, AGameThatDiesAtStartStopsTheRoadAtItsStageWithTheLastState) {
  const tovik::test_support::TempDir temp("road");
  const fs::path game = temp.path() / "dies";
  // The script starts properly and then exits with 3, so the failure comes from the game ending
  // and not from a file that cannot be run. It needs the execute permission set below.
  ASSERT_TRUE(tovik::platform::write_plain(game, "#!/bin/sh\nexit 3\n"));
  fs::permissions(game, fs::perms::owner_all);
  Options o = options_in(temp.path(), temp.path() / "out");
  ASSERT_NE(o.out, nullptr);
  o.game = game;
  const int status = run_road(o);
  // Closing flushes what is still buffered, so it has to come before the file is read back.
  std::fclose(o.out);
  const std::string out = read(temp.path() / "out");
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(
      out.find("the road stopped at stage \"the stand-in game starts (browser sign-in)\": the game was not "
               "started: Failed("),
      std::string::npos)
      << out;
  // The last state dump, whole, as the window wrote it.
  const std::size_t at = out.find("the launcher's last state: ");
  ASSERT_NE(at, std::string::npos) << out;
  const std::size_t begin = at + std::string_view("the launcher's last state: ").size();
  // The dump is taken up to the end of its line; a dump cut short or spread over several lines
  // would fail to parse here.
  const auto dump = tovik_json::parse(out.substr(begin, out.find('\n', begin) - begin));
  ASSERT_TRUE(dump) << out;
  // The window had already updated and restarted: the builds are b1 before the update and b2 after
  // it.
  EXPECT_EQ(*dump->find("build")->string(), "b2");
  EXPECT_TRUE(dump->find("account")->string()->starts_with("Failed(")) << out;
  // The pictures up to there are kept.
  EXPECT_TRUE(fs::exists(temp.path() / "pictures" / "01-downloading.png"));
  EXPECT_TRUE(fs::exists(temp.path() / "pictures" / "02-browser-sign-in.png"));
  // run_road ran inside this test process, so a child it failed to wait for would show up here
  // even if it had already exited.
  EXPECT_TRUE(own_children().empty());
  expect_nothing_left(out);
}

TEST(Road, AFolderItDidNotMakeIsLeftAlone) {
  const tovik::test_support::TempDir temp("road");
  Options o = options_in(temp.path(), temp.path() / "out");
  ASSERT_NE(o.out, nullptr);
  ASSERT_TRUE(tovik::platform::write_plain(temp.path() / "road-keep", "mine"));
  fs::create_directories(o.work);
  // The work folder now exists with a file in it but without the road's marker, which is the case
  // run_road has to refuse.
  fs::rename(temp.path() / "road-keep", o.work / "keep");
  const int status = run_road(o);
  std::fclose(o.out);
  const std::string out = read(temp.path() / "out");
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("the road stopped at stage \"a fresh work folder\": " + o.work.string() +
                     " holds files of something else"),
            std::string::npos)
      << out;
  // Nothing was started, so there is no launcher state to show.
  EXPECT_EQ(out.find("the launcher's last state"), std::string::npos) << out;
  EXPECT_EQ(read(o.work / "keep"), "mine");
  // The refusal must come before the marker is written, or the next road would take the folder for
  // its own and empty it.
  EXPECT_FALSE(fs::exists(o.work / work_marker_file));
}

TEST(Road, AnInterruptedRoadEndsEverythingItStarted) {
  const tovik::test_support::TempDir temp("road");
  const fs::path out = temp.path() / "out";
  std::vector<std::string> args = {TOVIK_DEMO_PROGRAM, "--headless", "--work",
                                   (temp.path() / "road").string()};
  std::vector<char*> argv;
  // The pointers refer into the strings of `args`, which must stay unchanged until the spawn. The
  // list ends with a null pointer, as posix_spawn requires.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 goes to the file, which the test reads while the program is still running.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Stopped while the window downloads the new build: the window, Xvfb and
  // the peers are all up.
  tovik::test_support::wait_until([&] { return read(out).find(" on build b1") != std::string::npos; },
                                  std::chrono::steady_clock::now() + 120s, 20ms);
  ::kill(pid, SIGINT);
  int s = 0;
  // Returns once the program has ended, so its own cleanup is over before ports and processes are
  // checked.
  ASSERT_EQ(::waitpid(pid, &s, 0), pid);
  const std::string text = read(out);
  // A normal exit shows that SIGINT was handled rather than killing the program; 130 is 128 plus
  // signal number 2.
  EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 130) << s << "\n" << text;
  const std::size_t stopped = text.find("the road stopped at stage \"");
  ASSERT_NE(stopped, std::string::npos) << text;
  // Only the end of the line is checked, since the stage reached when the signal lands depends on
  // timing.
  EXPECT_TRUE(text.substr(stopped, text.find('\n', stopped) - stopped).ends_with("\": interrupted")) << text;
  expect_nothing_left(text);
}

}  // namespace
}  // namespace tovik::testbed::demo
