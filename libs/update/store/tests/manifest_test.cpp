/*
 * Covers the parsing of the JSON build manifest into checked entries, and the exact refusal for
 * each kind of bad input. Small helpers build the text, so that a case differs from a valid
 * manifest only in what it tests. Together the cases pin the order of the checks: text size, JSON
 * shape, number of files, then path, hash and size of each entry, and the total size last. That
 * order decides which message appears when several things are wrong at once.
 */
#include "update/store/manifest.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/folders.hpp"

namespace tovik_update {
namespace {

// 64 lower-case hex digits, the only form of hash the parser accepts.
const std::string kHash(64, 'a');

// The path is encoded as JSON, so backslashes and control characters reach the parser as real
// characters instead of breaking the syntax. The hash goes in as it is.
std::string entry_json(const std::string& path, std::uint64_t size = 1, const std::string& hash = kHash,
                       const std::string& extra = "") {
  return fmt::format(R"({{"path":{},"sha256":"{}","size":{}{}}})", tovik_json::to_json(path), hash, size,
                     extra);
}

// The build name is inserted without escaping, so callers must pass one that needs none.
std::string manifest_json(const std::vector<std::string>& entries, const std::string& build = "b1") {
  std::string files;
  for (const std::string& e : entries) files += (files.empty() ? "" : ",") + e;
  return fmt::format(R"({{"build":"{}","version":7,"app":"game","files":[{}]}})", build, files);
}

// Yields an empty string if the text was accepted, which then also fails the caller's comparison.
// The printed text is cut to 200 bytes because some manifests here are very large.
std::string error_of(std::string_view text) {
  auto m = Manifest::parse(text);
  EXPECT_FALSE(m) << text.substr(0, 200);
  return m ? "" : m.error().message();
}

TEST(Manifest, ReadsTheFields) {
  // Unknown fields at either level are skipped, and the fields of an entry may come in any order.
  // The version is the largest 64-bit value, which a detour through a double would round.
  const std::string text = R"({"x":[1,{"y":2}],"build":"b1","version":18446744073709551615,"app":"game",
    "files":[{"path":"bin/game.exe","sha256":")" +
                           kHash + R"(","size":10,"packed":4,"more":null},
             {"packed":null,"path":"lib/c++/x+y.dll","sha256":")" +
                           std::string(64, '0') + R"(","size":0},
             {"path":"data/zero","sha256":")" +
                           kHash + R"(","size":3,"packed":0}]})";
  const Manifest m = Manifest::parse(text).value();
  EXPECT_EQ(m.build, "b1");
  EXPECT_EQ(m.version, UINT64_MAX);
  EXPECT_EQ(m.app, "game");
  ASSERT_EQ(m.files.size(), 3u);
  EXPECT_EQ(m.files[0].path, "bin/game.exe");
  EXPECT_EQ(m.files[0].size, 10u);
  EXPECT_EQ(m.files[0].packed, 4u);
  // A null packed size means none was given, whereas an explicit 0 is kept as a value.
  EXPECT_EQ(m.files[1].packed, std::nullopt);
  EXPECT_EQ(m.files[2].packed, 0u);
  ASSERT_NE(m.entry("lib/c++/x+y.dll"), nullptr);
  EXPECT_EQ(m.entry("lib/c++/x+y.dll")->sha256, std::string(64, '0'));
  // Lookup is by exact bytes, even on systems that ignore case in file names.
  EXPECT_EQ(m.entry("BIN/game.exe"), nullptr);
  EXPECT_EQ(m.entry("missing"), nullptr);
}

TEST(Manifest, ArrayFormAndEmptyFiles) {
  // The same data may come as arrays, with values in the order build, version, app, files, and
  // path, hash, size, packed within an entry.
  const Manifest m = Manifest::parse(R"(["b2",3,"editor",[["a.txt",")" + kHash + R"(",5,null]]])").value();
  EXPECT_EQ(m.build, "b2");
  ASSERT_EQ(m.files.size(), 1u);
  EXPECT_EQ(m.files[0].path, "a.txt");
  EXPECT_TRUE(Manifest::parse(manifest_json({})).value().files.empty());
}

TEST(Manifest, TextSizeLimit) {
  std::string text = manifest_json({entry_json("a")});
  // Trailing spaces are valid JSON, so the text can be padded to exactly the limit; one more space
  // is then refused for its length alone.
  text.resize(Manifest::max_bytes, ' ');
  EXPECT_TRUE(Manifest::parse(text));
  text += ' ';
  EXPECT_EQ(error_of(text), "manifest over 1048576 bytes");
}

TEST(Manifest, JsonErrorsAreNotValidWithTheirCause) {
  // The checks after the loop pick cases 0 and 6 by index, so new cases belong after those two.
  const std::string cases[] = {
      R"({"build":"b1","build":"b2","version":1,"app":"a","files":[]})",
      R"({"build":"b1","version":"1","app":"a","files":[]})",
      R"({"build":"b1","version":-1,"app":"a","files":[]})",
      R"({"build":"b1","version":1.5,"app":"a","files":[]})",
      R"({"build":"b1","version":1e3,"app":"a","files":[]})",
      R"({"build":"b1","version":18446744073709551616,"app":"a","files":[]})",
      R"({"build":"b1","app":"a","files":[]})",
      R"({"build":"b1","version":1,"app":"a","files":[]} x)",
      R"({"build":"b1","version":1,"app":"a","files":[{"path":"a","sha256":"x"}]})",
      R"({"build":"b1","version":1,"app":"a","files":[{"path":"a","sha256":"x","size":1,"packed":-1}]})",
      R"({"build":"b1","version":1,"app":"a","files":{}})",
      "",
      "[]",
  };
  for (const std::string& text : cases) {
    auto m = Manifest::parse(text);
    ASSERT_FALSE(m) << text;
    EXPECT_EQ(m.error().message(), "manifest is not valid") << text;
    EXPECT_NE(m.error().cause(), nullptr) << text;
  }
  auto twice = Manifest::parse(cases[0]);
  // rfind with position 0 tests for a prefix, leaving the parser free to add details such as a
  // position after it.
  EXPECT_EQ(twice.error().cause()->message().rfind("duplicate field `build`", 0), 0u)
      << twice.error().to_string();
  auto missing = Manifest::parse(cases[6]);
  EXPECT_EQ(missing.error().cause()->message().rfind("missing field `version`", 0), 0u);
}

