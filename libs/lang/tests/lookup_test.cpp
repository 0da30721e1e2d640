/*
 * Checks text lookup against the real built-in documents, so editing their texts or adding entries
 * can break a test here. ACTIVE picks the language, table() gives one area's entries, find() an
 * entry and text() the words to show, which fall back to English and in the end to the key itself.
 * ACTIVE and the MISSES counter are shared by the whole process, so tests compare MISSES with a
 * value read just before instead of a fixed number.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "json/parse.hpp"
#include "lang/documents.hpp"
#include "lang/table.hpp"

namespace tovik_lang {
namespace {

// The active language is process-wide: each test that changes it puts the
// start value back.
class Lookup : public testing::Test {
 protected:
  // gtest calls this even when a failed ASSERT has left the test body early, so a changed ACTIVE
  // cannot leak into the next test.
  void TearDown() override { ACTIVE = 0; }
};

TEST_F(Lookup, KnownKeyGivesItsTextAndTheSameObjectEveryTime) {
  const auto first = text("launcher.account.signin");
  const auto second = text("launcher.account.signin");
  EXPECT_EQ(first, "SignIn");
  // Equal pointers, not just equal text: both calls hand out the same stored bytes.
  EXPECT_EQ(first.data(), second.data());
  EXPECT_EQ(find("launcher.account.signin"), find("launcher.account.signin"));
}

TEST_F(Lookup, PluralGivesItsOtherFormWithPlaceholdersKept) {
  EXPECT_EQ(text("client.loot.coins"), "{count} coins");
  const Entry* e = find("client.loot.coins");
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(std::holds_alternative<Plural>(*e));
  EXPECT_EQ(std::get<Plural>(*e).one, "{count} coin");
}

TEST_F(Lookup, MissingKeysComeBackAsThemselvesAndCountAsMisses) {
  for (const char* key : {"launcher", "game.start", "Launcher.account.signin", "launcher.no_such_key", "",
                          "launcher.account.signin.", ".launcher"}) {
    const auto misses = MISSES.load();
    EXPECT_EQ(find(key), nullptr) << key;
    EXPECT_EQ(text(key), key);
    // find() and text() each count one miss for the same key, hence 2.
    EXPECT_EQ(MISSES.load(), misses + 2) << key;
  }
}

TEST_F(Lookup, MissingKeyIsKeptOnce) {
  const auto a = text("launcher.kept_once_probe");
  const auto b = leak_key("launcher.kept_once_probe");
  EXPECT_EQ(a, "launcher.kept_once_probe");
  // The same address shows that text() and leak_key() share one stored copy of a missing key.
  EXPECT_EQ(a.data(), b.data());
}

TEST_F(Lookup, FrenchFallsBackToEnglishAndCountsEveryMiss) {
  ACTIVE = 1;
  for (int i = 0; i < 3; ++i) {
    const auto misses = MISSES.load();
    EXPECT_EQ(text("launcher.account.signin"), "SignIn");
    // The count rises on each pass, so a key already missed is counted again; the English hit that
    // follows adds nothing.
    EXPECT_EQ(MISSES.load(), misses + 1);
  }
  // A language without a document for an area still has a table there, only an empty one.
  ASSERT_NE(table(1, "launcher"), nullptr);
  EXPECT_TRUE(table(1, "launcher")->entries.empty());
  EXPECT_TRUE(table(1, "client")->entries.empty());
  // French misses look in English, still under the exact key.
  EXPECT_EQ(text("Launcher.account.signin"), "Launcher.account.signin");
}

TEST_F(Lookup, EnglishHitsAreNotMisses) {
  const auto misses = MISSES.load();
  EXPECT_EQ(text("client.lobby.signing_in"), "Signing in...");
  EXPECT_EQ(MISSES.load(), misses);
}

TEST_F(Lookup, PseudoTableSharesKeysAndAccentsTexts) {
  ACTIVE = 2;
  const auto misses = MISSES.load();
  EXPECT_EQ(text("launcher.account.signin"), "[SîgñÎñ ~]");
  EXPECT_EQ(text("client.loot.coins"), "[{count} çöîñs ~]");
  EXPECT_EQ(MISSES.load(), misses);
  const Table* english_table = table(0, "launcher");
  const Table* pseudo_table = table(2, "launcher");
  ASSERT_NE(pseudo_table, nullptr);
  // Equal sizes, with each pseudo key found in the English table below, mean that both hold the
  // same keys.
  ASSERT_EQ(pseudo_table->entries.size(), english_table->entries.size());
  for (const auto& [key, e] : pseudo_table->entries) {
    const auto it = english_table->entries.find(key);
    ASSERT_NE(it, english_table->entries.end());
    EXPECT_EQ(it->first.data(), key.data()) << key;  // the very same key text
    (void)e;
  }
  ACTIVE = 7;  // anything but 1 and 2 means English
  EXPECT_EQ(text("launcher.account.signin"), "SignIn");
}

TEST_F(Lookup, TablesByAreaName) {
  EXPECT_EQ(table(0, "Launcher"), nullptr);
  EXPECT_EQ(table(0, "game"), nullptr);
  // Unlike an unknown ACTIVE, an unknown language number here gives null, not English.
  EXPECT_EQ(table(3, "launcher"), nullptr);
  EXPECT_EQ(table(0, "launcher"), table(0, "launcher"));
  EXPECT_NE(table(0, "launcher"), table(1, "launcher"));
  EXPECT_EQ(table(0, "launcher")->entries.size(), 144u);
  EXPECT_EQ(table(0, "editor")->entries.size(), 0u);
  EXPECT_EQ(table(2, "ui")->entries.size(), table(0, "ui")->entries.size());
}

TEST(Documents, EveryMemberButTheStatusLineIsATableEntry) {
  for (std::uint8_t language : {0, 1}) {
    for (auto area : {Area::editor, Area::ui, Area::client, Area::launcher}) {
      const auto doc = document(language, area);
      // Pairs without a document are skipped; the checks after the loops pin three pairs, one of
      // which must exist.
      if (!doc) continue;
      const auto tree = tovik_json::parse(*doc);
      ASSERT_TRUE(tree.has_value());
      ASSERT_NE(tree->object(), nullptr);
      ASSERT_FALSE(tree->object()->empty());
      EXPECT_EQ(tree->object()->front().name, "_status");
      // One less for `_status`; a bad key or an unusable value in a document would make the count
      // fall short.
      EXPECT_EQ(parse(*doc).entries.size(), tree->object()->size() - 1);
    }
  }
  EXPECT_FALSE(document(1, Area::client));
  EXPECT_FALSE(document(1, Area::launcher));
  EXPECT_TRUE(document(0, Area::launcher));
}

}  // namespace
}  // namespace tovik_lang
