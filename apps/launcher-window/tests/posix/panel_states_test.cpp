// Each state of the play panel as a picture of the real window: the window
// program brought into the state by real peers on loopback (the testbed
// portal with signed releases, the scripted realm server, the stand-in game
// client) and its command-line test options, then its picture checked where
// the page's layout puts each part, in the colours the panel paints them.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "../folder.hpp"
#include "base/sha256.hpp"
#include "base/test_support/wait.hpp"
#include "launcher-choice/folder.hpp"
#include "launcher/folder/folder.hpp"
#include "realm-trust/trust.hpp"
#include "testbed/certs/certs.hpp"
#include "testbed/game/game.hpp"
#include "testbed/portal/portal.hpp"
#include "testbed/realm/realm.hpp"
#include "testbed/signing/release.hpp"
#include "update/signing/signers.hpp"
#include "window/opener.hpp"
#include "window/panel.hpp"
#include "window/signup.hpp"
#include "window_fixture.hpp"

namespace tovik_launcher_window {
namespace {

namespace fs = std::filesystem;
namespace kit = tovik::testbed::signing;
namespace tr = tovik::testbed::realm;
namespace names = tovik_launcher_choice::folder;
namespace stand_in = tovik::testbed::game;
namespace ui = tovik_window::ui;
using namespace std::chrono_literals;
using testing::box;
using testing::Box;
using testing::close_to;
using testing::count_in;
using testing::hex;
using testing::near;
using testing::over;
using testing::page_at;
using testing::pixel;
using testing::Rgba;
using testing::text_of;
using testing::TextMeasure;
using testing::write_file;
using tovik_launcher::folder::game_program;
using ui::Image;

// The panel's colours.
struct PlayColours {
  Rgba top, middle, bottom, border, label;
};
constexpr PlayColours play_enabled{hex(0xf2d980), hex(0xc9a452), hex(0x9e7d3d), hex(0xf2d980), hex(0x1a1408)};
constexpr PlayColours play_disabled{hex(0x4a4434), hex(0x3e392e), hex(0x36322a), hex(0x5e4a26),
                                    hex(0x7b745f)};
constexpr Rgba play_outline = hex(0x3b2e14);
constexpr Rgba panel_fill = hex(0x121815);
constexpr Rgba secondary_fill = hex(0x1f3a34);
constexpr Rgba secondary_text = hex(0xf0dda9);
constexpr Rgba secondary_text_disabled = hex(0xa39e8f);
constexpr Rgba secondary_border = hex(0x9e7d3d);
constexpr Rgba secondary_border_disabled = hex(0x5e4a26);
constexpr Rgba status_plain = hex(0xebe6d9);
constexpr Rgba status_trouble = hex(0xe58a6a);
constexpr Rgba link_gold = hex(0xf2d980);
constexpr Rgba quiet = hex(0xa39e8f);
constexpr Rgba strong = hex(0xf0dda9);
constexpr Rgba item_text = hex(0xebe6d9);
constexpr Rgba diamond = hex(0x9e7d3d);

constexpr std::string_view installed_build = "b1";

// Xvfb starts its pointer at the centre of the screen: on this one that is
// right of the window, so that nothing in the pictures is hovered.
constexpr testing::Screen pointer_beside_the_window{.width = 2560, .height = 1600};

class PanelStates : public testing::Window {
 protected:
  explicit PanelStates(testing::Screen screen = pointer_beside_the_window) : Window(screen) {}

  const kit::Signer signer = kit::ed25519_signer("release-key").value();
  std::unique_ptr<tovik::testbed::Portal> portal = tovik::testbed::Portal::start({}).value();

  // Nobody answers there: the browser sign-in only hands out its address.
  static constexpr std::string_view website = "http://127.0.0.1:9";

  // The folder's own build as the portal knows it.
  static kit::ReleaseOptions installed() {
    return {.platform = "pc",
            .release = "main",
            .build = std::string(installed_build),
            .version = 1,
            .app = "pc-shell-1",
            .files = {{std::string(game_program), "game one"}}};
  }

