/*
 * Checks the notes area of the page, from the build line in its header to the two texts below it.
 * build_line is tested directly as a function from a document to a string. The other tests go
 * through NotesFrame, which puts a document into the launcher, runs the whole page in a Gui and
 * then looks at the collected vertices and text. Styles are told apart by exact colour, so glyph
 * counts hold only while each style in the counted area has a colour of its own. State has to be
 * set before the frame that is to show it.
 */
#include "window/notes.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "json/value.hpp"
#include "launcher/tests/fixture.hpp"
#include "launcher/words.hpp"
#include "window/page.hpp"
#include "window/page_layout.hpp"
#include "window/tests/gui.hpp"

namespace tovik_window::ui {
namespace {

using testing::Gui;
using testing::rgba;
using testing::Vertex;
using tovik_json::Member;
using tovik_json::Value;
using tovik_launcher::Launcher;
using tovik_launcher::testing::LauncherFolder;
namespace update = tovik_launcher::update;

// A glyph is a quad of two triangles. Gui lists a vertex for each index, so one glyph counts as
// six vertices, not four.
constexpr int indices_per_glyph = 6;

Value text(std::string s) { return Value(std::move(s)); }

// Takes a vector, not a map, so that a case can name the same member twice and fix the order of
// the two.
Value document(std::vector<Member> members) { return Value(tovik_json::Object(std::move(members))); }

TEST(BuildLine, BuildAndDay) {
  struct Case {
    const char* name;
    std::vector<Member> members;
    std::string line;
  };
  // The cut is made at the first capital T before the upper-casing: "late t 9T1" gives "late t 9"
  // and then "LATE T 9". Upper-casing first would cut at the T of "late". A build that is not a
  // text counts as empty and leaves its two surrounding spaces, while a built_at that is not a
  // text drops the whole " OF " part.
  const Case cases[] = {
      {"day and time",
       {{"build", text("rc-42")}, {"built_at", text("2026-12-07T10:00:00Z")}},
       "BUILD RC-42 OF 2026-12-07"},
      {"no built_at", {{"build", text("rc-42")}}, "BUILD RC-42"},
      {"empty built_at", {{"build", text("rc-42")}, {"built_at", text("")}}, "BUILD RC-42"},
      {"built_at begins with T", {{"build", text("rc-42")}, {"built_at", text("T10:00")}}, "BUILD RC-42"},
      {"built_at without T",
       {{"build", text("rc-42")}, {"built_at", text("yesterday")}},
       "BUILD RC-42 OF YESTERDAY"},
      {"only a capital T cuts",
       {{"build", text("b")}, {"built_at", text("late t 9T1")}},
       "BUILD B OF LATE T 9"},
      {"built_at a number",
       {{"build", text("rc-42")}, {"built_at", Value(std::uint64_t{20261207})}},
       "BUILD RC-42"},
      {"build a number",
       {{"build", Value(std::uint64_t{42})}, {"built_at", text("2026-12-07")}},
       "BUILD  OF 2026-12-07"},
      {"full upper-casing", {{"build", text("straße")}}, "BUILD STRASSE"},
      {"the last of a repeated member", {{"build", text("one")}, {"build", text("two")}}, "BUILD TWO"},
      {"not UTF-8", {{"build", text("b\xff")}}, "BUILD B\ufffd"},
  };
  for (const Case& c : cases) EXPECT_EQ(build_line(document(c.members)), c.line) << c.name;
}

// The page in a 960 x 640 window: the notes area is [40, 186] to [530, 582],
// its header row one button high.
const ImVec2 notes_min(40, 186);
const ImVec2 notes_max(530, 582);
// Counts start here by default because the heading and the build line use gold and grey too and
// would be added to the glyphs of the notes.
const ImVec2 body_min(40, 207);  // under the header row

class NotesFrame {
 public:
  // Ready stands for a finished check. BeforeAnyDocument overwrites it with the states in which
  // the area shows a message about the server instead.
  NotesFrame() { launcher.update = update::Ready{}; }

  // With no texture and an aspect of zero the wordmark and its glow have no place, and the fixed
  // time keeps repeated frames from animating.
  void frame() {
    gui.frame([&] {
      page(PageInputs{.launcher = launcher,
                      .progress = progress,
                      .lockup = nullptr,
                      .lockup_aspect = 0.0f,
                      .now = LauncherFolder::start});
    });
  }
  // Replaces the launcher's document and draws twice. ImGui measures some sizes in one frame and
  // uses them in the next, so the second frame shows the settled layout.
  void show(std::vector<Member> members) {
    launcher.latest = document(std::move(members));
    frame();
    frame();
  }
  // The colour must match exactly, alpha included. A vertex also has to pass testing::shown, a
  // check the long build line test leaves out in order to see letters beyond the area's edge.
  int count(ImU32 colour, ImVec2 min = body_min, ImVec2 max = notes_max) const {
    int n = 0;
    for (const Vertex& v : gui.vertices()) {
      if (v.col == colour && testing::shown(v) && testing::inside(v.pos, min, max)) ++n;
    }
    return n;
  }
  // Whole-number division, so a quad that is partly outside the range does not count as a glyph:
  // 17 vertices give 2.
  int glyphs(ImU32 colour, ImVec2 min = body_min, ImVec2 max = notes_max) const {
    return count(colour, min, max) / indices_per_glyph;
  }
  bool says(std::string_view what) const { return gui.text().find(what) != std::string::npos; }

