/*
 * Drives follow() and follow_at_start() against a launcher folder and a build laid out as real
 * files in a temporary directory, then checks both the returned result and what is left on disk. A
 * test packs files into the build, which also lists them in the manifest, runs the update and
 * reads the folder back. The in-memory folder record, launcher.json and the manifest are separate
 * state, so a test can change one and leave the others. Table-driven tests reuse one fixture
 * across their cases and must clear the manifest's file list between packs of the same name.
 */
#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "launcher/install/work.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/sha256.hpp"
#include "launcher/install/install.hpp"
#include "launcher/install/tests/follow_folder.hpp"
#include "platform/files.hpp"
#include "platform/system_error.hpp"

namespace tovik_launcher::install {
namespace {

namespace fs = std::filesystem;
using tovik::test_support::put;

// Compared as a whole with the notice. The part in parentheses is the reason; the words around it
// are the same when the notice reports a failed update instead of a held lock.
constexpr std::string_view lock_held_notice =
    "The launcher could not update itself (another launcher window is updating this game: close it, or wait "
    "for it). You can still play; it tries again at its next start.";

// The launcher folder as the window opened it, and one laid-out build b2
// whose manifest lists exactly the files the test added.
class FollowTest : public testing::Test {
 protected:
  // Declaration order matters from here down: root is taken from temp, and build and folder from
  // root, so each initialiser needs the members above it. Being first, temp is also destroyed
  // after them.
  tovik::test_support::TempDir temp{"tovik-follow"};
  fs::path root = temp.path();
  fs::path build = root / "game" / "builds" / "b2";
  // The app equals the one in old_folder, so by default no newer shell is due. A test that wants
  // the shell replaced raises the app to pc-shell-2 or lowers the folder's.
  tovik_update::Manifest manifest{.build = "b2", .version = 9, .app = "pc-shell-1", .files = {}};
  // This record is not refreshed when a test rewrites launcher.json, so the two can disagree. Some
  // cases rely on that to show which of them a decision is taken from.
  folder::Folder folder = testing_follow::old_folder(root);

  // Table loops also call this by hand to put the starting files back between cases. It neither
  // empties manifest.files nor deletes files an earlier case placed; the loops do that themselves
  // where it matters.
  void SetUp() override {
    // The same 32 bytes that old_folder builds its signers from, so the folder on disk agrees with
    // the record.
    put(root / "update.pub", std::string(32, 'k'));
    put(root / "server.der", "old certificate");
    launcher(testing_follow::old_launcher_json);
    fs::create_directories(build);
  }

