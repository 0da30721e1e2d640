#include <gtest/gtest.h>

#include "base/test_support/pipe_trap.hpp"
#include "base/test_support/temp_dir.hpp"
#include "launcher/editor/watch.hpp"

// A pipe in the log's place and this system's words for a folder there.

namespace tovik_launcher::editor {
namespace {

namespace fs = std::filesystem;

class PosixWatchTest : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-editor-watch"};
  fs::path log = temp.path() / "editor-errors.log";
};

TEST_F(PosixWatchTest, TrimOfAnUnreadableLogIsAnError) {
  fs::create_directories(log / "x");
  EXPECT_TRUE(trim_errors(log, 0).error().to_string().find("Is a directory") != std::string::npos);
}

TEST_F(PosixWatchTest, LastErrorLine) {
  // Read when the editor ends, on the interface thread: a pipe there must
  // not hold it up.
  tovik::test_support::PipeTrap trap(log);
  const auto line = trap.call([&] { return last_error_line(log); });
  ASSERT_TRUE(line) << "waited on the pipe";
  EXPECT_EQ(*line, std::nullopt);
}

}  // namespace
}  // namespace tovik_launcher::editor
