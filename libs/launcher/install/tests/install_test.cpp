/*
 * Runs the installer's plan, lock, tidy and collect functions against real files and checks the
 * returned value or what is left on disk. The plan tests parse a small JSON offer, set it against
 * a bundled build b1 of version 5 and compare the resulting variant. The tidy and collect tests
 * lay out a tree, make the call and look at which entries survive. Table tests wipe the folder
 * between rows, because files from one row would change the answer of the next. Where systems
 * differ over name case or folder links, the expectation is chosen at run time.
 */
#include "launcher/install/install.hpp"
#include "base/test_support/files.hpp"
#include "base/test_support/folder_link.hpp"
#include "base/test_support/temp_dir.hpp"
#include "launcher/install/tests/install_fixture.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "json/parse.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/system_error.hpp"

namespace tovik_launcher::install {

// Plans by name, so that a failed comparison reads.
void PrintTo(const Plan& plan, std::ostream* out) {
  // The visitor needs an overload for each alternative of Plan, so one added there must get a name
  // here before this compiles. GoogleTest finds PrintTo by argument-dependent lookup, which is why
  // it stands outside the anonymous namespace below.
  struct Name {
    std::string operator()(const Nothing&) const { return "Nothing"; }
    std::string operator()(const Fetch& f) const { return "Fetch(" + f.build + ")"; }
    std::string operator()(const NewLauncher& n) const { return "NewLauncher(" + n.address + ")"; }
    std::string operator()(const Refused& r) const { return "Refused(" + r.build + ")"; }
  };
  *out << std::visit(Name{}, plan);
}

namespace {

namespace fs = std::filesystem;
using tovik::test_support::put;
using namespace install_testing;

TEST_F(InstallTest, ExclusiveCreatesGameAndAnEmptyLockFile) {
  // The folder must be missing beforehand, or the test would not show that taking the lock creates
  // it.
  ASSERT_FALSE(fs::exists(game));
  const auto lock = exclusive(folder);
  ASSERT_TRUE(lock) << lock.error().to_string();
  EXPECT_TRUE(fs::is_regular_file(game / "install.lock"));
  EXPECT_EQ(fs::file_size(game / "install.lock"), 0u);
}

TEST_F(InstallTest, ExclusiveNeverTruncatesTheLockFile) {
  put(game / "install.lock", "left by someone");
  // The lock is a temporary, released at the end of this statement and so before the file is read
  // back.
  ASSERT_TRUE(exclusive(folder));
  EXPECT_EQ(file(game / "install.lock"), "left by someone");
}

TEST_F(InstallTest, ASecondTakerInThisProcessFailsAtOnceUntilTheFirstLetsGo) {
  // Held in an optional so that reset() can release it halfway through the test.
  std::optional<tovik::platform::FileLock> first{exclusive(folder).value()};
  // Starts as a failure with other text than lock_held_message, so a call that never stored its
  // result could not pass.
  tovik::Result<tovik::platform::FileLock> second = tovik::fail("not run");
  // The second taker runs on a thread of its own. Joining at once makes its result visible here
  // without a race; a taker that waited for the lock would hang the test instead of failing.
  std::thread([&] { second = exclusive(folder); }).join();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().to_string(), lock_held_message);

