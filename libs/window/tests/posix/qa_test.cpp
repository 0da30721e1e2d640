#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "base/test_support/temp_dir.hpp"
#include "window/qa.hpp"

// A pipe in the request's place: only this system has them.

namespace tovik_window::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(PosixCaptureRequest, WhatIsNotAPlainFileIsLeftAlone) {
  const tovik::test_support::TempDir temp{"qa"};
  const fs::path request = temp.path() / "capture.json";
  // A pipe with no writer would block the frame for ever on open.
  ASSERT_EQ(::mkfifo(request.c_str(), 0644), 0);
  auto answer = std::async(std::launch::async, [&] { return take_capture_request(temp.path()); });
  ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(answer.get(), std::nullopt);
}

}  // namespace
}  // namespace tovik_window::ui
