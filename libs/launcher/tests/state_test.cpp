/*
 * Pins the exact texts in which the launcher tells its state. to_text gives a variant's name with
 * its values, playable and busy sort the states into yes and no, and state_dump puts these texts
 * and answers into one JSON object. Because the dump carries to_text's result as a JSON string,
 * special characters in a state's text are escaped by both. The launchers are set up by assigning
 * their public members, without stepping a frame.
 */
#include <gtest/gtest.h>

#include "launcher/launcher.hpp"
#include "launcher/state_dump.hpp"
#include "launcher/tests/fixture.hpp"

namespace tovik_launcher {
namespace {

using testing::LauncherFolder;

// A state without values is its bare name, one with a single value is Name(value), and one with
// several is Name { field: value }. The states are wrapped in Update, Account or EditorState
// because names such as Idle and Failed occur in more than one of them.
TEST(TextForm, EveryVariantOfTheThreeStates) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // The largest 64-bit count shows up a signed or narrower conversion. In the Failed case the null
  // character is added as a one-character string, since inside the literal it would end the text
  // early.
  const Case cases[] = {
      {to_text(Update{update::Checking{}}), "Checking"},
      {to_text(Update{update::Downloading{"b7", 1048576, 52428800}}),
       R"(Downloading { build: "b7", done: 1048576, total: 52428800 })"},
      {to_text(Update{update::Restarting{"b7"}}), R"(Restarting("b7"))"},
      {to_text(Update{update::Ready{}}), "Ready"},
      {to_text(Update{update::Refused{"b7"}}), R"(Refused("b7"))"},
      {to_text(Update{update::Offline{}}), "Offline"},
      {to_text(Update{update::Paused{}}), "Paused"},
      {to_text(Update{update::NewLauncher{"https://p/get"}}), R"(NewLauncher("https://p/get"))"},
      {to_text(Update{update::Repairing{true, 12, 3400}}),
       "Repairing { checking: true, done: 12, total: 3400 }"},
      {to_text(Update{update::Repairing{false, 0, 18446744073709551615u}}),
       "Repairing { checking: false, done: 0, total: 18446744073709551615 }"},
      {to_text(Update{update::Repaired{3}}), "Repaired(3)"},
      {to_text(Update{update::RepairFailed{"no"}}), R"(RepairFailed("no"))"},
      // Quotes, backslashes, the four named controls, a control without a
      // name and a character that does not print; other text as it is.
      {to_text(Update{update::Failed{"say \"hi\"\\\n\t\r" + std::string(1, '\0') + "\x07|\u200b|é"}}),
       R"(Failed("say \"hi\"\\\n\t\r\0\u{7}|\u{200b}|é"))"},
      {to_text(Account{account_state::Idle{}}), "Idle"},
      {to_text(Account{account_state::Browser{}}), "Browser"},
      {to_text(Account{account_state::SigningIn{}}), "SigningIn"},
      {to_text(Account{account_state::Starting{}}), "Starting"},
      {to_text(Account{account_state::Failed{"line\nbreak"}}), R"(Failed("line\nbreak"))"},
      {to_text(EditorState{editor_state::Idle{}}), "Idle"},
      {to_text(EditorState{editor_state::Downloading{0, 0}}), "Downloading { done: 0, total: 0 }"},
      {to_text(EditorState{editor_state::Starting{}}), "Starting"},
      {to_text(EditorState{editor_state::Open{"worlds/a"}}), R"(Open("worlds/a"))"},
      {to_text(EditorState{editor_state::Closed{}}), "Closed"},
      {to_text(EditorState{editor_state::Failed{"x"}}), R"(Failed("x"))"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(States, PlayableAndBusy) {
  // Having no newer build does not stop play: Refused, Offline, Paused and RepairFailed are all
  // playable. Failed is not, which is why a repair that goes wrong has a state of its own.
  const std::pair<Update, bool> updates[] = {
      {update::Checking{}, false}, {update::Downloading{}, false}, {update::Restarting{}, false},
      {update::Ready{}, true},     {update::Refused{}, true},      {update::Offline{}, true},
      {update::Paused{}, true},    {update::NewLauncher{}, false}, {update::Repairing{}, false},
      {update::Repaired{}, true},  {update::RepairFailed{}, true}, {update::Failed{}, false},
  };
  for (const auto& [state, expected] : updates) EXPECT_EQ(playable(state), expected) << to_text(state);
  // Busy means that something is under way; Failed is not busy, just like Idle.
  const std::pair<Account, bool> accounts[] = {
      {account_state::Idle{}, false},    {account_state::Browser{}, true}, {account_state::SigningIn{}, true},
      {account_state::Starting{}, true}, {account_state::Failed{}, false},
  };
  for (const auto& [state, expected] : accounts) EXPECT_EQ(busy(state), expected) << to_text(state);
}

TEST(StateDump, ExactBytesWithTextsEscapedTwice) {
  const LauncherFolder folder;
  Launcher launcher = folder.launcher();
  launcher.update = update::Failed{"a \"b\"\nc"};
  // The keys are in alphabetical order without spaces. In status the quote is escaped once, as \".
  // In update, to_text has already written \", and JSON escapes both of its characters again,
  // giving \\\". The json delimiter is needed where the text itself contains a parenthesis
  // followed by a quote.
  EXPECT_EQ(state_dump(launcher, 4242),
            R"({"account":"Idle","build":"b1","can_open_editor":false,"can_play":false,"editor":"Idle",)"
            R"("editor_pid":null,"from_pack":true,"has_game":true,"pid":4242,"shows_editor":false,)"
            R"json("status":"a \"b\"\nc","update":"Failed(\"a \\\"b\\\"\\nc\")"})json");
}

TEST(StateDump, ExactBytesWithoutTheGameAndAtTheLargestIds) {
  const LauncherFolder folder;
  Launcher launcher = folder.launcher(false, false);
  launcher.running.manifest.build = "b\\1\x01é";
  launcher.account = account_state::Failed{"no\tway"};
  // Status counts in millions of bytes with one decimal: 5 bytes become 0.0, and
  // 18446744073709551615 bytes become 18446744073709.6. The editor's download takes the status
  // line even though the account has failed.
  launcher.editor = editor_state::Downloading{5, 18446744073709551615u};
  // The largest 32-bit id, which would come out as -1 if it were written as a signed number.
  launcher.editor_pid = 4294967295u;
  EXPECT_EQ(state_dump(launcher, 4294967295u),
            R"json({"account":"Failed(\"no\\tway\")","build":"b\\1\u0001é","can_open_editor":false,)json"
            R"("can_play":false,"editor":"Downloading { done: 5, total: 18446744073709551615 }",)"
            R"("editor_pid":4294967295,"from_pack":false,"has_game":false,"pid":4294967295,)"
            R"("shows_editor":false,"status":"Downloading the world editor: 0.0 of 18446744073709.6 MB",)"
            R"("update":"Checking"})");
}

TEST(StateDump, CanPlayAndCanOpenEditorFollowTheirGates) {
  const LauncherFolder folder;
  Launcher launcher = folder.launcher(true, false);
  launcher.update = update::Ready{};
  // The text in place of a channel says why it could not be read. The editor is still shown and
  // can be pressed, and a known editor process id does not prevent that either.
  launcher.editor_channel = std::variant<editor::Channel, std::string>(std::string("editor.json is broken"));
  launcher.editor_pid = 77;
  EXPECT_EQ(state_dump(launcher, 1),
            R"({"account":"Idle","build":"b1","can_open_editor":true,"can_play":true,"editor":"Idle",)"
            R"("editor_pid":77,"from_pack":false,"has_game":true,"pid":1,"shows_editor":true,)"
            R"("status":"The game is up to date.","update":"Ready"})");

  launcher.editor = editor_state::Open{"w"};
  // An open editor closes its own gate but leaves Play available. The two keys can be searched for
  // as one piece because they are neighbours in the fixed order.
  EXPECT_NE(state_dump(launcher, 1).find(R"("can_open_editor":false,"can_play":true,)"), std::string::npos);
  launcher.editor = editor_state::Failed{"w"};
  launcher.account = account_state::Starting{};
  EXPECT_NE(state_dump(launcher, 1).find(R"("can_open_editor":false,"can_play":false,)"), std::string::npos);
}

}  // namespace
}  // namespace tovik_launcher