  first.reset();
  std::thread([&] { second = exclusive(folder); }).join();
  EXPECT_TRUE(second) << second.error().to_string();
}

TEST_F(InstallTest, ExclusiveReportsTheSystemsErrors) {
  // A plain file at this path keeps the game folder from being created.
  put(game, "a file where game/ belongs");
  auto lock = exclusive(folder);
  ASSERT_FALSE(lock);
  EXPECT_NE(tovik::find_kind(lock.error(), tovik::Kind::system_io), nullptr) << lock.error().to_string();

  // A folder in the lock file's place: the system's reason (Linux's "Is a
  // directory", the platform's own words where the system has none), as the
  // platform gives it.
  fs::remove(game);
  // Creates game/ again, now as a folder, with install.lock as a folder inside it. The plain file
  // had to go first.
  fs::create_directories(game / "install.lock");
  lock = exclusive(folder);
  ASSERT_FALSE(lock);
  const tovik::Error* io = tovik::find_kind(lock.error(), tovik::Kind::system_io);
  ASSERT_NE(io, nullptr);
  // The same lock attempt made directly supplies the expected text and error code, so none is
  // written out for each system.
  const auto direct = tovik::platform::try_lock_file(game / "install.lock");
  ASSERT_FALSE(direct);
  EXPECT_EQ(io->to_string(), direct.error().to_string());
  EXPECT_EQ(io->os_error(), direct.error().os_error());
}

// Each row sets an offer against b1 at version 5. Without the game on disk, version and build name
// no longer hold a fetch back: b1 itself and even b0 at version 1 are fetched.
TEST_F(InstallTest, Plan) {
  struct Case {
    std::string_view name;
    std::string latest;
    bool with_game = true;
    std::string folder_app = "tovik";
    // Contents of game/refused, one build name to a line; empty means the file is not written.
    std::string refused;
    Plan plan;
  };
  // No row has a "launcher" member, so the address is the portal with a single slash.
  const std::string get = "https://portal.example/";
  // Only a whole, non-negative number counts as a version: 4 is older than 5 and gives Nothing,
  // while "5", -1 and 4.0 are passed over and b2 is fetched. The pc-shell numbers matter once a
  // build is refused: 3 against the folder's 2 asks for a new launcher, 1 or 2 stays Refused.
  // Without a refusal, all three are fetched. Refused lines match whole, with a CRLF ending
  // ignored, so "b2 ", "b" and "b22" do not refuse b2.
  const Case cases[] = {
      {"no build", R"({"version":9,"app":"tovik"})", true, "tovik", "", Nothing{}},
      {"not an object", R"(["b2"])", true, "tovik", "", Nothing{}},
      {"build a number", R"({"build":2,"app":"tovik"})", true, "tovik", "", Nothing{}},
      {"build with a separator", R"({"build":"a/b","app":"tovik"})", true, "tovik", "", Nothing{}},
      {"build a backslash path", R"({"build":"a\\b","app":"tovik"})", true, "tovik", "", Nothing{}},
      {"build a device", R"({"build":"nul","app":"tovik"})", true, "tovik", "", Nothing{}},
      {"build a device with extension", R"({"build":"COM1.txt","app":"tovik"})", true, "tovik", "",
       Nothing{}},
      {"build the running one", R"({"build":"b1","version":9,"app":"tovik"})", true, "tovik", "", Nothing{}},
      {"same version", R"({"build":"b2","version":5,"app":"tovik"})", true, "tovik", "", Nothing{}},
      {"older version", R"({"build":"b2","version":4,"app":"tovik"})", true, "tovik", "", Nothing{}},
      {"newer version", R"({"build":"b2","version":6,"app":"tovik"})", true, "tovik", "", Fetch{"b2"}},
      {"version as text", R"({"build":"b2","version":"5","app":"tovik"})", true, "tovik", "", Fetch{"b2"}},
      {"version negative", R"({"build":"b2","version":-1,"app":"tovik"})", true, "tovik", "", Fetch{"b2"}},
      {"version fractional", R"({"build":"b2","version":4.0,"app":"tovik"})", true, "tovik", "", Fetch{"b2"}},
      {"no version", R"({"build":"b2","app":"tovik"})", true, "tovik", "", Fetch{"b2"}},
      {"no game: the running build", R"({"build":"b1","version":5,"app":"tovik"})", false, "tovik", "",
       Fetch{"b1"}},
      {"no game: an older one", R"({"build":"b0","version":1,"app":"tovik"})", false, "tovik", "",
       Fetch{"b0"}},
      {"no app, contract folder", R"({"build":"b2","version":6})", true, "pc-shell-2", "", NewLauncher{get}},
      {"app a number", R"({"build":"b2","version":6,"app":2})", true, "tovik", "", NewLauncher{get}},
      {"other app", R"({"build":"b2","version":6,"app":"other"})", true, "tovik", "", NewLauncher{get}},
      {"contract app, plain folder", R"({"build":"b2","version":6,"app":"pc-shell-3"})", true, "tovik", "",
       NewLauncher{get}},
      {"plain app, contract folder", R"({"build":"b2","version":6,"app":"tovik"})", true, "pc-shell-2", "",
       NewLauncher{get}},
      {"newer shell", R"({"build":"b2","version":6,"app":"pc-shell-3"})", true, "pc-shell-2", "",
       Fetch{"b2"}},
      {"older shell", R"({"build":"b2","version":6,"app":"pc-shell-1"})", true, "pc-shell-2", "",
       Fetch{"b2"}},
      {"same shell spelled otherwise", R"({"build":"b2","version":6,"app":"pc-shell-+02"})", true,
       "pc-shell-2", "", Fetch{"b2"}},
      {"refused, newer shell", R"({"build":"b2","version":6,"app":"pc-shell-3"})", true, "pc-shell-2", "b2\n",
       NewLauncher{get}},
      {"refused, older shell", R"({"build":"b2","version":6,"app":"pc-shell-1"})", true, "pc-shell-2", "b2\n",
       Refused{"b2"}},
      {"refused, same shell", R"({"build":"b2","version":6,"app":"pc-shell-2"})", true, "pc-shell-2", "b2\n",
       Refused{"b2"}},
      {"refused, same plain app", R"({"build":"b2","version":6,"app":"tovik"})", true, "tovik", "x\r\nb2\r\n",
       Refused{"b2"}},
      {"refused line differs", R"({"build":"b2","version":6,"app":"tovik"})", true, "tovik", "b2 \nb\nb22\n",
       Fetch{"b2"}},
  };
  for (const Case& c : cases) {
    // Clears the game and refused file of the row before; bundled() then writes the game afresh,
    // so it has to come after this.
    fs::remove_all(folder.root);
    fs::create_directories(folder.root);
    folder.app = c.folder_app;
    const folder::Running running = bundled(5, c.with_game);
    if (!c.refused.empty()) put(game / "refused", c.refused);
    const tovik_json::Value latest = tovik_json::parse(c.latest).value();
    EXPECT_EQ(plan(latest, folder, running), c.plan) << c.name;
  }
}

// A build name becomes a folder name: where the system folds case, an
// offered "B1" is the running "b1" (laying it out would replace the running
// build's folder) and a refused "b2" refuses "B2". On Linux they are other
// builds.
TEST_F(InstallTest, PlanComparesBuildNamesAsTheSystemComparesFolderNames) {
  // Refused carries the spelling of the offer, not that of the refused file: an offered "b2"
  // against a line "B2" gives Refused{"b2"}.
  const struct {
    std::string latest;
    std::string refused;
    Plan same;   // where the system takes both names for one folder
    Plan other;  // where it does not
  } cases[] = {
      {R"({"build":"B1","version":9,"app":"tovik"})", "", Nothing{}, Fetch{"B1"}},
      {R"({"build":"b2","version":9,"app":"tovik"})", "B2\n", Refused{"b2"}, Fetch{"b2"}},
      {R"({"build":"B2","version":9,"app":"tovik"})", "x\nb2\n", Refused{"B2"}, Fetch{"B2"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder.root);
    fs::create_directories(folder.root);
    const folder::Running running = bundled(5);
    if (!c.refused.empty()) put(game / "refused", c.refused);
    const tovik_json::Value latest = tovik_json::parse(c.latest).value();
    // One question to the system about case picks the expected column for every row, the b2 rows
    // included.
    const bool same = tovik::platform::same_name("b1", "B1");
    EXPECT_EQ(plan(latest, folder, running), same ? c.same : c.other) << c.latest << " " << c.refused;
  }
}

TEST_F(InstallTest, NewLauncherAddress) {
  struct Case {
    std::string portal;
    std::string launcher;  // the member as JSON, or empty for none
    std::string address;
  };
  const Case cases[] = {
      {"https://p.example//", R"("/get")", "https://p.example/get"},
      {"https://p.example//", R"("get")", "https://p.example/"},
      {"https://p.example", R"("")", "https://p.example/"},
      {"https://p.example", R"(7)", "https://p.example/"},
      {"https://p.example/", "", "https://p.example/"},
      {"http://127.0.0.1:8080", R"("/launcher/get?x=1")", "http://127.0.0.1:8080/launcher/get?x=1"},
  };
  const folder::Running running = bundled(5);
  for (const Case& c : cases) {
    folder.portal = c.portal;
    // The comma belongs to the optional member, so leaving the member out still yields valid JSON.
    const std::string launcher = c.launcher.empty() ? "" : R"(,"launcher":)" + c.launcher;
    // The app "other" differs from the folder's "tovik", which leads to NewLauncher whatever the
    // address is.
    const tovik_json::Value latest =
        tovik_json::parse(fmt::format(R"({{"build":"b2","version":6,"app":"other"{}}})", launcher)).value();
    EXPECT_EQ(plan(latest, folder, running), Plan{NewLauncher{c.address}}) << c.portal << " " << c.launcher;
  }
}

class TidyTest : public InstallTest {
 protected:
  // Downloaded state of an older build b0 and its leftovers.
  void downloaded_state() {
    // Writes no current.json: a test that needs one adds it, and without one this state counts as
    // older than the bundled build.
    put(game / "packs" / "b0.json", "{}");
    put(game / "store" / hash_of('a'), "a");
    put(game / "store" / (hash_of('b') + ".partial"), "b");
    put(game / "builds" / "b0" / "bin" / "tovik-viewer.exe", "game");
    put(game / "builds" / "b2.partial" / "x", "x");
    put(game / "builds" / "notes.txt", "a stray file");
  }
  // Leaves current.json out, since some callers never write it.
  bool all_state_kept() {
    return fs::exists(game / "packs" / "b0.json") && fs::exists(game / "store" / hash_of('a')) &&
           fs::exists(game / "store" / (hash_of('b') + ".partial")) &&
           fs::exists(game / "builds" / "b0" / "bin" / "tovik-viewer.exe") &&
           fs::exists(game / "builds" / "b2.partial" / "x") && fs::exists(game / "builds" / "notes.txt");
  }
  // packs and store must be emptied but still exist, as is_empty throws on a missing path. In
  // builds the folders go, while the stray plain file stays.
  bool all_state_cleared() {
    return fs::is_empty(game / "packs") && fs::is_empty(game / "store") &&
           !fs::exists(game / "builds" / "b0") && !fs::exists(game / "builds" / "b2.partial") &&
           fs::exists(game / "builds" / "notes.txt") && !fs::exists(game / "current.json");
  }
};

TEST_F(TidyTest, ClearsDownloadedStateOlderThanTheBundledBuild) {
  struct Case {
    std::optional<std::string> current;
    bool kept;
  };
  // The bundled build is version 5, and an equal version is enough to keep the state. A
  // current.json that is missing, unparsable or without a whole, non-negative version is cleared
  // like an older one. Of two version members the last counts, so 4 then 5 is kept.
  const Case cases[] = {
      {std::nullopt, false},        {"not json", false},
      {R"({"build":"b0"})", false}, {R"({"version":"5"})", false},
      {R"({"version":-5})", false}, {R"({"version":5.5})", false},
      {R"({"version":4})", false},  {R"({"version":5})", true},
      {R"({"version":6})", true},   {R"({"version":4,"version":5})", true},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder.root);
    downloaded_state();
    if (c.current) put(game / "current.json", *c.current);
    tidy(folder, bundled(5));
    if (c.kept) {
      EXPECT_TRUE(all_state_kept()) << c.current.value_or("none");
      // A kept current.json must also be unchanged, byte for byte.
      EXPECT_EQ(file(game / "current.json"), c.current);
    } else {
      EXPECT_TRUE(all_state_cleared()) << c.current.value_or("none");
    }
  }
}

TEST_F(TidyTest, LeavesADownloadedBuildAlone) {
  downloaded_state();
  folder::Running running = bundled(5);
  // There is no current.json, so for a bundled build this state would be cleared; the flag alone
  // makes the difference.
  running.downloaded = true;
  running.dir = game / "builds" / "b1";
  tidy(folder, running);
  EXPECT_TRUE(all_state_kept());
  // No lock file means tidy returned before it tried to take the lock.
  EXPECT_FALSE(fs::exists(game / "install.lock"));
}

TEST_F(TidyTest, SkipsWhileAnotherWindowHoldsTheLock) {
  downloaded_state();
  // The named variable holds the lock until the test ends. With the lock free, the same call would
  // clear everything, as there is no current.json.
  const auto lock = exclusive(folder);
  ASSERT_TRUE(lock);
  tidy(folder, bundled(5));
  EXPECT_TRUE(all_state_kept());
}

TEST_F(InstallTest, SettledDeletesTheAttemptCounter) {
  // At this point even game/ does not exist.
  settled(folder);  // nothing to delete yet
  put(game / "attempts", "2");
  settled(folder);
  EXPECT_FALSE(fs::exists(game / "attempts"));
}

TEST_F(InstallTest, CollectBuildsKeepsOnlyKeptBuildsAndPlainFiles) {
  const fs::path builds = folder.builds();
  collect_builds(builds, {});  // a missing folder is fine
  EXPECT_FALSE(fs::exists(builds));

  put(builds / "b1" / "tovik-viewer.exe", "game");
  put(builds / "b2" / "deep" / "file", "x");
  put(builds / "b1.partial" / "file", "x");
  // Not in the kept list, yet it survives, because collecting removes folders and links but no
  // plain files.
  put(builds / "b3", "a plain file named like a build");
  // Lies behind the link planted next. Collecting may take the link away but must not follow it
  // and delete this file.
  put(folder.root / "elsewhere" / "precious", "keep");
  const bool linked = tovik::test_support::plant_folder_link(folder.root / "elsewhere", builds / "linked");
  // Wine reports a Linux link it shows as a folder link removed, and leaves
  // it: whether this system can take a link away is seen on a second one.
  bool removable = false;
  if (tovik::test_support::plant_folder_link(folder.root / "elsewhere", folder.root / "probe")) {
    (void)tovik::platform::remove_tree(folder.root / "probe");
    removable = tovik::platform::kind_of(folder.root / "probe") == tovik::platform::NameKind::missing;
  }
  // Names are compared whole, so keeping b1 does not keep b1.partial.
  const tovik_update::Manifest kept[] = {manifest("b1", 1)};
  collect_builds(builds, kept);
  EXPECT_TRUE(fs::exists(builds / "b1" / "tovik-viewer.exe"));
  EXPECT_FALSE(fs::exists(builds / "b2"));
  EXPECT_FALSE(fs::exists(builds / "b1.partial"));
  EXPECT_TRUE(fs::is_regular_file(builds / "b3"));
  // symlink_status looks at the link itself. A plain exists would follow it and miss a link left
  // dangling.
  if (removable) EXPECT_FALSE(fs::exists(fs::symlink_status(builds / "linked")));
  EXPECT_EQ(file(folder.root / "elsewhere" / "precious"), "keep");

  // An empty kept list spares no build folder, not even the one kept a moment ago.
  collect_builds(builds, {});
  EXPECT_FALSE(fs::exists(builds / "b1"));
  EXPECT_TRUE(fs::is_regular_file(builds / "b3"));
  // The skips come last because GTEST_SKIP returns from the test, and the checks above should run
  // on every system.
  if (!linked) GTEST_SKIP() << "no folder link here: collected without one";
  if (!removable) GTEST_SKIP() << "no link can be removed here: the link's removal was not checked";
}

// The folder of a kept build, spelled otherwise, is kept where the system
// takes both spellings for one name, and is another build's elsewhere.
TEST_F(InstallTest, CollectBuildsKeepsAKeptBuildInTheSystemsSpelling) {
  const fs::path builds = folder.builds();
  const tovik_update::Manifest kept[] = {manifest("b1", 1)};
  for (const std::string_view on_disk : {"b1", "B1"}) {
    // Needed between spellings: where case is folded, writing under "B1" would land in the
    // existing "b1" folder and leave its old spelling on disk.
    fs::remove_all(builds);
    put(builds / on_disk / "tovik-viewer.exe", "game");
    collect_builds(builds, kept);
    // The "b1" round must keep the folder everywhere; the "B1" round keeps it only where the
    // system folds case.
    EXPECT_EQ(fs::exists(builds / on_disk / "tovik-viewer.exe"), tovik::platform::same_name(on_disk, "b1"))
        << on_disk;
  }
}

}  // namespace
}  // namespace tovik_launcher::install
