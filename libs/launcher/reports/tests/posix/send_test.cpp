/*
 * Sends crash reports from a folder that also holds a named pipe, through a local https portal
 * with its own temporary game folder. The fixture makes the crash folder before the test body
 * runs, and send_now posts with a short connect deadline and the portal's CA file.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "launcher/reports/reports.hpp"
#include "testbed/portal/portal.hpp"
#include "update/crash/reports.hpp"

// A pipe named like a report: only this system has them.

namespace tovik_launcher::reports {
namespace {

namespace fs = std::filesystem;
namespace http = tovik_update::http;
using namespace std::chrono_literals;
using tovik::testbed::Portal;

class PosixSendTest : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-reports-send"};
  fs::path game = temp.path() / "launcher" / "game";
  fs::path crashes = game / "crashes";
  std::unique_ptr<Portal> portal = Portal::start({.https = true}).value();

  void SetUp() override { fs::create_directories(crashes); }

  tovik::Result<Sent> send_now() const {
    return send(
        portal->address(), game, "ana",
        {.deadlines = {.connect = 2s}, .trusted_ca_file = tovik::testbed::process_ca_file().string()});
  }
};

TEST_F(PosixSendTest, WhatIsNoReportIsDeletedUnsentOrPassedOver) {
  portal->put("/crash", "");
  // Opening a pipe to read normally blocks until a writer appears, and none ever does here.
  ASSERT_EQ(::mkfifo((crashes / "crash-5.json").c_str(), 0600), 0);
  tovik::test_support::put(crashes / "crash-6.json", R"({"kind":"panic"})");
  // Only crash-6.json counts as sent; the pipe is deleted without being counted.
  EXPECT_EQ(send_now().value(), (Sent{1, 0}));
  // symlink_status looks at the directory entry itself.
  EXPECT_FALSE(fs::exists(fs::symlink_status(crashes / "crash-5.json")));
  EXPECT_FALSE(fs::exists(crashes / "crash-6.json"));
}

}  // namespace
}  // namespace tovik_launcher::reports