  void launcher(std::string_view json) { put(root / "launcher.json", json); }
  // A failed read comes back as the error text in angle brackets, so a comparison with expected
  // content fails and shows the reason. Reads are capped at 1 << 20, that is 1048576 bytes, well
  // above any file written here.
  std::string file(const fs::path& path) {
    auto bytes = tovik::platform::read_capped(path, 1 << 20);
    return bytes ? *bytes : "<" + bytes.error().to_string() + ">";
  }
  // Lays `bytes` out as the build's launcher/<name> and lists it.
  void pack(std::string_view name, std::string_view bytes) {
    const std::string path = "launcher/" + std::string(name);
    put(build / path, bytes);
    // Hash and size are taken from the same bytes just written, so the entry is right until a test
    // alters the file behind it. Packing one name twice would leave two entries with the same
    // path.
    manifest.files.push_back(
        {.path = path, .sha256 = tovik::Sha256::hex_of(bytes), .size = bytes.size(), .packed = std::nullopt});
  }
  // An empty Rename tests false and selects the call without a rename argument, so most tests run
  // with follow's own default. Only a test that passes a function replaces that step.
  tovik::Result<Followed> run(const Rename& rename = {}) {
    return rename ? follow(folder, build, manifest, rename) : follow(folder, build, manifest);
  }
  // Success gives the word "followed", so a test that expects an error fails with readable text
  // and never asks a successful result for its error.
  std::string error_of(const tovik::Result<Followed>& result) {
    return result ? std::string("followed") : result.error().to_string();
  }
};

// What the injected renames fall through to when they do not refuse a call. The error_code
// overload keeps a failure from throwing and turns it into a Status.
tovik::Status real_rename(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return tovik::fail(tovik::platform::system_error(ec));
  return {};
}

// The old launcher.json has unsorted keys, a nested array and a field the update does not touch.
// The rewrite sorts keys at each level, so {"b":1,"a":2} becomes {"a":2,"b":1}, and it keeps zeta
// and version. The pack's own extra field, "other", is not carried over.
TEST_F(FollowTest, ChangesAddressesAndPlacesTrustFiles) {
  launcher(R"({"zeta":[{"b":1,"a":2}],"server":"old:1","portal":"https://old.example","platform":"win",)"
           R"("app":"pc-shell-1","version":3})");
  pack("folder.json",
       R"({"server":"new:2","portal":"http://new.example","platform":"win","gateway":"gate:3","other":1})");
  pack("server.der", "new certificate");
  pack("realm-ca.der", "realm ca");
  pack("realm-deny.txt", "same deny list");
  put(root / "realm-deny.txt", "same deny list");
  // Equal content would hide a replacement by an identical copy, so the file's identity is
  // recorded before the run and compared afterwards.
  const tovik::test_support::SecondName deny_before(root / "realm-deny.txt", temp.path() / "game");

  const auto followed = run();
  ASSERT_TRUE(followed) << followed.error().to_string();
  // The order is part of the result: addresses first, then the trust files that were placed.
  // realm-deny.txt is missing because its bytes were already the same.
  EXPECT_EQ(followed->changed,
            (std::vector<std::string>{"server", "portal", "gateway", "server.der", "realm-ca.der"}));
  EXPECT_FALSE(followed->shell);
  EXPECT_EQ(file(root / "launcher.json"),
            R"({"app":"pc-shell-1","gateway":"gate:3","platform":"win","portal":"http://new.example",)"
            R"("server":"new:2","version":3,"zeta":[{"a":2,"b":1}]})");
  EXPECT_EQ(file(root / "server.der"), "new certificate");
  EXPECT_EQ(file(root / "realm-ca.der"), "realm ca");
  EXPECT_TRUE(deny_before.same_file()) << "an equal trust file is left alone";
  for (const char* leftover : {"server.der.new", "server.der.old", "realm-ca.der.new", "server.partial"}) {
    EXPECT_FALSE(fs::exists(root / leftover)) << leftover;
  }
}

// The spaces in this launcher.json are deliberate: a rewrite would sort the keys and drop them, so
// an equal text proves the file was not written. The manifest also lists a file outside launcher/,
// which must count for nothing here.
TEST_F(FollowTest, ABuildThatBringsNothingWritesNothing) {
  const std::string written =
      R"({ "server":"old:1", "portal":"https://old.example", "platform":"win", "app":"pc-shell-1"})";
  launcher(written);
  put(build / "tovik-viewer.exe", "game");
  manifest.files.push_back({.path = "tovik-viewer.exe",
                            .sha256 = tovik::Sha256::hex_of("game"),
                            .size = 4,
                            .packed = std::nullopt});
  pack("server.der", "old certificate");  // the same as the folder's

  const auto followed = run();
  ASSERT_TRUE(followed) << followed.error().to_string();
  EXPECT_TRUE(followed->changed.empty());
  EXPECT_FALSE(followed->shell);
  EXPECT_EQ(file(root / "launcher.json"), written);
}

// The record's gateway is empty in each case, yet a text gateway in launcher.json is still
// reported as changed. The comparison is therefore with the file on disk and not with the record.
TEST_F(FollowTest, AGatewayTheBuildNoLongerNamesGoes) {
  struct Case {
    const char* name;
    std::string launcher;
    std::vector<std::string> changed;
    std::string after;  // empty: not rewritten
  };
  const std::string same =
      R"("server":"old:1","portal":"https://old.example","platform":"win","app":"pc-shell-1")";
  // With a repeated key the last value counts: 5 is followed by "gate:3", so the gateway is text
  // and both entries go. A null gateway is not text, so nothing changes and the file keeps its
  // exact bytes.
  const Case cases[] = {
      {"a text gateway",
       "{" + same + R"(,"gateway":"gate:3"})",
       {"gateway"},
       R"({"app":"pc-shell-1","platform":"win","portal":"https://old.example","server":"old:1"})"},
      {"a repeated one",
       "{" + same + R"(,"gateway":5,"gateway":"gate:3"})",
       {"gateway"},
       R"({"app":"pc-shell-1","platform":"win","portal":"https://old.example","server":"old:1"})"},
      {"a gateway that is no text stays", "{" + same + R"(,"gateway":null})", {}, ""},
      {"no gateway", "{" + same + "}", {}, ""},
  };
  // The addresses equal the old ones, which leaves the gateway as the only possible change. A null
  // gateway in the pack means that it names none.
  pack("folder.json", R"({"server":"old:1","portal":"https://old.example","platform":"win","gateway":null})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launcher(c.launcher);
    const auto followed = run();
    ASSERT_TRUE(followed) << followed.error().to_string();
    EXPECT_EQ(followed->changed, c.changed);
    EXPECT_EQ(file(root / "launcher.json"), c.after.empty() ? c.launcher : c.after);
  }
}

TEST_F(FollowTest, PackFolderJsonIsChecked) {
  const std::string ok_server = R"("server":"new:2")";
  const std::string ok_portal = R"("portal":"https://new.example")";
  const std::string ok_platform = R"("platform":"win")";
  // Joins ready-made fields into one object. The extra part must bring its own leading comma,
  // since nothing is added before it.
  const auto object = [&](std::string server, std::string portal, std::string extra = "") {
    return "{" + server + "," + portal + "," + ok_platform + extra + "}";
  };
  struct Case {
    const char* name;
    std::string json;
    std::string error;  // empty: followed
  };
  // Trailing spaces are valid JSON, so padding this text to 4096 and 4097 bytes changes only its
  // length and tests the cap by itself.
  const std::string padded = object(ok_server, ok_portal);
  // Server names may have 1 to 256 bytes: 256 passes, while 257 and 0 give the same error. The
  // array form is positional: server, portal, platform and an optional gateway. A null gateway is
  // accepted but an empty one is refused. A repeated key is an error here, unlike in
  // launcher.json, where the last value wins.
  const Case cases[] = {
      {"plain", padded, ""},
      {"exactly the cap", padded + std::string(4096 - padded.size(), ' '), ""},
      {"past the cap", padded + std::string(4097 - padded.size(), ' '), "folder.json is too large"},
      {"array form", R"(["new:2","https://new.example","win"])", ""},
      {"array form with a gateway", R"(["new:2","https://new.example","win","gate:3"])", ""},
      {"null gateway", object(ok_server, ok_portal, R"(,"gateway":null)"), ""},
      {"server of 256 bytes", object(R"("server":")" + std::string(256, 's') + "\"", ok_portal), ""},
      {"server of 257 bytes", object(R"("server":")" + std::string(257, 's') + "\"", ok_portal),
       "the pack's folder.json names no server"},
      {"empty server", object(R"("server":"")", ok_portal), "the pack's folder.json names no server"},
      {"portal with a C1 control", object(ok_server, R"("portal":"https://new.example\u0085")"),
       "the pack's folder.json names no portal"},
      {"portal not http", object(ok_server, R"("portal":"ftp://new.example")"),
       "the pack's portal is not an http address"},
      {"gateway with a tab", object(ok_server, ok_portal, R"(,"gateway":"gate\t3")"),
       "the pack's folder.json names a bad gateway"},
      {"empty gateway", object(ok_server, ok_portal, R"(,"gateway":"")"),
       "the pack's folder.json names a bad gateway"},
      {"another platform", R"({"server":"new:2","portal":"https://new.example","platform":"mac"})",
       "the pack's folder is for another platform"},
      {"missing server", "{" + ok_portal + "," + ok_platform + "}",
       "the pack's folder.json is not valid: missing field `server`"},
      {"repeated key", object(ok_server, ok_portal, R"(,"server":"x:1")"),
       "the pack's folder.json is not valid: duplicate field `server`"},
      {"not JSON", "{", "the pack's folder.json is not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manifest.files.clear();
    // An accepted case has already written new:2 to launcher.json. Without this reset the next
    // case would find the server unchanged, and its first reported change would not be "server".
    SetUp();
    pack("folder.json", c.json);
    const auto followed = run();
    if (c.error.empty()) {
      ASSERT_TRUE(followed) << followed.error().to_string();
      EXPECT_EQ(followed->changed.front(), "server");
    } else {
      // Only the start is compared, because the text for broken JSON goes on with details from the
      // parser.
      EXPECT_TRUE(error_of(followed).starts_with(c.error)) << error_of(followed);
      EXPECT_EQ(file(root / "launcher.json"), testing_follow::old_launcher_json);
    }
  }
}

// folder.json is valid and would change the server, but one bad file elsewhere in the pack must
// stop the whole update before launcher.json is written.
TEST_F(FollowTest, PackFilesMustBeWhatThePackSigned) {
  pack("folder.json", R"({"server":"new:2","portal":"https://new.example","platform":"win"})");
  pack("realm-ca.der", "realm ca");
  // The same eight bytes in length as the listed file, so the size still matches and only the hash
  // can tell them apart.
  put(build / "launcher" / "realm-ca.der", "realm cb");
  EXPECT_EQ(error_of(run()), "launcher/realm-ca.der is not the file the pack signed");
  EXPECT_FALSE(fs::exists(root / "realm-ca.der"));
  EXPECT_EQ(file(root / "launcher.json"), testing_follow::old_launcher_json);

  // A listed file that is absent gives the same error as an altered one.
  fs::remove(build / "launcher" / "realm-ca.der");
  EXPECT_EQ(error_of(run()), "launcher/realm-ca.der is not the file the pack signed");
}

// The leading # makes the whole file one comment line, so it is a valid deny list and only its
// size is tested: 1 + 65535 is exactly 65536 bytes, and one more is refused.
TEST_F(FollowTest, TrustFilesAreCapped) {
  pack("realm-deny.txt", "#" + std::string(65535, 'd'));
  ASSERT_TRUE(run()) << "exactly the cap is read";
  EXPECT_EQ(file(root / "realm-deny.txt").size(), 65536u);

  // pack appends, so the old entry has to go before the same name is packed again.
  manifest.files.clear();
  pack("realm-deny.txt", "#" + std::string(65536, 'd'));
  EXPECT_EQ(error_of(run()), "the pack's realm-deny.txt is too large");
}

TEST_F(FollowTest, ANewerShellIsPlacedWithItsLibraries) {
  struct Case {
    const char* name;
    std::string folder_app;
    std::string build_app;
    bool newer;
  };
  // The number at the end of the app decides: the shell is replaced only when the build's is
  // higher. A folder app without one counts as older than pc-shell-1, and a build app without one
  // never counts as newer.
  const Case cases[] = {
      {"a newer contract", "pc-shell-1", "pc-shell-2", true},
      {"a folder without a contract", "tovik", "pc-shell-1", true},
      {"the same contract", "pc-shell-2", "pc-shell-2", false},
      {"an older contract", "pc-shell-3", "pc-shell-2", false},
      {"a build without a contract", "pc-shell-1", "tovik", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manifest.files.clear();
    SetUp();
    put(root / "tovik-launcher.exe", "old shell");
    // SetUp does not delete what a newer case placed, and the later cases check that c.dll is
    // absent.
    for (const char* gone : {"A.DLL", "c.dll", "tovik-launcher.exe.old"}) fs::remove(root / gone);
    const std::string before = file(root / "launcher.json");
    // Only the record changes; SetUp has just written pc-shell-1 to launcher.json. With pc-shell-2
    // in the record and in the build no shell is placed, so the folder's side of the comparison
    // comes from the record.
    folder.app = c.folder_app;
    manifest.app = c.build_app;
    pack("tovik-launcher.exe", "new shell");
    // Libraries are recognised by extension whatever its case, and only directly under launcher/.
    // That is why sub/b.dll and notes.txt must not appear in the folder, neither under their path
    // nor by bare name.
    pack("A.DLL", "library a");
    pack("c.dll", "library c");
    pack("sub/b.dll", "not a library of the shell");
    pack("notes.txt", "not a library either");

    const auto followed = run();
    ASSERT_TRUE(followed) << followed.error().to_string();
    EXPECT_EQ(followed->shell, c.newer);
    // launcher.json gets the new app when the shell is replaced, but that is reported through the
    // shell flag and not in this list.
    EXPECT_TRUE(followed->changed.empty());
    if (c.newer) {
      EXPECT_EQ(file(root / "tovik-launcher.exe"), "new shell");
      // The new shell has to be startable by its owner, so its content alone is not enough.
      EXPECT_EQ(fs::status(root / "tovik-launcher.exe").permissions() & fs::perms::owner_exec,
                fs::perms::owner_exec);
      EXPECT_EQ(file(root / "A.DLL"), "library a");
      EXPECT_EQ(file(root / "c.dll"), "library c");
      EXPECT_EQ(file(root / "launcher.json"),
                fmt::format(R"({{"app":"{}","platform":"win",)"
                            R"("portal":"https://old.example","server":"old:1"}})",
                            c.build_app));
    } else {
      EXPECT_EQ(file(root / "tovik-launcher.exe"), "old shell");
      EXPECT_FALSE(fs::exists(root / "c.dll"));
      EXPECT_EQ(file(root / "launcher.json"), before);
    }
    EXPECT_FALSE(fs::exists(root / "sub"));
    EXPECT_FALSE(fs::exists(root / "b.dll"));
    EXPECT_FALSE(fs::exists(root / "notes.txt"));
  }
}

// The build asks for a newer shell but packs only a library. This has to be noticed before
// anything is placed, or the old shell would be left beside a new library.
TEST_F(FollowTest, ANewerShellMustBeInThePack) {
  manifest.app = "pc-shell-2";
  pack("c.dll", "library c");
  EXPECT_EQ(error_of(run()), "the pack carries no launcher shell");
  EXPECT_FALSE(fs::exists(root / "c.dll"));
  EXPECT_EQ(file(root / "launcher.json"), testing_follow::old_launcher_json);
}

TEST_F(FollowTest, AShellInUseIsRenamedAside) {
  manifest.app = "pc-shell-2";
  put(root / "tovik-launcher.exe", "old shell");
  // A leftover from an earlier update already holds the name the old shell is moved to. It must
  // not block the move.
  put(root / "tovik-launcher.exe.old", "an older shell left behind");
  pack("tovik-launcher.exe", "new shell");
  const fs::path target = root / "tovik-launcher.exe";
  std::vector<std::string> calls;
  bool refused = false;
  const auto followed = run([&](const fs::path& from, const fs::path& to) -> tovik::Status {
    calls.push_back(from.filename().string() + ">" + to.filename().string());
    // As a running program refuses to be written over, once.
    if (to == target && !refused) {
      refused = true;
      return tovik::fail(tovik::Error::from_errno(ETXTBSY));
    }
    return real_rename(from, to);
  });
  ASSERT_TRUE(followed) << followed.error().to_string();
  EXPECT_TRUE(followed->shell);
  // The new shell waits beside the target as .new. The first rename is refused, the running file
  // is moved to .old, and the same rename is then tried again. The list is complete, so the
  // rewrite of launcher.json does not go through the injected rename.
  EXPECT_EQ(calls, (std::vector<std::string>{"tovik-launcher.exe.new>tovik-launcher.exe",
                                             "tovik-launcher.exe>tovik-launcher.exe.old",
                                             "tovik-launcher.exe.new>tovik-launcher.exe"}));
  EXPECT_EQ(file(target), "new shell");
  EXPECT_FALSE(fs::exists(root / "tovik-launcher.exe.new"));
  EXPECT_FALSE(fs::exists(root / "tovik-launcher.exe.old")) << "nothing holds the old shell open here";
}

// Covers both points where the detour through .old can break. Whichever step fails, the folder
// must end with the old shell under its own name, no .new or .old file, and a launcher.json that
// still names the old app.
TEST_F(FollowTest, AFailedReplacementKeepsTheOldFile) {
  struct Case {
    const char* name;
    bool aside_fails;  // moving the old shell aside fails too
  };
  for (const Case c : {Case{"the move aside fails", true}, Case{"the second rename fails", false}}) {
    SCOPED_TRACE(c.name);
    manifest.files.clear();
    SetUp();
    manifest.app = "pc-shell-2";
    put(root / "tovik-launcher.exe", "old shell");
    pack("tovik-launcher.exe", "new shell");
    const fs::path target = root / "tovik-launcher.exe";
    const auto followed = run([&](const fs::path& from, const fs::path& to) -> tovik::Status {
      // The source name is checked as well as the target, so only the new shell is refused. Moving
      // .old back to the target must get through, or the second case could not end with the old
      // shell in place.
      if (to == target && from.filename() == "tovik-launcher.exe.new") {
        return tovik::fail(tovik::Error::from_errno(ETXTBSY));
      }
      if (c.aside_fails && from == target) return tovik::fail(tovik::Error::from_errno(EACCES));
      return real_rename(from, to);
    });
    ASSERT_FALSE(followed);
    EXPECT_EQ(followed.error().message(), "cannot put the new tovik-launcher.exe in the launcher folder");
    ASSERT_NE(followed.error().cause(), nullptr);
    // The cause is the last failure that mattered: when the move aside fails its EACCES is
    // reported, not the ETXTBSY that led to it. When only the retry fails, ETXTBSY remains.
    EXPECT_EQ(followed.error().cause()->os_error(), c.aside_fails ? EACCES : ETXTBSY);
    EXPECT_EQ(file(target), "old shell");
    EXPECT_FALSE(fs::exists(root / "tovik-launcher.exe.new"));
    EXPECT_FALSE(fs::exists(root / "tovik-launcher.exe.old"));
    EXPECT_EQ(file(root / "launcher.json"), testing_follow::old_launcher_json);
  }
}

TEST_F(FollowTest, ADirectoryInTheWay) {
  // The file from SetUp has to go first, because a directory cannot be created under a name a file
  // holds.
  fs::remove(root / "server.der");
  fs::create_directories(root / "server.der");
  pack("server.der", "new certificate");
  EXPECT_EQ(error_of(run()),
            "cannot put the new server.der in the launcher folder: a directory is in the way");
}

// Both cases also pack a new server address. With the lock held it is not applied and the folder
// comes back with old:1, but the user is told only when the build needs a newer shell.
TEST_F(FollowTest, AtStartAHeldLockGivesANoticeOnlyWhenTheShellIsNeeded) {
  struct Case {
    const char* name;
    std::string build_app;
    std::optional<std::string> notice;
  };
  const Case cases[] = {
      {"a newer shell needed", "pc-shell-2", std::string(lock_held_notice)},
      {"the same shell", "pc-shell-1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manifest.app = c.build_app;
    pack("folder.json", R"({"server":"new:2","portal":"https://new.example","platform":"win"})");
    // Held until the end of the loop body, so follow_at_start runs while the folder is locked.
    const auto lock = exclusive(folder);
    ASSERT_TRUE(lock);
    const folder::Running running{.manifest = manifest, .dir = build, .downloaded = true};
    const FollowedAtStart followed = follow_at_start(folder, running);
    EXPECT_EQ(followed.notice, c.notice);
    EXPECT_EQ(followed.folder.server, "old:1");
    // Leaves the list empty for the next case, which packs folder.json again.
    manifest.files.clear();
  }
}

TEST_F(FollowTest, AtStartAChangedFolderIsOpenedAgain) {
  pack("folder.json",
       R"({"server":"new:2","portal":"https://new.example","platform":"win","gateway":"g:1"})");

  // A build that was not downloaded changes nothing, even though its folder.json names a new
  // server. The same build marked as downloaded is followed right after, so the flag alone makes
  // the difference.
  const folder::Running bundled{.manifest = manifest, .dir = build, .downloaded = false};
  const FollowedAtStart untouched = follow_at_start(folder, bundled);
  EXPECT_EQ(untouched.folder.server, "old:1");
  EXPECT_EQ(file(root / "launcher.json"), testing_follow::old_launcher_json);

  const folder::Running running{.manifest = manifest, .dir = build, .downloaded = true};
  const FollowedAtStart followed = follow_at_start(folder, running);
  EXPECT_FALSE(followed.notice);
  // The new addresses are in the returned folder, while the one passed in still holds the old
  // record. A caller has to go on with the returned one.
  EXPECT_EQ(followed.folder.server, "new:2");
  EXPECT_EQ(followed.folder.portal, "https://new.example");
  EXPECT_EQ(followed.folder.gateway, "g:1");
  EXPECT_TRUE(exclusive(folder)) << "the lock is released";
}

// The same bad portal fails twice. With an equal app the error is dropped without a notice; with a
// newer one it becomes the reason in the notice.
TEST_F(FollowTest, AtStartAFailureWithoutANewerShellIsQuiet) {
  pack("folder.json", R"({"server":"new:2","portal":"ftp://new.example","platform":"win"})");
  const folder::Running running{.manifest = manifest, .dir = build, .downloaded = true};
  EXPECT_FALSE(follow_at_start(folder, running).notice);

  // No shell is packed either, yet the notice names the portal: folder.json is checked before the
  // missing shell is reported.
  manifest.app = "pc-shell-2";
  const folder::Running needs_shell{.manifest = manifest, .dir = build, .downloaded = true};
  EXPECT_EQ(follow_at_start(folder, needs_shell).notice,
            "The launcher could not update itself (the pack's portal is not an http address). You can still "
            "play; it tries again at its next start.");
}

}  // namespace
}  // namespace tovik_launcher::install

namespace tovik_launcher::install {
namespace {

// A trust file that the folder could not open with would leave it unable to
// start any window: it is read as the folder reads it before anything moves.
TEST_F(FollowTest, TrustFilesTheFolderCouldNotReadAreNotPlaced) {
  const std::string fingerprint(64, 'a');
  struct Case {
    const char* name;
    std::string deny;
    std::string error;
  };
  const Case cases[] = {
      {"not a fingerprint", "nonsense\n", "deny list line 1: a fingerprint is 64 hex digits: \"nonsense\""},
      {"not hex", "# refused\n\n" + std::string(63, 'a') + "g\n",
       "deny list line 3: not a hex fingerprint: \"" + std::string(63, 'a') + "g\""},
      {"not UTF-8", "\xff\n", "realm-deny.txt is not UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
  };
  // SetUp is not repeated, because no case may change the folder. The valid server.der and new
  // address packed alongside show that one unreadable deny list holds back the whole update.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manifest.files.clear();
    pack("folder.json", R"({"server":"new:2","portal":"https://new.example","platform":"win"})");
    pack("server.der", "new certificate");
    pack("realm-deny.txt", c.deny);
    EXPECT_EQ(error_of(run()), c.error);
    EXPECT_EQ(file(root / "server.der"), "old certificate");
    EXPECT_FALSE(fs::exists(root / "realm-deny.txt"));
    EXPECT_EQ(file(root / "launcher.json"), testing_follow::old_launcher_json);
  }

  manifest.files.clear();
  // A Windows line ending and a note after the fingerprint are both accepted. The file is placed
  // byte for byte, so neither is normalised away.
  pack("realm-deny.txt", "# refused\r\n" + fingerprint + " old key\n");
  ASSERT_TRUE(run());
  EXPECT_EQ(file(root / "realm-deny.txt"), "# refused\r\n" + fingerprint + " old key\n");
}

}  // namespace
}  // namespace tovik_launcher::install
