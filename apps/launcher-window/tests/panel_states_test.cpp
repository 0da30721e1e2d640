// Each state of the play panel as a picture of the real window, on every
// system.

#include "panel_states.hpp"
#include "json/value.hpp"
#include "platform/narrow_path.hpp"

namespace tovik_launcher_window::panel_states {
namespace {

TEST_F(PanelStates, ReadyPlaysInGoldBesideTheReleaseNotes) {
  kit::SignedRelease release = kit::signed_release(signer, installed()).value();
  // The notes are not part of what is signed: they ride in latest.json.
  release.latest = release.latest.substr(0, release.latest.rfind('}')) +
                   R"(,"built_at":"2026-12-07T10:00:00Z",)"
                   R"("whats_new":"## Fixes\n- Faster **downloads**\n- Steadier `sign-in`\nA plain line",)"
                   R"("known_issues":"- The map flickers on old cards"})";
  kit::publish(*portal, release);
  make_folder();
  open(qa_args());
  const auto ready = state([](const auto& v) { return text(v, "update") == "Ready"; });
  ASSERT_TRUE(ready);
  EXPECT_EQ(flag(*ready, "can_play"), true);
  EXPECT_EQ(text(*ready, "status"), "The game is up to date.");
  const auto shot = picture("ready");
  ASSERT_TRUE(shot);

  const auto at = panel_at(false, {}, text(*ready, "status"));
  expect_play(*shot, at.play, true);
  expect_status(*shot, at, status_plain);
  // Nothing to check again, repair or edit: no row of buttons.
  EXPECT_EQ(secondary_fill_pixels(*shot, panel_at(true, {}, "").secondary_row.value()), 0);

  // The notes column: the header row with the build line in grey, then the
  // what's-new lines and the known issues.
  const Box notes = box(page_at().notes);
  const int header_bottom = notes.y0 + 26;
  // The column's backdrop, beside its short lines.
  const auto in_notes = [&](Rgba colour, Box b, double share = 0.8) {
    return count_in(*shot, b, text_of(colour, pixel(*shot, notes.x1 - 2, (b.y0 + b.y1) / 2), share));
  };
  EXPECT_GT(in_notes(strong, {notes.x0, notes.y0, notes.x0 + 100, header_bottom}), 10) << "the heading";
  EXPECT_GT(in_notes(quiet, {notes.x0 + 100, notes.y0, notes.x1, header_bottom}), 10) << "the build line";
  // One bronze diamond for each bullet: two new things and one known issue,
  // top to bottom.
  std::vector<std::pair<int, int>> diamonds;  // first and last row of each
  for (int y = header_bottom; y < notes.y1; ++y) {
    if (count_in(*shot, {notes.x0, y, notes.x0 + 12, y + 1}, close_to(diamond, 20)) == 0) continue;
    if (!diamonds.empty() && diamonds.back().second == y - 1) {
      diamonds.back().second = y;
    } else {
      diamonds.emplace_back(y, y);
    }
  }
  ASSERT_EQ(diamonds.size(), 3u);
  // The heading line above the first bullet, in the strong gold.
  const Box above_bullets{notes.x0, header_bottom, notes.x1, diamonds[0].first - 4};
  EXPECT_GT(in_notes(strong, above_bullets), 10) << "the heading line";
  EXPECT_EQ(in_notes(item_text, above_bullets), 0);
  const auto line_of = [&](std::pair<int, int> d) {
    return Box{notes.x0 + 12, d.first - 8, notes.x1, d.second + 8};
  };
  for (int i : {0, 1}) {
    EXPECT_GT(in_notes(item_text, line_of(diamonds[i])), 10) << "a new thing in light text " << i;
    EXPECT_EQ(in_notes(strong, line_of(diamonds[i])), 0) << i;
  }
  EXPECT_GT(in_notes(quiet, line_of(diamonds[2])), 10) << "a known issue in grey";
  EXPECT_EQ(in_notes(item_text, line_of(diamonds[2])), 0);
  // The plain line and the known-issues heading between the last new thing
  // and the known issue.
  const Box between{notes.x0, diamonds[1].second + 6, notes.x1, diamonds[2].first - 6};
  EXPECT_GT(in_notes(strong, between), 10);
  EXPECT_GT(in_notes(item_text, between), 10);
}

TEST_F(PanelStates, TroubleSaysWhyInCoral) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string update;
    std::string status;
    bool play;
    bool check_again;
  };
  const auto refuse_the_next_build = [this] {
    kit::ReleaseOptions next = installed();
    next.build = "b2";
    next.version = 2;
    kit::publish(*portal, kit::signed_release(signer, next).value());
    make_folder();
    write_file(root / names::game_folder / names::refused_file, "b2\n");
  };
  const std::vector<Case> cases = {
      {"offline",
       [this] {
         make_folder();
         portal->put("/pc/latest.json", "not json");
       },
       "Offline", "Couldn't check for updates. You can still play the installed build.", true, true},
      // The installed build still plays.
      {"refused", refuse_the_next_build, R"(Refused("b2"))",
       "The newest build (b2) didn't start on this PC, so you're playing the one before it. Please tell us "
       "in "
       "#bugs on Discord.",
       true, false},
      // Nothing left to play.
      {"refused-without-a-game",
       [&] {
         refuse_the_next_build();
         fs::remove(root / names::bundled_folder / game_program);
       },
       R"(Failed("The newest build didn't start on this PC, and no earlier one is installed. Please tell us in #bugs on Discord."))",
       "The newest build didn't start on this PC, and no earlier one is installed. Please tell us in #bugs "
       "on "
       "Discord.",
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    fs::remove_all(qa);
    c.prepare();
    open(qa_args());
    const auto settled = state([&](const auto& v) { return text(v, "update") == c.update; });
    ASSERT_TRUE(settled);
    EXPECT_EQ(flag(*settled, "can_play"), c.play);
    EXPECT_EQ(text(*settled, "status"), c.status);
    const auto shot = picture(c.name);
    ASSERT_TRUE(shot);
    const auto at = panel_at(c.check_again, {}, c.status);
    expect_play(*shot, at.play, c.play);
    expect_status(*shot, at, status_trouble);
    if (c.check_again) {
      EXPECT_GT(secondary_fill_pixels(*shot, *at.secondary_row), 500);
      EXPECT_GT(count_in(*shot, box(*at.secondary_row), text_of(secondary_text, secondary_fill, 0.8)), 10);
    } else {
      EXPECT_EQ(secondary_fill_pixels(*shot, panel_at(true, {}, c.status).secondary_row.value()), 0);
    }
    window->end_children();
    window.reset();
  }
}

// The pointer where Xvfb starts it, at the centre of a screen of the usual
// size: over PLAY.
class PointerOnPlay : public PanelStates {
 protected:
  PointerOnPlay() : PanelStates(testing::Screen{}) {}
};

TEST_F(PointerOnPlay, PlayLightensUnderThePointer) {
  if (!testing::window_placement_differs.empty()) GTEST_SKIP() << testing::window_placement_differs;
  make_folder();
  portal->put("/pc/latest.json", "not json");
  open(qa_args());
  const auto settled = state([](const auto& v) { return text(v, "update") == "Offline"; });
  ASSERT_TRUE(settled);
  const auto shot = picture("play-hovered");
  ASSERT_TRUE(shot);
  const auto at = panel_at(true, {}, text(*settled, "status"));
  const Box play = box(at.play);
  const int centre_x = testing::Screen{}.width / 2;
  const int centre_y = testing::Screen{}.height / 2;
  ASSERT_TRUE(centre_x >= play.x0 && centre_x < play.x1 && centre_y >= play.y0 && centre_y < play.y1);
  // Only the top of the gradient lightens; the rest is PLAY as ever.
  const int x = play.x0 + 8;
  EXPECT_TRUE(near(pixel(*shot, x, play.y0 + 1), hex(0xffe9a0), 10)) << pixel(*shot, x, play.y0 + 1);
  const int middle_y = play.y0 + static_cast<int>(ui::play_height_points * 0.55f);
  EXPECT_TRUE(near(pixel(*shot, x, middle_y), play_enabled.middle, 8)) << pixel(*shot, x, middle_y);
}

TEST_F(PanelStates, ANewLauncherGreysPlayAndLinksToItsDownload) {
  kit::ReleaseOptions next = installed();
  next.build = "b2";
  next.version = 2;
  next.app = "pc-other";
  kit::SignedRelease release = kit::signed_release(signer, next).value();
  release.latest = release.latest.substr(0, release.latest.rfind('}')) + R"(,"launcher":"/get/launcher"})";
  kit::publish(*portal, release);
  make_folder();
  open(qa_args());
  const std::string address = portal->address() + "/get/launcher";
  const auto needed = state([](const auto& v) { return text(v, "update").starts_with("NewLauncher("); });
  ASSERT_TRUE(needed);
  EXPECT_EQ(text(*needed, "update"), fmt::format(R"(NewLauncher("{}"))", address));
  EXPECT_EQ(flag(*needed, "can_play"), false);
  const std::string status = text(*needed, "status");
  EXPECT_EQ(status, "This build needs a new launcher. Download it from the portal.");
  const auto shot = picture("new-launcher");
  ASSERT_TRUE(shot);
  const auto at = panel_at(false, {}, status);
  expect_play(*shot, at.play, false);
  expect_status(*shot, at, status_trouble);
  // Under the account card (which has gold links of its own): the coral
  // notice, then on the next lines the gold link and the address in small
  // grey type.
  const Box account = box(at.account);
  const auto first_row = [&](Rgba colour, int from) {
    for (int y = from; y < account.y1; ++y) {
      if (count_in(*shot, {account.x0, y, account.x1, y + 1}, text_of(colour, panel_fill, 0.8)) > 2) return y;
    }
    return -1;
  };
  const int notice = first_row(status_trouble, account.y0);
  ASSERT_GT(notice, 0);
  const int line_points = 12;  // more than a letter's height, less than a line's
  const int link = first_row(link_gold, notice + line_points);
  ASSERT_GT(link, 0);
  EXPECT_LT(link - notice, 2 * line_points + 6);
  const int address_row = first_row(quiet, link + line_points);
  ASSERT_GT(address_row, 0);
  EXPECT_LT(address_row - link, 2 * line_points + 6);
}

TEST_F(PanelStates, SigningInGreysPlayWhileTheRealmThinks) {
  publish_installed();
  const auto certs = tovik::testbed::make_realm_certs().value();
  // The realm takes the hello and the sign-in and never answers.
  auto realm =
      tr::Server::start(
          {.cert_pem = certs.v4.pem, .key_pem = certs.v4.key.pem, .script = {tr::Receive{}, tr::Receive{}}})
          .value();
  make_folder(realm->address().to_string(), certs.ca.der);
  open(play_args());
  const auto signing_in = state([](const auto& v) { return text(v, "account") == "SigningIn"; });
  ASSERT_TRUE(signing_in);
  EXPECT_EQ(text(*signing_in, "update"), "Ready");
  EXPECT_EQ(flag(*signing_in, "can_play"), false);
  EXPECT_EQ(text(*signing_in, "status"), "Signing in...");
  // Taken while the realm still keeps it waiting.
  ASSERT_TRUE(
      realm->wait_until([](const tr::Seen& s) { return s.frames.size() >= 2; }, tovik::Clock::now() + 30s));
  const auto shot = picture("signing-in");
  ASSERT_TRUE(shot);
  EXPECT_EQ(text(*state([](const auto&) { return true; }), "account"), "SigningIn");
  const auto at = panel_at(false, {}, "Signing in...");
  expect_play(*shot, at.play, false);
  expect_status(*shot, at, status_plain);
}

TEST_F(PanelStates, TheGameStartingGreysPlayUntilItDraws) {
  publish_installed();
  const auto certs = tovik::testbed::make_realm_certs().value();
  auto realm =
      tr::Server::start({.cert_pem = certs.v4.pem,
                         .key_pem = certs.v4.key.pem,
                         .script = {tr::Receive{}, tr::Receive{},
                                    tr::Send{fmt::format(R"({{"type":"Authenticated","token":"{}"}})",
                                                         std::string(64, 's'))}}})
          .value();
  make_folder(realm->address().to_string(), certs.ca.der);
  // The stand-in takes its ticket and stays up without ever drawing.
  open(play_args({fmt::format("--game-arg={}30000", stand_in::stay_option)}));
  const auto starting = state([](const auto& v) { return text(v, "account") == "Starting"; });
  ASSERT_TRUE(starting);
  EXPECT_EQ(flag(*starting, "can_play"), false);
  EXPECT_EQ(text(*starting, "status"), "Opening the game...");
  const auto shot = picture("game-starting");
  ASSERT_TRUE(shot);
  // The bar sweeps while the game starts.
  const auto at = panel_at(false, {.indeterminate = true}, "Opening the game...");
  EXPECT_GT(count_in(*shot, box(*at.bar), close_to(hex(0xe8893a), 40)), 10);
  expect_play(*shot, at.play, false);
  expect_status(*shot, at, status_plain);
  // The game was given the realm's session on its input.
  const fs::path record = root / names::bundled_folder / stand_in::record_file;
  tovik::test_support::wait_until([&] { return fs::exists(record); }, std::chrono::steady_clock::now() + 30s,
                                  20ms);
  const auto seen = stand_in::read_record(record);
  ASSERT_TRUE(seen) << seen.error().to_string();
  EXPECT_NE(seen->input.find(std::string(64, 's')), std::string::npos) << seen->input;
  EXPECT_EQ(window->wait(0ms), std::nullopt) << "the window stays until the game draws";
}

// The game client is a text file under the game's name: pressing Play signs
// in, the start fails with the system's reason, and the window stays usable,
// PLAY enabled again.
TEST_F(PanelStates, AGameThatIsNoProgramSaysWhyAndTheWindowStays) {
  publish_installed();
  const auto certs = tovik::testbed::make_realm_certs().value();
  auto realm =
      tr::Server::start({.cert_pem = certs.v4.pem,
                         .key_pem = certs.v4.key.pem,
                         .script = {tr::Receive{}, tr::Receive{},
                                    tr::Send{fmt::format(R"({{"type":"Authenticated","token":"{}"}})",
                                                         std::string(64, 's'))}}})
          .value();
  make_folder(realm->address().to_string(), certs.ca.der);
  fs::remove(root / names::bundled_folder / game_program);
  write_file(root / names::bundled_folder / game_program, "this is no program\n");
  open(play_args());
  const auto failed = state([](const auto& v) { return text(v, "account").starts_with("Failed"); });
  ASSERT_TRUE(failed);
  // The system's reason differs by system: not executable here, not a
  // valid program on Windows.
  const std::string account = text(*failed, "account");
  EXPECT_TRUE(account.starts_with(R"(Failed("The game didn't start: )") && account.ends_with(R"x(."))x"))
      << account;
  EXPECT_GT(account.size(), std::string_view(R"x(Failed("The game didn't start: ."))x").size()) << account;
  EXPECT_EQ(account.find("%1"), std::string::npos) << "a placeholder the system left in its words";
  const fs::path program = root / names::bundled_folder / game_program;
  if (const auto words = testing::not_a_program_words(program)) {
    EXPECT_EQ(account, "Failed(" + tovik_json::quote("The game didn't start: " + *words + ".") + ")");
    EXPECT_NE(words->find(tovik::platform::shown_path(program)), std::string::npos)
        << "the system's words name the program";
  }
  EXPECT_EQ(flag(*failed, "can_play"), true);
  const auto shot = picture("game-no-program");
  ASSERT_TRUE(shot);
  expect_play(*shot, panel_at(false, {}, text(*failed, "status")).play, true);
  EXPECT_EQ(window->wait(0ms), std::nullopt) << "the window stays open";
}

TEST_F(PanelStates, PlayPressedThroughTheFormsHookSendsThePlayerToTheBrowser) {
  publish_installed();
  make_folder();
  const fs::path forms = temp.path() / "forms";
  fs::create_directories(forms);
  open(qa_args(), {fmt::format("{}={}", tovik_window::ui::forms_variable, forms.string())});
  const auto ready = state([](const auto& v) { return text(v, "update") == "Ready"; });
  ASSERT_TRUE(ready);
  EXPECT_EQ(flag(*ready, "can_play"), true);
  EXPECT_EQ(text(*ready, "account"), "Idle");

  // Nothing to sign in with: Play goes to the website, whose address the
  // hook writes down instead of opening a browser.
  ASSERT_TRUE(tovik::platform::write_atomic(forms / tovik_window::signup::form_file, R"({"play":true})"));
  const auto browser = state([](const auto& v) { return text(v, "account") == "Browser"; });
  ASSERT_TRUE(browser);
  EXPECT_EQ(flag(*browser, "can_play"), false);
  EXPECT_EQ(text(*browser, "status"), "Finish signing in in your browser...");
  EXPECT_FALSE(fs::exists(forms / tovik_window::signup::form_file));
  const auto address = testing::read(forms / tovik_window::ui::web_sign_in_file);
  ASSERT_TRUE(address);
  const auto document = tovik_json::parse(*address);
  ASSERT_TRUE(document);
  const tovik_json::Value* url = document->find("url");
  ASSERT_TRUE(url != nullptr && url->string() != nullptr);
  EXPECT_TRUE(url->string()->starts_with(std::string(website) + "/")) << *url->string();

  const auto shot = picture("browser");
  ASSERT_TRUE(shot);
  const auto at = panel_at(false, {}, text(*browser, "status"));
  expect_play(*shot, at.play, false);
  expect_status(*shot, at, status_plain);
}

TEST_F(EditorStates, TheWorldEditorButtonWaitsForItsPress) {
  publish_installed();
  make_editor_folder();
  open(qa_args());
  const auto ready = state([](const auto& v) { return text(v, "update") == "Ready"; });
  ASSERT_TRUE(ready);
  EXPECT_EQ(flag(*ready, "shows_editor"), true);
  EXPECT_EQ(flag(*ready, "can_open_editor"), true);
  EXPECT_EQ(text(*ready, "editor"), "Idle");
  const auto shot = picture("editor-ready");
  ASSERT_TRUE(shot);
  const auto at = panel_at(true, {}, text(*ready, "status"));
  expect_play(*shot, at.play, true);
  expect_world_editor(*shot, *at.secondary_row, true);
  expect_status(*shot, at, status_plain);
}

}  // namespace
}  // namespace tovik_launcher_window::panel_states
