/*
 * Runs adopt, stored, refused, collect, is_stored and discard on real files below a temporary
 * folder made new for each test. The fixture's put plants sources, stale files and whole store
 * layouts, the call under test works on root, and names lists what is left, so most checks compare
 * complete folder listings rather than single files. That way a forgotten temporary or a file too
 * many fails a test as surely as a missing one.
 */
#include "update/store/store.hpp"
#include "base/test_support/folder_link.hpp"
#include "base/test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include "base/sha256.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "update/store/tests/test_bytes.hpp"

namespace tovik_update {
namespace {

namespace fs = std::filesystem;

// SetUp only computes root and does not create it. Tests depend on this: one checks that a failed
// adopt leaves no root behind, and another puts a plain file in its place.
class StoreTest : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-store"};

  void SetUp() override {
    dir = temp.path();
    root = dir / "game";
  }

  // Makes the parent folders first, so a name such as "game/store/x" can also build up the root. A
  // file of that name is overwritten, which the loops below use to replace "src". A failed write
  // is recorded by EXPECT, but the test goes on.
  fs::path put(const std::string& name, std::string_view bytes) {
    fs::create_directories((dir / name).parent_path());
    EXPECT_TRUE(tovik::platform::write_plain(dir / name, bytes));
    return dir / name;
  }
  // Lists one level, folders included, and sorts because a directory iterator promises no order.
  // The iterator throws when the folder is missing, so callers must know that it exists.
  std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir;
  fs::path root;
};

Entry entry_of(std::string_view bytes) {
  return Entry{"bin/game.exe", tovik::Sha256::hex_of(bytes), bytes.size(), std::nullopt};
}

TEST_F(StoreTest, StoredJoinsRootStoreAndHash) { EXPECT_EQ(stored("r", "ab12"), fs::path("r/store/ab12")); }

TEST_F(StoreTest, AdoptCopiesAMatchingFile) {
  const std::string data = testing_bytes::some_bytes(700'000);
  const fs::path source = put("other/bin/game.exe", data);
  const Entry e = entry_of(data);
  ASSERT_TRUE(adopt(root, e, source));
  const fs::path target = stored(root, e.sha256);
  // The cap of 1 << 20 is 1,048,576 bytes, above the 700'000 of the file, so the whole content is
  // compared.
  EXPECT_EQ(tovik::platform::read_capped(target, 1 << 20).value(), data);
  EXPECT_EQ(tovik::platform::read_capped(source, 1 << 20).value(), data);
  EXPECT_EQ(names(root / "store"), std::vector<std::string>{e.sha256});
  // Two hard links to one file count as equivalent, so this demands a real copy. With a link, a
  // later write to the source would change the store file under its hash name.
  EXPECT_FALSE(fs::equivalent(source, target));
}

TEST_F(StoreTest, AdoptOfAnEmptyFile) {
  const Entry e = entry_of("");
  ASSERT_TRUE(adopt(root, e, put("empty", "")));
  // file_size throws for a missing file, so this also shows that an entry of zero bytes gets a
  // file of its own.
  EXPECT_EQ(fs::file_size(stored(root, e.sha256)), 0u);
}

TEST_F(StoreTest, AdoptRefusesWhatDoesNotMatch) {
  const std::string data = testing_bytes::some_bytes(300'000, 7);
  const Entry e = entry_of(data);
  std::string changed = data;
  // Flipping one bit keeps the length at 300'000, so this case can be told apart by the hash
  // alone, while the other three differ in length.
  changed[150'000] ^= 1;
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"one byte longer", data + "x"},
      {"one byte shorter", data.substr(0, data.size() - 1)},
      {"one byte changed", changed},
      {"much longer", data + std::string(2'000'000, 'x')},
  };
  const std::string old_content = "what the store held before";
  for (const Case& c : cases) {
    // A store file of that name that is already there stays as it was.
    fs::create_directories(root / "store");
    // Written again in each round, so every case starts from the same old content and cannot
    // profit from the one before.
    ASSERT_TRUE(tovik::platform::write_plain(stored(root, e.sha256), old_content));
    EXPECT_FALSE(adopt(root, e, put("src", c.bytes))) << c.name;
    EXPECT_EQ(names(root / "store"), std::vector<std::string>{e.sha256}) << c.name;
    EXPECT_EQ(tovik::platform::read_capped(stored(root, e.sha256), 100).value(), old_content);
  }
}

TEST_F(StoreTest, AdoptOfAMissingOrOddSourceCreatesNothing) {
  const Entry e = entry_of("abc");
  EXPECT_FALSE(adopt(root, e, dir / "missing"));
  // With no source to open, not even the root folder may appear. The folder source below is held
  // to less: it may leave an empty store folder.
  EXPECT_FALSE(fs::exists(root));
  fs::create_directories(dir / "a-folder");
  EXPECT_FALSE(adopt(root, e, dir / "a-folder"));
  EXPECT_TRUE(!fs::exists(root / "store") || fs::is_empty(root / "store"));
}

TEST_F(StoreTest, AdoptNeverWritesThroughAStaleTemporary) {
  const std::string data = "new content";
  const Entry e = entry_of(data);
  // A leftover temporary that is a hard link to a laid-out build file.
  const fs::path laid_out = put("builds/b0/x", "laid out");
  fs::create_directories(root / "store");
  // Both names now share one set of bytes. Opening the temporary and truncating it would empty the
  // laid-out file too, so adopt has to get rid of the name before it writes.
  fs::create_hard_link(laid_out, stored(root, e.sha256).string() + ".partial");
  ASSERT_TRUE(adopt(root, e, put("src", data)));
  EXPECT_EQ(tovik::platform::read_capped(laid_out, 100).value(), "laid out");
  EXPECT_EQ(names(root / "store"), std::vector<std::string>{e.sha256});
}

TEST_F(StoreTest, AdoptFailsWhenTheStoreCannotBeMade) {
  // A plain file at root makes it impossible to create root/store. The source matches its entry,
  // so the failure can come from the folder alone.
  put("game", "a file where the root folder should be");
  EXPECT_FALSE(adopt(root, entry_of("abc"), put("src", "abc")));
}

TEST_F(StoreTest, RefusedReadsLinesUnchanged) {
  // A carriage return is dropped just before a newline and kept elsewhere, and spaces, blank lines
  // and duplicates stay. A final newline starts no further line, so "\n" is one empty line and ""
  // is none. The byte 0xff cannot occur in UTF-8, and it voids the whole file, including the good
  // line "ok".
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {" b7 \n", {" b7 "}},
      {"b1\nb1\n", {"b1", "b1"}},
      {"a\rb\n", {"a\rb"}},
      {"", {}},
      {"\n", {""}},
      {"ok\n\xff\n", {}},
  };
  // Asked before root exists: a missing file reads as an empty list, not as an error.
  EXPECT_TRUE(refused(root).empty());
  fs::create_directories(root);
  for (const Case& c : cases) {
    ASSERT_TRUE(tovik::platform::write_plain(root / "refused", c.content));
    EXPECT_EQ(refused(root), c.lines) << c.content;
  }
}

TEST_F(StoreTest, CollectKeepsWhatIsInUseAndDeletesTheRest) {
  const std::string h1(64, 'a'), h2(64, 'b'), old(64, 'c');
  for (const char* name : {"packs/b1.json", "packs/b0.json", "packs/b1.partial", "packs/B1.json"}) {
    put(std::string("game/") + name, "x");
  }
  // Besides the unused hash, these are names that merely resemble a kept one: a temporary of h2, a
  // hash in capitals, and a name that is not valid UTF-8.
  for (const std::string& name : {h1, h2, old, h2 + ".partial", std::string(64, 'A'), std::string("a\xff")}) {
    put("game/store/" + name, "x");
  }
  // Folders in the store are left alone whether empty or not, and collect does not descend into
  // them: the unused hash inside sub survives.
  fs::create_directories(root / "store" / "sub");
  fs::create_directories(root / "store" / "empty-sub");
  put("game/store/sub/" + old, "x");
  put("game/builds/b0/x", "x");
  put("game/current.json", "x");
  put("game/refused", "x");

  collect(root, Kept{{"b1.json"}, {h1, h2}});
  EXPECT_EQ(names(root / "packs"), (std::vector<std::string>{"b1.json"}));
  EXPECT_EQ(names(root / "store"), (std::vector<std::string>{h1, h2, "empty-sub", "sub"}));
  EXPECT_EQ(names(root / "store" / "sub"), std::vector<std::string>{old});
  // Collecting is confined to packs and store. Builds, current.json and refused stay though Kept
  // does not mention them.
  EXPECT_EQ(names(root), (std::vector<std::string>{"builds", "current.json", "packs", "refused", "store"}));
  EXPECT_TRUE(fs::exists(root / "builds" / "b0" / "x"));

  // An empty Kept means that nothing is in use, so all files in both folders go.
  collect(root, Kept{});
  EXPECT_TRUE(names(root / "packs").empty());
  EXPECT_EQ(names(root / "store"), (std::vector<std::string>{"empty-sub", "sub"}));
}

TEST_F(StoreTest, CollectKeepsTheFilesOfTheKeptManifests) {
  const std::string h1(64, '1'), h2(64, '2'), h3(64, '3');
  // h2 belongs to both builds under different paths, h1 to b1 alone, and h3 to neither. Dropping
  // b1 must therefore delete h1 but keep h2, which b2 still needs.
  Manifest b1{"b1", 1, "app", {{"a.exe", h1, 1, std::nullopt}, {"b.dat", h2, 1, std::nullopt}}};
  Manifest b2{"b2", 2, "app", {{"a.exe", h2, 1, std::nullopt}}};
  for (const std::string& h : {h1, h2, h3}) put("game/store/" + h, "x");
  for (const char* name : {"packs/b1.json", "packs/b2.json", "packs/b3.json"})
    put(std::string("game/") + name, "x");

  const Manifest* both[] = {&b1, &b2};
  collect(root, both);
  EXPECT_EQ(names(root / "store"), (std::vector<std::string>{h1, h2}));
  EXPECT_EQ(names(root / "packs"), (std::vector<std::string>{"b1.json", "b2.json"}));

  const Manifest* second[] = {&b2};
  collect(root, second);
  EXPECT_EQ(names(root / "store"), std::vector<std::string>{h2});
  EXPECT_EQ(names(root / "packs"), std::vector<std::string>{"b2.json"});

  // The span type is spelled out to select the overload that takes manifests. An empty list clears
  // both folders.
  collect(root, std::span<const Manifest* const>{});
  EXPECT_TRUE(names(root / "store").empty());
  EXPECT_TRUE(names(root / "packs").empty());
}

// A folder link planted under a store file's name is neither taken for the
// file nor followed when the name is cleared.
TEST_F(StoreTest, ALinkInTheStoreIsNeverFollowed) {
  const std::string hash(64, 'c');
  put("outside/precious", "keep");
  fs::create_directories(root / store_folder);
  if (!tovik::test_support::plant_folder_link(dir / "outside", stored(root, hash))) {
    GTEST_SKIP() << "no folder link here";
  }
  EXPECT_FALSE(is_stored(root, hash));
  discard(root, hash);
  EXPECT_EQ(tovik::platform::read_capped(dir / "outside" / "precious", 100).value(), "keep");
}

// The pack of a kept build, written under another spelling of its name, is
// kept where the system takes both spellings for one file.
TEST_F(StoreTest, CollectComparesNamesAsTheSystemDoes) {
  const Manifest b1{"b1", 1, "app", {}};
  const Manifest* kept[] = {&b1};
  for (const std::string_view on_disk : {"b1.json", "B1.json", "b1.JSON"}) {
    // Without this, a file left from the previous spelling could answer the exists check on a
    // system that ignores case.
    fs::remove_all(root);
    put("game/packs/" + std::string(on_disk), "x");
    collect(root, kept);
    // The expected result comes from same_name, so the test holds both where case matters and
    // where it does not.
    EXPECT_EQ(fs::exists(root / "packs" / on_disk), tovik::platform::same_name(on_disk, "b1.json"))
        << on_disk;
  }
}

TEST_F(StoreTest, CollectWithoutFoldersIsNoError) {
  // Here there is no root at all; the second call finds a store but no packs folder and must still
  // keep the file in use.
  collect(dir / "nothing-here", Kept{{"b.json"}, {}});
  put("game/store/" + std::string(64, 'a'), "x");
  collect(root, Kept{{}, {std::string(64, 'a')}});
  EXPECT_EQ(names(root / "store"), std::vector<std::string>{std::string(64, 'a')});
}

}  // namespace
}  // namespace tovik_update
