/*
 * Checks how a launcher folder is opened and how the running build is found, against real files in
 * a temporary directory. FolderTest lays down a signer key and a certificate, and each test adds
 * launcher.json or editor.json before calling Folder::open or local_portal. RunningTest builds on
 * it with a complete launcher.json and an opened Folder, then varies the pack files given to
 * Running::find. Many checks compare the full error text, so they pin the wording and the order of
 * failures as well as the outcome.
 */
#include "launcher/folder/folder.hpp"
#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "launcher-choice/folder.hpp"
#include "platform/files.hpp"
#include "platform/system_error.hpp"

namespace tovik_launcher::folder {
namespace {

namespace fs = std::filesystem;
using tovik::test_support::put;
using tovik_launcher_choice::folder::max_small_file_bytes;

// Sixty-four hex digits, the length of a SHA-256 in hex. The files these manifests list are never
// hashed here, so one value serves for all.
constexpr std::string_view hash = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

// The text of a manifest of `build` listing `paths`.
std::string manifest_text(std::string_view build, std::uint64_t version, std::vector<std::string> paths) {
  std::string files;
  for (const std::string& path : paths) {
    // The comma goes in before every entry but the first, so an empty list of paths gives
    // "files":[].
    if (!files.empty()) files += ',';
    files += fmt::format(R"({{"path":"{}","sha256":"{}","size":1}})", path, hash);
  }
  return fmt::format(R"({{"build":"{}","version":{},"app":"pc-shell-1","files":[{}]}})", build, version,
                     files);
}

// root is initialised from temp, so temp must stay declared before it. The directory is fresh for
// each test.
class FolderTest : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-folder"};
  fs::path root = temp.path();

  // The two files open() needs besides launcher.json: a 32-byte key for the signers and the realm
  // certificate. Each test writes its own launcher.json, so a failure can be traced to that text.
  void SetUp() override {
    put(root / "update.pub", std::string(32, 'k'));
    put(root / "server.der", "certificate");
  }

  void launcher(std::string_view json) { put(root / "launcher.json", json); }
  void editor(std::string_view json) { put(root / "editor.json", json); }

