/*
 * Pins down how values select a form and how they are written into a text. The first tests call
 * choose and fill directly with entries and templates made on the spot, and one drives the Shown
 * sink alone. The Format tests then run the whole path, from a key through the active language's
 * table to the filled text, so they depend on the wording of the compiled-in documents. They also
 * share the process-wide ACTIVE and MISSES, which is why the fixture resets the language and the
 * miss test compares differences.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "lang/format.hpp"
#include "lang/table.hpp"

namespace tovik_lang {
namespace {

// Each form's text is its own name, so a result tells directly which form was chosen.
const Entry plural = Plural{"one", "other"};
const Entry gendered = Gendered{"m", "f"};

std::string_view form(const Entry& e, const Value& v, std::uint8_t language = 0) {
  return choose(e, std::span<const Value>(&v, 1), language);
}

struct CountCase {
  std::string count;
  bool english_one;
  bool french_one;
};

TEST(Plural, CountTexts) {
  // English takes the singular for 1 alone, French for 0 and 1; a negative count takes the plural
  // in both, though "-0" reads as 0. Surrounding white space is ignored and groups of digits may
  // be spaced, so "0 000 001" is 1, but a sign together with groups ("+0 001") selects "other"
  // even though the digits amount to 1.
  const std::vector<CountCase> cases = {
      {"1", true, true},
      {"0", false, true},
      {"2", false, false},
      {"-1", false, false},
      {"+1", true, true},
      {"01", true, true},
      {"-0", false, true},
      {" 1 ", true, true},
      {"\t1\n", true, true},
      {"\u00a01\u3000", true, true},
      {std::string(31, ' ') + "1", true, true},    // 32 bytes fit the sink
      {std::string(32, ' ') + "1", false, false},  // 33 bytes do not
      {"1 000", false, false},
      {"0 000 001", true, true},
      {"1\u202f000", false, false},
      {"0\u00a0001", true, true},
      {"0 0", false, true},
      {"1,000", false, false},
      {"1.0", false, false},
      {"-1 000", false, false},
      {"+0 001", false, false},
      {"1e3", false, false},
      {"+", false, false},
      {"-", false, false},
      {"", false, false},
      {"   ", false, false},
      {"one", false, false},
      {"\xff", false, false},
      {"9223372036854775807", false, false},
      {"9223372036854775808", false, false},
      {"-9223372036854775808", false, false},
      // 2^64 + 1: must not wrap around to 1.
      {"18446744073709551617", false, false},
      {"18 446 744 073 709 551 617", false, false},
      {"00000000000000000000000000000001", true, true},
      {"0 000 000 000 000 000 000 001", true, true},
  };
  // Language 2, the pseudo language, must follow the English rule, as its texts are made from the
  // English ones.
  for (const auto& c : cases) {
    const Value v("count", c.count);
    EXPECT_EQ(form(plural, v, 0), c.english_one ? "one" : "other") << '"' << c.count << '"';
    EXPECT_EQ(form(plural, v, 2), c.english_one ? "one" : "other") << '"' << c.count << '"';
    EXPECT_EQ(form(plural, v, 1), c.french_one ? "one" : "other") << '"' << c.count << '"';
  }
}

TEST(Plural, NumbersAndOtherValues) {
  EXPECT_EQ(form(plural, Value("count", 1)), "one");
  EXPECT_EQ(form(plural, Value("count", std::uint64_t{1})), "one");
  EXPECT_EQ(form(plural, Value("count", 1.0)), "one");  // written as "1"
  EXPECT_EQ(form(plural, Value("count", 1.5)), "other");
  EXPECT_EQ(form(plural, Value("count", std::numeric_limits<std::int64_t>::min())), "other");
  EXPECT_EQ(form(plural, Value("count", 0), 1), "one");
  // A bool is written as "true", which does not read as a number.
  EXPECT_EQ(form(plural, Value("count", true)), "other");
  EXPECT_EQ(form(plural, Value("Count", 1)), "other");
  // No values at all is valid input and selects the default form.
  EXPECT_EQ(choose(plural, {}, 0), "other");
  // The first value named "count" decides.
  const Value values[] = {Value("count", 2), Value("count", 1)};
  EXPECT_EQ(choose(plural, values, 0), "other");
}

TEST(Gender, OnlyTheExactTextFSelectsTheFeminine) {
  // A literal and a std::string reach the sink as text, a char through its "{}" form; all three
  // must arrive as the single byte "f".
  EXPECT_EQ(form(gendered, Value("gender", "f")), "f");
  EXPECT_EQ(form(gendered, Value("gender", 'f')), "f");
  EXPECT_EQ(form(gendered, Value("gender", std::string("f"))), "f");
  for (const char* g : {"F", "female", " f", "f ", "m", ""})
    EXPECT_EQ(form(gendered, Value("gender", g)), "m") << g;
  EXPECT_EQ(form(gendered, Value("gender", 1)), "m");
  // Forty bytes exceed the sink's 32, and a text is pushed whole or not at all, so no shortened
  // run of f's is left to compare.
  EXPECT_EQ(form(gendered, Value("gender", std::string(40, 'f'))), "m");
  EXPECT_EQ(choose(gendered, {}, 0), "m");
  // A plain text has no forms to select between, so its text comes back whatever the values are.
  EXPECT_EQ(choose(Entry(Text{"t"}), {}, 0), "t");
}

TEST(Fill, PlaceholdersLeftToRight) {
  const std::string a = "A";
  // Two values are named "a" and the first must win. The names "{a" and "" show that a name is
  // whatever stands between an opening brace and the next closing one, even another brace or
  // nothing.
  const Value values[] = {Value("a", a), Value("b", 2), Value("a", "second a"), Value("{a", "brace"),
                          Value("", "empty")};
  struct Case {
    const char* in;
    const char* out;
  };
  // An unknown name leaves its whole placeholder in place: "{{b}" asks for "{b", finds nothing and
  // comes out unchanged, without a second try at the inner "{b}". A brace without its partner is
  // ordinary text.
  for (const auto& c : std::vector<Case>{
           {"{a} and {b}", "A and 2"},
           {"{a} and {c}", "A and {c}"},
           {"{a}{a}{b}", "AA2"},
           {"ends {a", "ends {a"},
           {"{{a}", "brace"},
           {"{{b}", "{{b}"},
           {"{}", "empty"},
           {"}{a}}", "}A}"},
           {"no braces", "no braces"},
           {"", ""},
           {"{", "{"},
           {"{A}", "{A}"},
       }) {
    EXPECT_EQ(fill(c.in, values), c.out) << c.in;
  }
}

TEST(Fill, InsertedValuesAreNeverScanned) {
  const Value values[] = {Value("a", "{b}"), Value("b", "x"), Value("c", "{")};
  EXPECT_EQ(fill("{a} and {b}", values), "{b} and x");
  // The "{" that came from a value must not pair up with the template text after it.
  EXPECT_EQ(fill("{c}{b}", values), "{x");
}

TEST(Fill, AnInsertedSentenceKeepsItsOwnFullStop) {
  struct Case {
    const char* in;
    const char* value;
    const char* out;
  };
  // The template's stop gives way only when it directly follows a value that ends a sentence. In
  // "{e}{f}." the stop follows "two", so it stays even though "one." came before, and an empty
  // value ends no sentence, so its stop stays too.
  for (const auto& c : std::vector<Case>{
           {"Failed: {e}.", "then try again.", "Failed: then try again."},
           {"Failed: {e}.", "then try again", "Failed: then try again."},
           {"Failed: {e}.", "Really?", "Failed: Really?"},
           {"Failed: {e}.", "Stop!", "Failed: Stop!"},
           {"Failed: {e}.", "Wait\u2026", "Failed: Wait\u2026"},
           {"Failed: {e}. Try later.", "the disk is full.", "Failed: the disk is full. Try later."},
           // Only a full stop right after the value gives way.
           {"Failed ({e}).", "try again.", "Failed (try again.)."},
           {"Failed: {e}...", "try again.", "Failed: try again...."},
           {"{e}", "ends.", "ends."},
           {"{e}.", "", "."},
           {"{e}.", ".", "."},
           {"{e}{f}.", "one.", "one.two."},
       }) {
    // Value refers to a std::string instead of copying it, so the string needs a name that lives
    // until fill has run.
    const std::string value = c.value;
    const Value values[] = {Value("e", value), Value("f", "two")};
    EXPECT_EQ(fill(c.in, values), c.out) << c.in << " with " << c.value;
  }
}

TEST(Fill, ValuesShownAsPeopleWriteThem) {
  const std::filesystem::path path = "/tmp/some folder/file.txt";
  const tovik::Error error = tovik::Error("inner").context("outer");
  const std::string_view view = "view";
  // These cover the ways a value is written: a std::uint8_t comes out as the number 200 and not as
  // a character, 3.0 loses its fraction, and the error puts its outer context before the inner
  // message.
  const Value values[] = {Value("f", 1.5),  Value("g", 0.1),  Value("h", 3.0),
                          Value("i", -7),   Value("p", path), Value("e", error),
                          Value("v", view), Value("c", 'z'),  Value("u", std::uint8_t{200}),
                          Value("b", false)};
  EXPECT_EQ(fill("{f} {g} {h} {i} {p} {e} {v} {c} {u} {b}", values),
            "1.5 0.1 3 -7 /tmp/some folder/file.txt outer: inner view z 200 false");
}

// Windows keeps paths in UTF-16: a path reads back as the UTF-8 it was made
// of, not in the system's narrow code page.
TEST(Fill, PathsAreShownInUtf8) {
  // The char8_t string tells path that its bytes are UTF-8; on Windows a plain char string would
  // be read in the narrow code page.
  const std::filesystem::path path = std::u8string(u8"/tmp/Élan/ファイル.txt");
  const Value values[] = {Value("p", path)};
  EXPECT_EQ(fill("in {p}", values), "in /tmp/\u00c9lan/\u30d5\u30a1\u30a4\u30eb.txt");
}

TEST(Shown, HoldsAtMost32Bytes) {
  Shown s;
  // 30 bytes and then 1 make 31, which leaves room for one more byte but not for the two of "cd".
  EXPECT_TRUE(s.push(std::string(30, 'a')));
  EXPECT_TRUE(s.push('b'));
  EXPECT_FALSE(s.push("cd"));  // would take 33: nothing is written
  EXPECT_TRUE(s.overflowed());
  EXPECT_EQ(s.view(), std::string(30, 'a') + "b");
  EXPECT_TRUE(s.push('c'));  // fits again, but the flag stays
  EXPECT_TRUE(s.overflowed());
  EXPECT_EQ(s.view().size(), 32u);

  Shown n;
  EXPECT_TRUE(n.print(-12345));
  EXPECT_EQ(n.view(), "-12345");
  // print pushes one character at a time, so unlike a refused text push it can leave a part
  // behind: 26 of the x's fit after the 6 bytes of "-12345".
  EXPECT_FALSE(n.print(std::string(40, 'x')));
  EXPECT_TRUE(n.overflowed());
}

class Format : public testing::Test {
 protected:
  // ACTIVE outlives a test, so a language left set here would change the texts that later tests
  // expect.
  void TearDown() override { ACTIVE = 0; }
};

TEST_F(Format, RealTexts) {
  EXPECT_EQ(format("launcher.launcher.build_build_is_ready_restarting", {{"build", "rc-7"}}),
            "Build rc-7 is ready. Restarting...");
  EXPECT_EQ(format("launcher.launcher.repaired", {{"count", 3}}),
            "3 game files repaired. The game is up to date.");
  EXPECT_EQ(format("launcher.launcher.repaired", {{"count", 1}}),
            "1 game files repaired. The game is up to date.");
  EXPECT_EQ(format("client.lobby.banned_until", {{"until", "2027-01-02"}, {"reason", "cheating"}}),
            "This account is banned until 2027-01-02: cheating");
  // A placeholder with no matching value stays visible in the result instead of turning into an
  // empty gap.
  EXPECT_EQ(format("client.lobby.banned_until", {{"until", "2027-01-02"}}),
            "This account is banned until 2027-01-02: {reason}");
  EXPECT_EQ(
      format("launcher.editor.the_map_checkout_display_has",
             {{"display", "C:\\map"}, {"world", 4}, {"stage_world", 5}, {"again", "tovik-launcher.exe"}}),
      "The map checkout C:\\map has neither the world 4 nor the stage world 5 to make it from. Name one that "
      "exists: tovik-launcher.exe --world <id>.");
  EXPECT_EQ(format("launcher.launcher.downloading_the_world_editor_mb", {{"done", 1.5}, {"total", 20}}),
            "Downloading the world editor: 1.5 of 20 MB");
  // One entry's text serves as the value for another's placeholder. Both results below show a
  // single full stop after the inserted sentence.
  const std::string refused(text("launcher.launcher.windows_refused_access_to_a"));
  EXPECT_EQ(format("launcher.launcher.the_update_failed_error", {{"error", refused}}),
            "The update failed: Windows refused access to one of the game's files. An antivirus often does "
            "this: allow the game's folder in it, then try again.");
  EXPECT_EQ(format("launcher.launcher.the_repair_failed_error", {{"error", refused}}),
            "The repair failed: Windows refused access to one of the game's files. An antivirus often does "
            "this: allow the game's folder in it, then try again. You can still play the game as it is; try "
            "Repair again later, or reinstall the game.");
  EXPECT_EQ(format("launcher.web.rename_needs_a_saved_sign_in", {}),
            "This needs this PC's saved sign-in: press Play, sign in with \"Keep me signed in\" ticked, then "
            "come back.");
}

TEST_F(Format, PluralEntryInEnglishAndFrench) {
  struct Case {
    std::uint8_t active;
    int count;
    const char* out;
  };
  // The last row is the pseudo form: its placeholder was left alone when the table was made, so 1
  // can still be filled in, and the four letters of "coin" earn one tilde.
  for (const auto& c : std::vector<Case>{{0, 1, "1 coin"},
                                         {0, 0, "0 coins"},
                                         {0, 2, "2 coins"},
                                         {0, -1, "-1 coins"},
                                         {1, 0, "0 coin"},
                                         {1, 1, "1 coin"},
                                         {1, 2, "2 coins"},
                                         {1, -1, "-1 coins"},
                                         {2, 1, "[1 çöîñ ~]"}}) {
    ACTIVE = c.active;
    EXPECT_EQ(format("client.loot.coins", {{"count", c.count}}), c.out) << int(c.active) << " " << c.count;
  }
  // The loop ends with the pseudo language active, while the checks below expect English.
  ACTIVE = 0;
  EXPECT_EQ(format("client.loot.coins", {{"count", 1.5}}), "1.5 coins");
  // White space is ignored for choosing the form but kept when the value is inserted, hence the
  // two spaces before "coin".
  EXPECT_EQ(format("client.loot.coins", {{"count", " 1 "}}), " 1  coin");
  EXPECT_EQ(format("client.loot.coins", {}), "{count} coins");
}

TEST_F(Format, MissingKeyComesBackUntouched) {
  // Earlier tests in the same process may have missed keys already, so only the increase counts.
  const auto misses = MISSES.load();
  // The value for "build" is given, yet the placeholder in a key that was not found must stay
  // unfilled.
  EXPECT_EQ(format("launcher.nothing.{build}", {{"build", "x"}}), "launcher.nothing.{build}");
  // A key without a dot is taken whole as the area name. English is active, so each failed lookup
  // adds exactly one miss.
  EXPECT_EQ(format("nowhere", {}), "nowhere");
  EXPECT_EQ(MISSES.load(), misses + 2);
}

}  // namespace
}  // namespace tovik_lang
