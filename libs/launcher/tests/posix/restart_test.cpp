#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launcher.hpp"
#include "launcher/tests/fixture.hpp"

// The shell here is a shell script, which only this system runs; on Windows
// the road test restarts through the real shell, and the platform's
// command-line tests bring every argument back unchanged.

namespace tovik_launcher {
namespace {

using namespace testing;

TEST(RestartIntoShell, StartsTheShellWithTheArgumentsUnchangedAndDoesNotWait) {
  const LauncherFolder folder;
  const fs::path shell = folder.root() / "tovik-launcher.exe";
  const fs::path record = folder.root() / "record";
  // Stays on after writing, so a launcher that waited for it would wait too.
  write_file(shell, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" + record.string() +
                        ".part\"\nmv \"" + record.string() + ".part\" \"" + record.string() +
                        "\"\nsleep 3\n");
  fs::permissions(shell, fs::perms(0755));
  Launcher launcher = folder.launcher();
  launcher.update = update::Restarting{"b2"};
  const std::vector<std::string> arguments = {"--qa-directory", "/q d", "--root", "-x", "", "\xff"};

  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(launcher.restart_into_shell(arguments));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
  EXPECT_EQ(to_text(launcher.update), R"(Restarting("b2"))");

  for (const auto give_up = began + 10s; !fs::exists(record) && std::chrono::steady_clock::now() < give_up;) {
    std::this_thread::sleep_for(10ms);
  }
  const std::string text = read_file(record);
  std::vector<std::string> got;
  for (std::size_t from = 0, at; (at = text.find('\0', from)) != std::string::npos; from = at + 1) {
    got.push_back(text.substr(from, at - from));
  }
  EXPECT_EQ(got, arguments);
}

}  // namespace
}  // namespace tovik_launcher