  // A launcher folder on this test's portal and realm whose own build has
  // the stand-in as its game client. `realm_ca` is the realm's trust; without
  // one, any sign-in fails before it begins.
  void make_folder(std::string_view server = "127.0.0.1:9",
                   std::optional<std::string> realm_ca = std::nullopt) {
    write_file(
        root / names::launcher_file,
        fmt::format(R"({{"portal":"{}","site":"{}","server":"{}","platform":"pc","app":"pc-shell-1"}})",
                    portal->address(), website, server));
    write_file(root / tovik_update::signing::signers_file,
               kit::signers_file(std::vector<kit::Signer>{signer}));
    if (realm_ca) {
      write_file(root / tovik_realm_trust::realm_ca_file, *realm_ca);
    } else {
      write_file(root / names::server_certificate_file, "a legacy certificate");
    }
    write_file(root / names::bundled_folder / names::bundled_pack_file,
               testing::pack_text(installed_build, 1));
    fs::create_symlink(TOVIK_STAND_IN_GAME, root / names::bundled_folder / game_program);
  }
  // The portal offers the build the folder runs: nothing to download.
  void publish_installed() { kit::publish(*portal, kit::signed_release(signer, installed()).value()); }

  std::vector<std::string> qa_args(std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--root", root.string(), "--qa-directory", qa.string()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // Play pressed at start through the test options, with a password.
  std::vector<std::string> play_args(std::vector<std::string> more = {}) {
    write_file(temp.path() / "password", "secret\n");
    std::vector<std::string> args =
        qa_args({"--account", "ann", "--password-file", (temp.path() / "password").string()});
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // Where the panel puts its parts for this state: the status block is as
  // high as its text wrapped in the panel's body font.
  static ui::PanelLayout panel_at(bool row, ui::Bar bar, std::string_view status, bool detail = false) {
    const ui::Rect area = page_at().panel_area;
    const TextMeasure measure;
    const float height = measure.height(ui::Family::proportional, ui::body_text_points, status,
                                        ui::status_text_width(area, bar));
    return ui::panel_layout(area, row, bar, height, detail);
  }
};

// PLAY in its colours: the gradient's three stops, the inner and outer
// borders, the label, and the glow only when enabled.
void expect_play(const Image& shot, const ui::Rect& play, bool enabled) {
  SCOPED_TRACE(enabled ? "PLAY enabled" : "PLAY disabled");
  const PlayColours& c = enabled ? play_enabled : play_disabled;
  const Box b = box(play);
  const int x = b.x0 + 8;
  const int middle_y = b.y0 + static_cast<int>(ui::play_height_points * 0.55f);
  // Explicit colours, not a faded copy: a tight tolerance at each stop.
  EXPECT_TRUE(near(pixel(shot, x, b.y0 + 1), c.top, 10)) << pixel(shot, x, b.y0 + 1);
  EXPECT_TRUE(near(pixel(shot, x, middle_y), c.middle, 8)) << pixel(shot, x, middle_y);
  EXPECT_TRUE(near(pixel(shot, x, b.y1 - 2), c.bottom, 10)) << pixel(shot, x, b.y1 - 2);
  EXPECT_TRUE(near(pixel(shot, b.x0, middle_y), c.border, 10)) << pixel(shot, b.x0, middle_y);
  EXPECT_TRUE(near(pixel(shot, b.x1 - 1, middle_y), c.border, 10)) << pixel(shot, b.x1 - 1, middle_y);
  EXPECT_TRUE(near(pixel(shot, b.x0 - 1, middle_y), play_outline, 10)) << pixel(shot, b.x0 - 1, middle_y);
  // The glow: two squares of warm light over the panel's fill, the inner
  // one over the outer.
  const Rgba glow = over(over(panel_fill, 15, 11, 6, 15), 29, 22, 11, 31);
  const Rgba beside = pixel(shot, b.x0 - 3, middle_y);
  EXPECT_TRUE(near(beside, enabled ? glow : panel_fill, 6)) << beside;
  // The label, centred: its colour in the middle third, none at the ends.
  const int third = (b.x1 - b.x0) / 3;
  EXPECT_GT(count_in(shot, {b.x0 + third, b.y0 + 8, b.x1 - third, b.y1 - 8}, close_to(c.label, 20)), 30);
  EXPECT_EQ(count_in(shot, {b.x0 + 2, b.y0 + 2, b.x0 + third / 2, b.y1 - 2}, close_to(c.label, 20)), 0);
}

// The status text in its colour inside the status block, and neither in the
// gap above it that parts it from the account area nor below it down to the
// next part (the bar, the buttons or PLAY).
void expect_status(const Image& shot, const ui::PanelLayout& at, Rgba colour) {
  const Box status = box(at.status);
  SCOPED_TRACE(fmt::format("status in ({}, {}, {}) within x [{}, {}), y [{}, {})", colour.r, colour.g,
                           colour.b, status.x0, status.x1, status.y0, status.y1));
  EXPECT_GT(count_in(shot, status, text_of(colour, panel_fill, 0.8)), 20);
  const ui::Rect& next = at.bar ? *at.bar : at.secondary_row ? *at.secondary_row : at.play;
  const Box below{status.x0, status.y1, status.x1, box(next).y0};
  EXPECT_EQ(count_in(shot, below, text_of(colour, panel_fill, 0.4)), 0);
  const Box gap{status.x0, box(at.account).y1, status.x1, status.y0};
  EXPECT_EQ(count_in(shot, gap, text_of(colour, panel_fill, 0.4)), 0);
}

// The secondary buttons' framed fill in the row, or none anywhere there.
int secondary_fill_pixels(const Image& shot, const ui::Rect& row) {
  return count_in(shot, box(row), [](Rgba c) { return near(c, secondary_fill, 4); });
}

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

// A developer's folder: editor.json names a map checkout with the world w.
class EditorStates : public PanelStates {
 protected:
  fs::path map = temp.path() / "map";

  void make_editor_folder() {
    make_folder();
    write_file(map / "assets" / "world" / "w.json", "{}");
    write_file(root / names::editor_file, fmt::format(R"({{"map":"{}","world":"w"}})", map.string()));
  }
};

// The secondary row's WORLD EDITOR: its border and text, enabled or not.
void expect_world_editor(const Image& shot, const ui::Rect& row, bool enabled) {
  SCOPED_TRACE(enabled ? "WORLD EDITOR enabled" : "WORLD EDITOR disabled");
  const Box b = box(row);
  const int mid = (b.y0 + b.y1) / 2;
  EXPECT_TRUE(near(pixel(shot, b.x0, mid), enabled ? secondary_border : secondary_border_disabled, 10))
      << pixel(shot, b.x0, mid);
  EXPECT_GT(secondary_fill_pixels(shot, row), 500);
  EXPECT_GT(
      count_in(shot, b, text_of(enabled ? secondary_text : secondary_text_disabled, secondary_fill, 0.8)),
      10);
  if (!enabled) {
    EXPECT_EQ(count_in(shot, b, text_of(secondary_text, secondary_fill, 0.8)), 0);
  }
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

TEST_F(EditorStates, TheWorldEditorDownloadsThenOpens) {
  publish_installed();
  // The editor of the installed build: a program that runs the stand-in in
  // its editor mode, and a data file sent slowly in pieces.
  std::string data(2 << 20, '\0');
  std::uint32_t x = 4321;
  for (char& c : data) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  kit::ReleaseOptions editor = installed();
  editor.files = {
      {std::string(game_program), fmt::format("#!/bin/sh\nexec '{}' \"$@\"\n", TOVIK_STAND_IN_GAME)},
      {"editor.pak", data}};
  kit::publish_editor(*portal, kit::editor_release(signer, editor).value());
  portal->script(
      "/files/" + tovik::Sha256::hex_of(data),
      tovik::testbed::Answer{.body = tovik::testbed::gzip(data), .piece = 64 << 10, .pause = 100ms});
  make_editor_folder();
  const fs::path hold = temp.path() / "let-the-editor-go";
  open(qa_args({"--open-editor", fmt::format("--editor-arg={}{}", stand_in::hold_option, hold.string())}));

  // A quarter of the way, so that the bar has something to show.
  const auto downloading = state([](const auto& v) {
    const std::string e = text(v, "editor");
    const auto number_after = [&](std::string_view key) {
      const std::size_t at = e.find(key);
      if (at == std::string::npos) return std::uint64_t{0};
      const std::size_t from = at + key.size();
      return tovik::parse_decimal<std::uint64_t>(
                 std::string_view(e).substr(from, e.find_first_of(", }", from) - from))
          .value_or(0);
    };
    const std::uint64_t total = number_after("total: ");
    return e.starts_with("Downloading {") && total > 0 && number_after("done: ") * 4 >= total;
  });
  ASSERT_TRUE(downloading);
  EXPECT_EQ(flag(*downloading, "can_open_editor"), false);
  EXPECT_EQ(flag(*downloading, "can_play"), true);
  EXPECT_TRUE(text(*downloading, "status").starts_with("Downloading the world editor: "))
      << text(*downloading, "status");
  const auto fetching = picture("editor-downloading");
  ASSERT_TRUE(fetching);
  {
    const auto at = panel_at(true, {.fraction = true, .shown = 0.5f}, text(*downloading, "status"));
    expect_play(*fetching, at.play, true);
    expect_world_editor(*fetching, *at.secondary_row, false);
    expect_status(*fetching, at, status_plain);
    // The bar's orange fill, and the percentage in gold level with the
    // status line, in the room kept for it at the right.
    EXPECT_GT(count_in(*fetching, box(*at.bar), close_to(hex(0xe8893a), 40)), 10);
    const Box status = box(at.status);
    EXPECT_GT(count_in(*fetching,
                       {status.x1 - static_cast<int>(ui::percentage_room_points), status.y0, status.x1,
                        status.y0 + 18},
                       text_of(link_gold, panel_fill, 0.8)),
              5);
  }

  // Installed, the editor starts; it counts as open once it has run a while.
  const auto starting = state([](const auto& v) { return text(v, "editor") == "Starting"; });
  ASSERT_TRUE(starting);
  EXPECT_EQ(text(*starting, "status"), "Opening the world editor...");
  EXPECT_EQ(flag(*starting, "can_open_editor"), false);
  const auto opening = picture("editor-starting");
  ASSERT_TRUE(opening);
  {
    const auto at = panel_at(true, {.indeterminate = true}, text(*starting, "status"));
    expect_play(*opening, at.play, true);
    expect_world_editor(*opening, *at.secondary_row, false);
    expect_status(*opening, at, status_plain);
    EXPECT_GT(count_in(*opening, box(*at.bar), close_to(hex(0xe8893a), 40)), 10);
  }

  const auto open_now = state([](const auto& v) { return text(v, "editor").starts_with("Open("); }, 60s);
  ASSERT_TRUE(open_now);
  EXPECT_EQ(text(*open_now, "editor"), fmt::format(R"(Open("{}"))", map.string()));
  EXPECT_EQ(text(*open_now, "status"), fmt::format("The world editor is open on {}.", map.string()));
  EXPECT_EQ(flag(*open_now, "can_open_editor"), false);
  const auto opened = picture("editor-open");
  ASSERT_TRUE(opened);
  const auto at = panel_at(true, {}, text(*open_now, "status"));
  expect_play(*opened, at.play, true);
  expect_world_editor(*opened, *at.secondary_row, false);
  expect_status(*opened, at, status_plain);

  // Closed by the player: the button is there to press again.
  write_file(hold, "");
  const auto closed = state([](const auto& v) { return text(v, "editor") == "Closed"; });
  ASSERT_TRUE(closed);
  EXPECT_EQ(flag(*closed, "can_open_editor"), true);
  const auto after = picture("editor-closed");
  ASSERT_TRUE(after);
  const auto again = panel_at(true, {}, text(*closed, "status"));
  expect_play(*after, again.play, true);
  expect_world_editor(*after, *again.secondary_row, true);
  expect_status(*after, again, status_plain);
}

TEST_F(EditorStates, AWorldEditorThatClosesAtOnceSaysWhyInCoral) {
  publish_installed();
  kit::ReleaseOptions editor = installed();
  editor.files = {
      {std::string(game_program), fmt::format("#!/bin/sh\nexec '{}' \"$@\"\n", TOVIK_STAND_IN_GAME)}};
  kit::publish_editor(*portal, kit::editor_release(signer, editor).value());
  make_editor_folder();
  open(qa_args({"--open-editor", fmt::format("--editor-arg={}3", stand_in::exit_option)}));

  const auto failed = state([](const auto& v) { return text(v, "editor").starts_with("Failed("); }, 60s);
  ASSERT_TRUE(failed);
  // Failed, the editor may be tried again, and the game still plays.
  EXPECT_EQ(flag(*failed, "can_open_editor"), true);
  EXPECT_EQ(flag(*failed, "can_play"), true);
  const auto shot = picture("editor-failed");
  ASSERT_TRUE(shot);
  const auto at = panel_at(true, {}, text(*failed, "status"));
  expect_play(*shot, at.play, true);
  expect_world_editor(*shot, *at.secondary_row, true);
  expect_status(*shot, at, status_trouble);
}

}  // namespace
}  // namespace tovik_launcher_window