TEST(Manifest, BuildNames) {
  // Build names follow file name rules: no space, no dot at either end, no Windows device name.
  // The device names count in any letter case and with an extension, while "com10" is an ordinary
  // name.
  for (const std::string build : {"a b", ".b1", "nul", "b1.", "CON.json"}) {
    EXPECT_EQ(error_of(manifest_json({}, build)), "bad build name") << build;
  }
  EXPECT_TRUE(Manifest::parse(manifest_json({}, "com10")));
}

TEST(Manifest, EntryChecksInOrder) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{entry_json("a\\b")}, R"(bad path "a\\b")"},
      {{entry_json("a/../b")}, R"(bad path "a/../b")"},
      {{entry_json("/abs")}, R"(bad path "/abs")"},
      {{entry_json("tab\there")}, R"(bad path "tab\there")"},
      {{entry_json(std::string("nul\x01", 4))}, R"(bad path "nul\u{1}")"},
      {{entry_json("x", 1, std::string(63, 'a') + "A")}, "bad hash for x"},
      {{entry_json("x", 1, std::string(63, 'a'))}, "bad hash for x"},
      {{entry_json("x", 1, std::string(65, 'a'))}, "bad hash for x"},
      {{entry_json("x", 1, std::string(63, 'a') + "g")}, "bad hash for x"},
      {{entry_json("big", Manifest::max_file_size + 1)}, "big is too large"},
      {{entry_json("a"), entry_json("b"), entry_json("a")}, "a twice"},
      // The path is looked at before the hash, the hash before the size.
      {{entry_json("a b", Manifest::max_file_size + 1, "x")}, R"(bad path "a b")"},
      {{entry_json("a", Manifest::max_file_size + 1, "x")}, "bad hash for a"},
  };
  for (const auto& [entries, message] : cases) EXPECT_EQ(error_of(manifest_json(entries)), message);
  // The size limit is inclusive: this value passes, and one more is the "too large" case above.
  EXPECT_TRUE(Manifest::parse(manifest_json({entry_json("max", Manifest::max_file_size)})));
}

// Paths that this system takes for one file are refused, as the same path
// twice is: on Windows the second would overwrite the first.
TEST(Manifest, PathsThatNameOneFileOnThisSystem) {
  const std::pair<std::string, std::string> cases[] = {
      {"Readme", "README"},
      {"bin/Game.exe", "BIN/game.EXE"},
      {"data/a.pak", "Data/A.pak"},
  };
  for (const auto& [first, second] : cases) {
    const std::string text = manifest_json({entry_json(first), entry_json("other"), entry_json(second)});
    // Whether two spellings mean one file depends on the platform, so its own name_key decides
    // which result to expect. Both branches are correct behaviour.
    if (tovik::platform::name_key(first) == tovik::platform::name_key(second)) {
      EXPECT_EQ(error_of(text), first + " and " + second + " differ only in case");
    } else {
      EXPECT_EQ(Manifest::parse(text).value().files.size(), 3u);
    }
  }
  EXPECT_TRUE(Manifest::parse(manifest_json({entry_json("max", Manifest::max_file_size)})));
}

TEST(Manifest, EntryCount) {
  std::vector<std::string> entries;
  // Zero sizes keep the total out of play. An entry takes at most 102 bytes with its comma, so
  // 4,096 of them need under 418,000 bytes and stay within the text limit.
  for (std::size_t i = 0; i < Manifest::max_files; ++i)
    entries.push_back(entry_json(fmt::format("f{}", i), 0));
  EXPECT_EQ(Manifest::parse(manifest_json(entries)).value().files.size(), 4096u);
  // Counted before any entry is looked at.
  entries.push_back(entry_json("bad path", 0));
  // The extra entry has a space in its path and would be refused for that if entries were looked
  // at first.
  EXPECT_EQ(error_of(manifest_json(entries)), "over 4096 files");
}

TEST(Manifest, TotalSizeIsCheckedAfterEveryEntry) {
  // This is the largest size of one file, not half of the total. The rest plus one must still fit
  // in a single file, or the second case would fail on the entry instead of the sum.
  const std::uint64_t half = Manifest::max_file_size;
  const std::uint64_t rest = Manifest::max_total_size - half;
  EXPECT_TRUE(Manifest::parse(manifest_json({entry_json("a", half), entry_json("b", rest)})));
  EXPECT_EQ(error_of(manifest_json({entry_json("a", half), entry_json("b", rest + 1)})),
            "pack over 805306368 bytes");
  // The first two entries already exceed the total, yet the bad path of the third is what gets
  // reported.
  EXPECT_EQ(error_of(manifest_json({entry_json("a", half), entry_json("b", half), entry_json("c\\")})),
            R"(bad path "c\\")");
}

}  // namespace
}  // namespace tovik_update
