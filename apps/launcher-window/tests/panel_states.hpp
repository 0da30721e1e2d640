#pragma once

// The play panel's states as pictures of the real window: the window program
// brought into a state by real peers on loopback (the testbed portal with
// signed releases, the scripted realm server, the stand-in game client) and
// its command-line test options, then its picture checked where the page's
// layout puts each part, in the colours the panel paints them.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/sha256.hpp"
#include "base/test_support/wait.hpp"
#include "folder.hpp"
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

namespace tovik_launcher_window::panel_states {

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
inline constexpr PlayColours play_enabled{hex(0xf2d980), hex(0xc9a452), hex(0x9e7d3d), hex(0xf2d980),
                                          hex(0x1a1408)};
inline constexpr PlayColours play_disabled{hex(0x4a4434), hex(0x3e392e), hex(0x36322a), hex(0x5e4a26),
                                           hex(0x7b745f)};
inline constexpr Rgba play_outline = hex(0x3b2e14);
inline constexpr Rgba panel_fill = hex(0x121815);
inline constexpr Rgba secondary_fill = hex(0x1f3a34);
inline constexpr Rgba secondary_text = hex(0xf0dda9);
inline constexpr Rgba secondary_text_disabled = hex(0xa39e8f);
inline constexpr Rgba secondary_border = hex(0x9e7d3d);
inline constexpr Rgba secondary_border_disabled = hex(0x5e4a26);
inline constexpr Rgba status_plain = hex(0xebe6d9);
inline constexpr Rgba status_trouble = hex(0xe58a6a);
inline constexpr Rgba link_gold = hex(0xf2d980);
inline constexpr Rgba quiet = hex(0xa39e8f);
inline constexpr Rgba strong = hex(0xf0dda9);
inline constexpr Rgba item_text = hex(0xebe6d9);
inline constexpr Rgba diamond = hex(0x9e7d3d);

inline constexpr std::string_view installed_build = "b1";

// Xvfb starts its pointer at the centre of the screen: on this one that is
// right of the window, so that nothing in the pictures is hovered.
inline constexpr testing::Screen pointer_beside_the_window{.width = 2560, .height = 1600};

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
    fs::copy_file(TOVIK_STAND_IN_GAME, root / names::bundled_folder / game_program);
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
inline void expect_play(const Image& shot, const ui::Rect& play, bool enabled) {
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
inline void expect_status(const Image& shot, const ui::PanelLayout& at, Rgba colour) {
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
inline int secondary_fill_pixels(const Image& shot, const ui::Rect& row) {
  return count_in(shot, box(row), [](Rgba c) { return near(c, secondary_fill, 4); });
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
inline void expect_world_editor(const Image& shot, const ui::Rect& row, bool enabled) {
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

}  // namespace tovik_launcher_window::panel_states