  // Gives "opened" on success, so that success and failure can be compared as plain strings in one
  // table.
  std::string error_of_open() {
    auto folder = Folder::open(root);
    if (folder) return "opened";
    return folder.error().to_string();
  }
};

// Every key open() looks for, plus "version", which it does not read and which must do no harm.
// The site ends in a slash to show that the slash is dropped.
constexpr std::string_view full =
    R"({"server":"realm.example:4433","portal":"https://portal.example","platform":"win","app":"pc-shell-2",)"
    R"("site":"https://site.example/","gateway":"gate.example:4433","version":9})";

TEST_F(FolderTest, OpensEveryField) {
  launcher(full);
  const auto folder = Folder::open(root);
  ASSERT_TRUE(folder) << folder.error().to_string();
  EXPECT_EQ(folder->root, root);
  EXPECT_EQ(folder->server, "realm.example:4433");
  EXPECT_EQ(folder->gateway, "gate.example:4433");
  EXPECT_EQ(folder->portal, "https://portal.example");
  EXPECT_EQ(folder->site, "https://site.example");
  EXPECT_EQ(folder->platform, "win");
  EXPECT_EQ(folder->app, "pc-shell-2");
  EXPECT_EQ(folder->trust, "certificate");
  // The single signer comes from the update.pub written in SetUp.
  EXPECT_EQ(folder->signers.signers().size(), 1u);
  EXPECT_EQ(folder->game(), root / "game");
  EXPECT_EQ(folder->builds(), root / "game" / "builds");
  ASSERT_TRUE(folder->portal_address);
  EXPECT_EQ(folder->portal_address->host, "portal.example");
  const auto client = folder->client({});
  ASSERT_TRUE(client);
  EXPECT_EQ(client->portal.host, "portal.example");
}

// Tests both sides of the cap. The padding is spaces after the closing brace, which JSON allows,
// so the length alone decides between the two outcomes.
TEST_F(FolderTest, LauncherFileIsCappedAtTheSmallFileLimit) {
  const std::string head = R"({"server":"s","portal":"https://p","platform":"w","app":"a"})";
  launcher(head + std::string(max_small_file_bytes - head.size(), ' '));
  EXPECT_EQ(error_of_open(), "opened");

  // One byte past the cap. The error must come from the read, since the text itself would still
  // parse.
  launcher(head + std::string(max_small_file_bytes + 1 - head.size(), ' '));
  EXPECT_EQ(error_of_open(), fmt::format("{} is too large", (root / "launcher.json").string()));
}

// Each case leaves out or spoils one key, and the expected text shows which lookup stops open().
// With "{}" all four required keys are missing and portal is named, as it is looked up first.
TEST_F(FolderTest, FailuresComeInTheirOrder) {
  struct Case {
    std::string_view name;
    std::string_view launcher;
    std::string_view error;
  };
  // A value of the wrong type must read just like a missing key, and a valid document that is no
  // object like one without keys. The last case shows that empty texts count as present.
  const Case cases[] = {
      {"not json", "{", "launcher.json is not valid: EOF while parsing an object at line 1 column 1"},
      {"no keys", "{}", "launcher.json names no portal"},
      {"not an object", "[1]", "launcher.json names no portal"},
      {"no server", R"({"portal":"https://p","platform":"w","app":"a"})", "launcher.json names no server"},
      {"no platform", R"({"portal":"https://p","server":"s","app":"a"})", "launcher.json names no platform"},
      {"no app", R"({"portal":"https://p","server":"s","platform":"w"})", "launcher.json names no app"},
      {"portal a number", R"({"portal":7,"server":"s","platform":"w","app":"a"})",
       "launcher.json names no portal"},
      {"server null", R"({"portal":"https://p","server":null,"platform":"w","app":"a"})",
       "launcher.json names no server"},
      {"platform an object", R"({"portal":"https://p","server":"s","platform":{},"app":"a"})",
       "launcher.json names no platform"},
      {"app a list", R"({"portal":"https://p","server":"s","platform":"w","app":["a"]})",
       "launcher.json names no app"},
      {"empty texts are kept", R"({"portal":"","server":"","platform":"","app":""})", "opened"},
  };
  for (const Case& c : cases) {
    launcher(c.launcher);
    EXPECT_EQ(error_of_open(), c.error) << c.name;
  }
}

TEST_F(FolderTest, FilesAreReadInTheirOrder) {
  fs::remove(root / "launcher.json");
  EXPECT_EQ(error_of_open(), fmt::format("cannot open {}: {}", (root / "launcher.json").string(),
                                         tovik::test_support::missing_file_words(root)));

  // The signers before any key of launcher.json.
  launcher("{}");
  // launcher.json is "{}" at this point and would fail on its portal. Getting the update.pub error
  // instead proves that the signers are read before the keys.
  fs::remove(root / "update.pub");
  EXPECT_EQ(error_of_open(), fmt::format("cannot open {}: {}", (root / "update.pub").string(),
                                         tovik::test_support::missing_file_words(root)));

  // The realm trust last of all.
  put(root / "update.pub", std::string(32, 'k'));
  // With the key restored and every launcher.json field present, only the trust is left to fail.
  launcher(full);
  fs::remove(root / "server.der");
  EXPECT_EQ(error_of_open(), fmt::format("{} is missing, and there is no realm-ca.der beside it",
                                         (root / "server.der").string()));
}

TEST_F(FolderTest, GatewayAndSite) {
  struct Case {
    std::string_view extra;
    std::optional<std::string> gateway;
    std::string site;
    std::string portal = "https://p.example/";
  };
  // Gateway values that are empty or no string give none. A site of the wrong type falls back to
  // the portal, but an empty one or one made of slashes stays empty, since it was still given as
  // text.
  const Case cases[] = {
      {R"("gateway":"")", std::nullopt, "https://p.example"},
      {R"("gateway":7)", std::nullopt, "https://p.example"},
      {R"("gateway":null)", std::nullopt, "https://p.example"},
      {R"("gateway":"g:1")", "g:1", "https://p.example"},
      {R"("site":"https://s.example///")", std::nullopt, "https://s.example"},
      {R"("site":"///")", std::nullopt, ""},
      {R"("site":"")", std::nullopt, ""},
      {R"("site":5)", std::nullopt, "https://p.example"},
  };
  for (const Case& c : cases) {
    // The case's member is spliced in last. The doubled braces are fmt's escape for literal ones,
    // and the single pair takes the extra text.
    launcher(fmt::format(R"({{"portal":"https://p.example/","server":"s","platform":"w","app":"a",{}}})",
                         c.extra));
    const auto folder = Folder::open(root);
    ASSERT_TRUE(folder) << c.extra << ": " << folder.error().to_string();
    EXPECT_EQ(folder->gateway, c.gateway) << c.extra;
    EXPECT_EQ(folder->site, c.site) << c.extra;
    // The portal keeps its trailing slash, as written, even where the site derived from it has
    // lost it.
    EXPECT_EQ(folder->portal, c.portal) << c.extra;
  }
}

TEST_F(FolderTest, EditorJsonNamesALoopbackPortal) {
  struct Case {
    std::string editor;
    std::optional<std::string> local;
  };
  // The accepted forms all come back as the bare prefix and number: "+008080///" loses its
  // slashes, then reads as 8080. Ports 1 and 65535 are the ends of the range, with 0 and 65536
  // just outside. In the last case the JSON is good and only its size, padded in front with
  // spaces, rules it out.
  const Case cases[] = {
      {R"({"portal":"http://127.0.0.1:8080/"})", "http://127.0.0.1:8080"},
      {R"({"portal":"http://127.0.0.1:8080"})", "http://127.0.0.1:8080"},
      {R"({"portal":"http://127.0.0.1:+008080///"})", "http://127.0.0.1:8080"},
      {R"({"portal":"http://127.0.0.1:65535"})", "http://127.0.0.1:65535"},
      {R"({"map":"m","portal":"http://127.0.0.1:1"})", "http://127.0.0.1:1"},
      {R"({"portal":"http://127.0.0.1:0"})", std::nullopt},
      {R"({"portal":"http://127.0.0.1:65536"})", std::nullopt},
      {R"({"portal":"http://localhost:8080"})", std::nullopt},
      {R"({"portal":"http://127.0.0.1:8080/x"})", std::nullopt},
      {R"({"portal":"http://127.0.0.1:"})", std::nullopt},
      {R"({"portal":"http://127.0.0.1:/"})", std::nullopt},
      {R"({"portal":"http://127.0.0.1:+"})", std::nullopt},
      {R"({"portal":"http://127.0.0.1:-1"})", std::nullopt},
      {R"({"portal":"http://127.0.0.1:++1"})", std::nullopt},
      {R"({"portal":"https://127.0.0.1:8080"})", std::nullopt},
      {R"({"portal":8080})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([])", std::nullopt},
      {R"({"portal":)", std::nullopt},
      {std::string(max_small_file_bytes + 1, ' ') + R"({"portal":"http://127.0.0.1:8080"})", std::nullopt},
  };
  for (const Case& c : cases) {
    editor(c.editor);
    // Cut to 60 characters so that a failure of the oversized case does not print its whole
    // padding.
    EXPECT_EQ(local_portal(root), c.local) << c.editor.substr(0, 60);
  }

  // A loopback portal stands in for launcher.json's, which is then not needed.
  editor(R"({"portal":"http://127.0.0.1:8080/"})");
  launcher(R"({"server":"s","platform":"w","app":"a"})");
  const auto folder = Folder::open(root);
  ASSERT_TRUE(folder) << folder.error().to_string();
  EXPECT_EQ(folder->portal, "http://127.0.0.1:8080");
  // No site is given, so it follows the portal in use, which is the loopback one.
  EXPECT_EQ(folder->site, "http://127.0.0.1:8080");
  ASSERT_TRUE(folder->portal_address);
  EXPECT_EQ(folder->portal_address->port, 8080);

  // A valid document that is no object then fails on the server first.
  launcher("[1]");
  EXPECT_EQ(error_of_open(), "launcher.json names no server");
}

TEST_F(FolderTest, AnUnusableEditorJsonIsIgnored) {
  launcher(R"({"portal":"https://p.example","server":"s","platform":"w","app":"a"})");
  // Broken JSON, a refused port and an empty file must each leave launcher.json's portal in force
  // without an error from open().
  for (const std::string_view text : {"{", R"({"portal":"http://127.0.0.1:0"})", ""}) {
    editor(text);
    const auto folder = Folder::open(root);
    ASSERT_TRUE(folder) << text;
    EXPECT_EQ(folder->portal, "https://p.example") << text;
  }
  // The file has to go first, as a directory cannot be made under a name a file still holds.
  // local_portal then stops at its regular-file test and never tries to read the directory.
  fs::remove(root / "editor.json");
  fs::create_directory(root / "editor.json");
  const auto folder = Folder::open(root);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->portal, "https://p.example");
  EXPECT_EQ(local_portal(root), std::nullopt);
}

// The scheme is refused when the address is parsed, yet open() succeeds and keeps the error in
// portal_address. It comes out unchanged from client().
TEST_F(FolderTest, AnUnusablePortalAddressStillOpens) {
  launcher(R"({"portal":"ftp://p.example","server":"s","platform":"w","app":"a"})");
  const auto folder = Folder::open(root);
  ASSERT_TRUE(folder) << folder.error().to_string();
  ASSERT_FALSE(folder->portal_address);
  const auto client = folder->client({});
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().to_string(), "the portal must be http://host:port or https://host");
}

TEST_F(FolderTest, ReadSmall) {
  // Exactly the cap is accepted whole; the next file, one byte longer, is refused rather than
  // shortened.
  put(root / "small", std::string(max_small_file_bytes, 'x'));
  const auto small = read_small(root / "small");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->size(), max_small_file_bytes);

  put(root / "large", std::string(max_small_file_bytes + 1, 'x'));
  const auto large = read_small(root / "large");
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().to_string(), fmt::format("{} is too large", (root / "large").string()));

  const auto missing = read_small(root / "missing");
  ASSERT_FALSE(missing);
  // message() is the outer context alone, whereas to_string() would append the system's words. The
  // system error must stay findable beneath it, so callers can tell a missing file from other
  // failures.
  EXPECT_EQ(missing.error().message(), fmt::format("cannot open {}", (root / "missing").string()));
  ASSERT_NE(tovik::find_kind(missing.error(), tovik::Kind::system_io), nullptr);
  EXPECT_EQ(tovik::platform::failure_of(*tovik::find_kind(missing.error(), tovik::Kind::system_io)),
            tovik::platform::Failure::not_found);
}

// Adds an opened Folder to the files of FolderTest, since Running::find needs one.
class RunningTest : public FolderTest {
 protected:
  // Optional because the folder can only be opened once SetUp has written its files; folder() may
  // be called only after that.
  std::optional<Folder> opened;
  void SetUp() override {
    // The base SetUp must run first: without its key and certificate, open() below would fail.
    FolderTest::SetUp();
    launcher(full);
    opened = Folder::open(root).value();
  }
  const Folder& folder() const { return *opened; }
  std::string error_of_find(const std::optional<fs::path>& pack) {
    auto running = Running::find(folder(), pack);
    if (running) return "found";
    return running.error().to_string();
  }
};

TEST_F(RunningTest, APackPathNamesADownloadedBuildByItsManifest) {
  // The file name and the build name differ on purpose, so dir can only have come from the
  // manifest. The build folder is never created, which shows that find() works out the path
  // without looking for it.
  put(root / "game" / "packs" / "whatever.json", manifest_text("b7", 7, {"tovik-viewer.exe"}));
  const auto running = Running::find(folder(), root / "game" / "packs" / "whatever.json");
  ASSERT_TRUE(running) << running.error().to_string();
  EXPECT_EQ(running->manifest.build, "b7");
  EXPECT_EQ(running->manifest.version, 7u);
  EXPECT_EQ(running->dir, root / "game" / "builds" / "b7");
  EXPECT_TRUE(running->downloaded);
}

TEST_F(RunningTest, WithoutAPackTheBundledBuild) {
  // An empty file list is still a valid manifest: find() succeeds, and whether there is a game is
  // left to has_game().
  put(root / "bundled" / "pack.json", manifest_text("b1", 3, {}));
  const auto running = Running::find(folder(), std::nullopt);
  ASSERT_TRUE(running) << running.error().to_string();
  EXPECT_EQ(running->manifest.build, "b1");
  EXPECT_EQ(running->dir, root / "bundled");
  EXPECT_FALSE(running->downloaded);
}

TEST_F(RunningTest, Failures) {
  const fs::path pack = root / "game" / "packs" / "b7.json";
  const fs::path bundled = root / "bundled" / "pack.json";
  const std::string over = fmt::format("manifest over {} bytes", tovik_update::Manifest::max_bytes);
  // A valid manifest followed by max_bytes spaces is over the cap whatever the manifest's own
  // length, and wrong in nothing but size.
  const std::string oversized =
      manifest_text("b7", 1, {}) + std::string(tovik_update::Manifest::max_bytes, ' ');

  // The system's error alone, whether the pack is named or bundled. Their
  // folders are missing too, which Windows words otherwise than a file.
  EXPECT_EQ(error_of_find(pack), tovik::test_support::missing_file_words(pack.parent_path()));
  EXPECT_EQ(error_of_find(std::nullopt), tovik::test_support::missing_file_words(bundled.parent_path()));

  // The same bad build name is tried both ways. A named pack gives the parser's error bare, the
  // bundled one puts "bundled/pack.json" in front.
  put(pack, R"({"build":"../x","version":1,"app":"a","files":[]})");
  EXPECT_EQ(error_of_find(pack), "bad build name");
  put(bundled, R"({"build":"../x","version":1,"app":"a","files":[]})");
  EXPECT_EQ(error_of_find(std::nullopt), "bundled/pack.json: bad build name");
  put(bundled, "{");
  EXPECT_EQ(error_of_find(std::nullopt),
            "bundled/pack.json: manifest is not valid: EOF while parsing an object at line 1 column 1");

  // The read stops one byte past the cap, and that byte is what lets the parser see the manifest
  // as too large.
  put(pack, oversized);
  EXPECT_EQ(error_of_find(pack), over);
  put(bundled, oversized);
  EXPECT_EQ(error_of_find(std::nullopt), "bundled/pack.json: " + over);

  // A manifest of exactly the cap is still read whole.
  const std::string head = manifest_text("b7", 1, {});
  put(pack, head + std::string(tovik_update::Manifest::max_bytes - head.size(), ' '));
  EXPECT_EQ(error_of_find(pack), "found");
}

TEST_F(RunningTest, HasGame) {
  struct Case {
    std::string_view name;
    std::vector<std::string> listed;
    std::optional<std::string_view> on_disk;  // a file of this name in dir
    bool directory = false;                   // ...made a folder instead
    bool has_game;
  };
  // Only the exact name, listed and present as a regular file, counts. A path such as
  // "bin/tovik-viewer.exe" or another spelling of the case is a different entry, even with the
  // right file on disk.
  const Case cases[] = {
      {"listed and present", {"tovik-viewer.exe"}, "tovik-viewer.exe", false, true},
      {"listed, missing", {"tovik-viewer.exe"}, std::nullopt, false, false},
      {"present, not listed", {"other.exe"}, "tovik-viewer.exe", false, false},
      {"listed in a subfolder", {"bin/tovik-viewer.exe"}, "tovik-viewer.exe", false, false},
      {"listed in another case", {"Tovik-Viewer.exe"}, "tovik-viewer.exe", false, false},
      {"listed, a folder", {"tovik-viewer.exe"}, "tovik-viewer.exe", true, false},
  };
  for (const Case& c : cases) {
    // Clears the last case's file or folder, which would otherwise still be there for a case that
    // expects none.
    fs::remove_all(root / "bundled");
    put(root / "bundled" / "pack.json", manifest_text("b1", 1, c.listed));
    if (c.on_disk && c.directory) fs::create_directories(root / "bundled" / *c.on_disk);
    // The content is four bytes while the manifest says one, and the case still counts as a game:
    // has_game() compares neither size nor hash.
    if (c.on_disk && !c.directory) put(root / "bundled" / *c.on_disk, "game");
    const auto running = Running::find(folder(), std::nullopt);
    ASSERT_TRUE(running) << c.name << ": " << running.error().to_string();
    EXPECT_EQ(running->has_game(), c.has_game) << c.name;
  }
}

}  // namespace
}  // namespace tovik_launcher::folder
