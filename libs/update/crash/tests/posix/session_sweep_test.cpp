#include <gtest/gtest.h>

#include "json/write.hpp"
#include "update/crash/session_history.hpp"
#include "update/crash/session_sweep.hpp"
#include "update/crash/tests/crash_folder.hpp"

namespace tovik_update::crash {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::chrono::milliseconds grace = 150s;

// Windows' C runtime cannot give a file a time before 1970 (it leaves the
// file's time as it was), so this one is made on Linux only.
class SweepOfAnOldFile : public testing::CrashFolder {
 protected:
  std::vector<std::string> history() {
    std::vector<std::string> out;
    for (const auto& v : sessions(crashes)) out.push_back(tovik_json::to_string(v));
    return out;
  }
};

TEST_F(SweepOfAnOldFile, AFileFromBefore1970FallsBackToTheStart) {
  // A modification time before the epoch cannot be a sign of life; the
  // session's own start stands in for it.
  write(crashes / "session.json", R"({"build":"b17","started_ms":5000})");
  fs::last_write_time(crashes / "session.json",
                      std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point{} - 24h));
  EXPECT_EQ(sweep(crashes, grace).value(), "unclean");
  EXPECT_EQ(history(),
            std::vector<std::string>{R"({"build":"b17","end":"unclean","ended_ms":5000,"started_ms":5000})"});
}

}  // namespace
}  // namespace tovik_update::crash
