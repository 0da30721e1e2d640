/*
 * Runs the real start-up against a local HTTPS portal with one crash report waiting in the game
 * folder. The sending happens off the frame loop and tells its result through the diagnostics
 * lines, so the test steps frames until that line is there and the update check is over. Then it
 * looks at the posted body and at the deleted file.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/test_support/wait.hpp"
#include "launcher/launcher.hpp"
#include "launcher/tests/fixture.hpp"
#include "testbed/portal/portal.hpp"

namespace tovik_launcher {
namespace {

using namespace testing;

// The start-up hands the sending thread the folder's portal, its game folder
// and the account name of the settings, not that of a sign-in kept beside it.
TEST(StartUp, SendsCrashReportsUnderTheSettingsAccount) {
  auto portal = tovik::testbed::Portal::start({.https = true}).value();
  portal->put("/crash", "");

  const LauncherFolder folder;
  write_file(folder.game() / "launcher-settings.json", R"({"username":"ann","remember":false})");
  write_file(folder.crashes() / "crash-1.json", R"({"kind":"panic"})");

  Context context = folder.context();
  // The portal speaks HTTPS with a test certificate, so its authority has to be trusted before
  // start_up begins any call.
  context.portal.trusted_ca_file = tovik::testbed::process_ca_file().string();
  Launcher launcher = Launcher::start_up(folder.folder(portal->address()), folder.running(true, false),
                                         context, Clock::now());
  EXPECT_TRUE(launcher.crash_reports_on);

  const std::string sent = "sent 1 crash files and 0 sessions";
  auto told = [&] { return std::ranges::count(folder.lines(), sent) == 1; };
  tovik::test_support::wait_until(
      [&] {
        if (told() && !launcher.checking) return true;
        launcher.step(Clock::now(), std::chrono::system_clock::now());
        return false;
      },
      std::chrono::steady_clock::now() + 10s);
  EXPECT_TRUE(told());
  std::vector<tovik::testbed::Request> posts;
  std::ranges::copy_if(portal->requests(), std::back_inserter(posts),
                       [](const auto& r) { return r.target == "/crash"; });
  // Filtered by path above, because the update check talks to the same portal.
  ASSERT_EQ(posts.size(), 1u);
  // Only the beginning is compared, as the install value is not known here.
  EXPECT_TRUE(posts[0].body.starts_with(R"({"account":"ann","install":")")) << posts[0].body;
  EXPECT_FALSE(fs::exists(folder.crashes() / "crash-1.json"));
}

}  // namespace
}  // namespace tovik_launcher