  // Has to be declared before launcher, which is made from it: members are initialised in order of
  // declaration and destroyed in reverse.
  LauncherFolder folder;
  Launcher launcher = folder.launcher();
  Progress progress;
  Gui gui;
};

const ImU32 light = rgba(0xebe6d9);
const ImU32 gold = rgba(0xf0dda9);
const ImU32 grey = rgba(0xa39e8f);
const ImU32 bronze = rgba(0x9e7d3d);
const ImU32 plain_text = IM_COL32_WHITE;  // the toolkit's own text colour in these tests

TEST(Notes, BeforeAnyDocument) {
  struct Case {
    tovik_launcher::Update update;
    std::string_view key;
  };
  const Case cases[] = {{update::Checking{}, "launcher.ui.asking_the_update_server"},
                        {update::Offline{}, "launcher.ui.the_update_server_did_not"},
                        {update::Failed{"x"}, "launcher.ui.the_update_server_did_not"}};
  // A new NotesFrame for each case, drawn with frame() and not show(), leaves the launcher without
  // a document.
  for (const Case& c : cases) {
    NotesFrame notes;
    notes.launcher.update = c.update;
    notes.frame();
    EXPECT_TRUE(notes.says("WHAT'S NEW"));
    EXPECT_TRUE(notes.says(tovik_launcher::text(c.key))) << c.key;
    EXPECT_GT(notes.glyphs(grey, notes_min), 10);
    // The no-notes message is kept for a document that has arrived with nothing to show.
    EXPECT_FALSE(notes.says(tovik_launcher::text("launcher.ui.no_notes")));
  }
}

TEST(Notes, HeaderRowWithTheBuildLine) {
  NotesFrame notes;
  notes.show(
      {{"build", text("rc-42")}, {"built_at", text("2026-12-07T10:00:00Z")}, {"whats_new", text("x")}});
  EXPECT_TRUE(notes.says("WHAT'S NEW"));
  EXPECT_TRUE(notes.says("BUILD RC-42 OF 2026-12-07"));
  // Both in one row, the build line after the heading.
  const auto heading = testing::box_of(notes.gui.vertices(), [](const Vertex& v) {
    // The range ends at 206, one point above the body, so gold heading lines in the notes cannot
    // widen this box.
    return v.col == gold && testing::inside(v.pos, notes_min, ImVec2(530, 206));
  });
  const auto line = testing::box_of(notes.gui.vertices(), [](const Vertex& v) {
    return v.col == grey && testing::inside(v.pos, notes_min, ImVec2(530, 206));
  });
  ASSERT_GT(heading.count, 0);
  ASSERT_GT(line.count, 0);
  EXPECT_GE(line.left, heading.right + 6);
  // The build line starts above the heading's lower edge, so the two overlap in height and share a
  // row.
  EXPECT_LT(line.top, heading.bottom);
}

TEST(Notes, ALongBuildLineEndsInsideItsArea) {
  NotesFrame notes;
  notes.show(
      {{"build", text("release-candidate-of-the-nightly-channel-for-the-northern-realm-servers-rebuilt")},
       {"built_at", text("2026-12-07T10:00:00Z")},
       {"whats_new", text("x")}});
  // Every letter drawn, including those the area's edge would cut.
  const auto line = testing::box_of(notes.gui.vertices(), [](const Vertex& v) {
    // No limit on x and no testing::shown here: a letter past the right edge has to widen the box
    // for the next check to catch it.
    return v.col == grey && v.pos.y >= notes_min.y && v.pos.y <= 206.0f;
  });
  ASSERT_GT(line.count, 0);
  EXPECT_LE(line.right, notes_max.x + 0.5f) << "a letter cut at the area's edge";
  // Together with the check above, the last letter must end between 500 and 530.5, so a line cut
  // far too short fails as well.
  EXPECT_GT(line.right, notes_max.x - 30.0f) << "the line stops short of the edge";
}

TEST(Notes, LinesOfBothTextsInTheirStyles) {
  // One item's diamond, to count items by.
  NotesFrame one;
  one.show({{"whats_new", text("")}, {"known_issues", text("x")}});
  // The vertex count of one diamond is measured rather than written down, so the table can count
  // items as multiples of it whatever the shape's vertex count.
  const int diamond = one.count(bronze);
  ASSERT_GT(diamond, 0);

  struct Case {
    const char* name;
    std::string whats_new;
    std::string known_issues;
    int light_glyphs;
    int strong_glyphs;  // heading lines and the known-issues heading
    int plain_glyphs;
    int grey_glyphs;
    int items;
  };
  const std::string three = "## Fixes\n- Faster **downloads**\nPlain line";
  // Spaces draw no glyph, so "Faster downloads" is 15, "Plain line" is 9 and "KNOWN ISSUES" is 11.
  // Under known issues each line is an item in grey, even a heading: the first row has 5 + 15 + 9
  // grey glyphs, and 1 + 3 diamonds. A known-issues text of one space still draws its heading, but
  // no item.
  const Case cases[] = {
      {"both texts", three, three, 15, 5 + 11, 9, 5 + 15 + 9, 4},
      {"windows line ends", "## Fixes\r\n- Faster **downloads**\r\nPlain line\r\n", "", 15, 5, 9, 0, 1},
      {"known issues only", "", "x", 0, 11, 0, 1, 1},
      {"known issues a single space", "What's new", " ", 0, 11, 9, 0, 0},
  };
  for (const Case& c : cases) {
    NotesFrame notes;
    notes.show({{"whats_new", text(c.whats_new)}, {"known_issues", text(c.known_issues)}});
    EXPECT_EQ(notes.glyphs(light), c.light_glyphs) << c.name;
    EXPECT_EQ(notes.glyphs(gold), c.strong_glyphs) << c.name;
    EXPECT_EQ(notes.glyphs(plain_text), c.plain_glyphs) << c.name;
    EXPECT_EQ(notes.glyphs(grey), c.grey_glyphs) << c.name;
    EXPECT_EQ(notes.count(bronze), c.items * diamond) << c.name;
    EXPECT_FALSE(notes.says(tovik_launcher::text("launcher.ui.no_notes"))) << c.name;
  }
}

TEST(Notes, NothingToShowSaysSo) {
  struct Case {
    const char* name;
    std::vector<Member> members;
  };
  // White space counts as nothing once neither text yields a line, and a member of another type is
  // treated like a missing one.
  const Case cases[] = {
      {"both missing", {}},
      {"both empty", {{"whats_new", text("")}, {"known_issues", text("")}}},
      {"both white space", {{"whats_new", text(" \n\t\u3000")}, {"known_issues", text("\u00a0\r\n")}}},
      {"not texts", {{"whats_new", Value(true)}, {"known_issues", Value(tovik_json::Array{})}}},
  };
  for (const Case& c : cases) {
    NotesFrame notes;
    notes.show(c.members);
    EXPECT_TRUE(notes.says(tovik_launcher::text("launcher.ui.no_notes"))) << c.name;
    EXPECT_FALSE(notes.says("KNOWN ISSUES")) << c.name;
    EXPECT_EQ(notes.count(bronze), 0) << c.name;
  }
}

TEST(Notes, OnlyTheFirstCharactersOfLongNotesAreShown) {
  NotesFrame notes;
  notes.show(
      {{"whats_new", text(std::string(3000, 'a'))}, {"known_issues", text(std::string(10'000'000, 'k'))}});
  // The two searches fix the length exactly: a longer run would contain the second string, a
  // shorter one would lack the first. Each text has its own limit, so the long first text takes
  // nothing from the second.
  EXPECT_TRUE(notes.says(std::string(max_note_characters, 'a')));
  EXPECT_FALSE(notes.says(std::string(max_note_characters + 1, 'a')));
  EXPECT_TRUE(notes.says(std::string(max_note_characters, 'k')));
  EXPECT_FALSE(notes.says(std::string(max_note_characters + 1, 'k')));
}

TEST(Notes, BadNotesStillShowAsLines) {
  NotesFrame notes;
  std::string markup;
  for (int i = 0; i < 200; ++i) markup += "**`#`**";
  notes.show({{"whats_new", text("bad \xff\xfe bytes\n" + markup)}, {"known_issues", text("- \xc3")}});
  EXPECT_TRUE(notes.says("bad \ufffd\ufffd bytes"));
  // The cut sequence of the known issues shows as a replacement of its own.
  const std::string drawn = notes.gui.text();
  // The search for the replacement character starts here because the first text has two of its
  // own, which would satisfy it.
  const std::size_t known_issues = drawn.find("KNOWN ISSUES");
  ASSERT_NE(known_issues, std::string::npos);
  EXPECT_NE(drawn.find("\ufffd", known_issues), std::string::npos) << drawn.substr(known_issues);
  // A diamond shows that the known issue was still drawn as an item despite its cut sequence.
  EXPECT_EQ(notes.count(bronze) > 0, true);
}

}  // namespace
}  // namespace tovik_window::ui
