/*
 * Checks that put never writes through something already standing at its part path, be it a named
 * pipe or a symbolic link.
 */
#include <gtest/gtest.h>

#include "base/test_support/pipe_trap.hpp"
#include "update/crash/files.hpp"
#include "update/crash/tests/crash_folder.hpp"

namespace tovik_update::crash {
namespace {

using testing::CrashFolder;
namespace fs = std::filesystem;

using CrashFiles = CrashFolder;

// The start-up sweep rewrites sessions.jsonl on the interface thread.
TEST_F(CrashFiles, PutReplacesAPipeOrALinkAtThePartFile) {
  tovik::test_support::PipeTrap trap(crashes / "sessions.part");
  // Opening a pipe for writing normally waits for a reader, so put must replace it; an empty
  // result from the trap means that it waited.
  auto piped = trap.call([&] { return put(crashes / "sessions.jsonl", "after the pipe"); });
  ASSERT_TRUE(piped) << "waited on the pipe";
  ASSERT_TRUE(*piped) << piped->error().to_string();
  EXPECT_EQ(slurp(crashes / "sessions.jsonl"), "after the pipe");

  write(root / "outside", "not to be touched");
  // Writing through this link would overwrite the file outside the crash folder.
  fs::create_symlink(root / "outside", crashes / "sessions.part");
  ASSERT_TRUE(put(crashes / "sessions.jsonl", "after the link"));
  EXPECT_EQ(slurp(crashes / "sessions.jsonl"), "after the link");
  EXPECT_EQ(slurp(root / "outside"), "not to be touched");
}

}  // namespace
}  // namespace tovik_update::crash
