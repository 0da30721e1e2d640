/*
 * Checks write_atomic by what it leaves in the folder: the target's text and mode, the list of
 * names, and the state after a failure before and after the temporary is written. Each test gets a
 * folder of its own from AtomicFileFolder and reads the outcome back with read() and names().
 * partial_path is checked apart from that, on paths alone.
 */
#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "platform/system_error.hpp"
#include "platform/tests/atomic_file_fixture.hpp"

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public test_support::AtomicFileFolder {
 protected:
  // What the owner may do with the file, as far as the system tells.
  static fs::perms owner_mode(const fs::path& p) {
    // Group and other bits are dropped, since the process's umask can change them; the owner's
    // read and write are what the test counts on.
    return fs::status(p).permissions() & fs::perms::owner_all;
  }
};

TEST_F(AtomicFile, TemporaryNames) {
  // Only the last extension gives way, so a.tar.gz becomes a.tar.partial; a name without one, such
  // as 0123abcdef, has .partial added.
  const std::pair<const char*, const char*> cases[] = {
      {"/d/current.json", "/d/current.partial"},    {"/d/b1.json", "/d/b1.partial"},
      {"/d/a.tar.gz", "/d/a.tar.partial"},          {"/d/0123abcdef", "/d/0123abcdef.partial"},
      {"rel/install-id", "rel/install-id.partial"},
  };
  for (const auto& [target, temporary] : cases) EXPECT_EQ(partial_path(target).string(), temporary) << target;
}

TEST_F(AtomicFile, WritesAndReplacesLeavingNoTemporary) {
  // Flushed or not, a replacement is whole and leaves no temporary behind.
  for (const Sync sync : {Sync::to_disk, Sync::skip}) {
    const fs::path current = dir / (sync == Sync::skip ? "unsynced.json" : "current.json");
    ASSERT_TRUE(write_atomic(current, "first, longer content", Access::shared, sync));
    EXPECT_EQ(read(current), "first, longer content");
    // Shorter than the first text on purpose: bytes left over from the old content would show up
    // as a tail.
    ASSERT_TRUE(write_atomic(current, "second", Access::shared, sync));
    EXPECT_EQ(read(current), "second");
    EXPECT_EQ(owner_mode(current), fs::perms::owner_read | fs::perms::owner_write);
  }
  ASSERT_TRUE(write_atomic(dir / "empty.json", ""));
  EXPECT_EQ(read(dir / "empty.json"), "");
  EXPECT_EQ(names(), (std::vector<std::string>{"current.json", "empty.json", "unsynced.json"}));
}

TEST_F(AtomicFile, MissingFolderFailsAndCreatesNothing) {
  auto r = write_atomic(dir / "missing" / "f.json", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Kind::system_io);
  EXPECT_EQ(failure_of(r.error()), Failure::not_found);
  // The system's error comes back bare, with no outer error wrapped around it.
  EXPECT_EQ(r.error().cause(), nullptr);
  EXPECT_TRUE(names().empty());
}

TEST_F(AtomicFile, FailedRenameLeavesTargetAndCompleteTemporary) {
  // A file cannot be renamed over a folder that holds something, so the temporary is written in
  // full and only the last step fails.
  fs::create_directories(dir / "t.json" / "inside");
  auto r = write_atomic(dir / "t.json", "content");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Kind::system_io);
  EXPECT_TRUE(fs::is_directory(dir / "t.json" / "inside"));
  EXPECT_EQ(read(dir / "t.partial"), "content");
}

}  // namespace
}  // namespace tovik::platform
