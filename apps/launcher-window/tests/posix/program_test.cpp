// The window program as only Linux runs it: a command line that is no UTF-8,
// no display at all, and an X client driving the real window as a player's
// desktop would.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "../folder.hpp"
#include "../window_fixture.hpp"
#include "window/assets.hpp"
#include "window/image.hpp"
#include "window/window.hpp"
#include "x11.hpp"

namespace tovik_launcher_window {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::any_in;
using testing::box;
using testing::dark;
using testing::golden;
using testing::make_launcher_folder;
using testing::near;
using testing::page_at;
using testing::pixel;
using testing::Process;
using testing::Program;
using testing::read;
using testing::Rgba;
using testing::trouble_text;
using testing::Window;
using testing::write_file;

TEST_F(Program, ANonUtf8AccountOrNoDisplayEndsIt) {
  make_launcher_folder(root);
  const Ended not_utf8 = run({"--account", "\xc3", "--password-file", "p"});
  EXPECT_EQ(not_utf8.status, 2);
  EXPECT_TRUE(not_utf8.err.starts_with("error: ")) << not_utf8.err;
  EXPECT_NE(not_utf8.err.find("Usage: tovik-launcher-window.exe"), std::string::npos);
  const Ended no_display = run({"--root", root.string()});
  EXPECT_EQ(no_display.status, 1);
  EXPECT_EQ(no_display.err, "Error: X11: The DISPLAY environment variable is missing\n");
}

// The window on an offline launcher folder, driven through the window system
// as a player's desktop would: resized, pointed at, typed on.
class DrivenWindow : public Window {
 protected:
  void open_offline() {
    make_launcher_folder(root);
    open({"--root", root.string(), "--qa-directory", qa.string()});
    ASSERT_TRUE(state([](const auto& v) { return text(v, "update") == "Offline"; }));
    x.emplace(*display.name());
    ASSERT_TRUE(x->ready());
    const auto found = x->find("Corravel launcher");
    ASSERT_TRUE(found);
    native = *found;
  }

  std::optional<testing::XClient> x;
  ::Window native = 0;
};

// Processor time of a process so far, in milliseconds, from /proc.
long processor_ms(pid_t pid) {
  std::ifstream stat(fmt::format("/proc/{}/stat", pid));
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // utime and stime are the 12th and 13th fields after the command.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i)
    if (i >= 12) ticks += std::stol(field);
  return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

TEST_F(DrivenWindow, AnUntouchedWindowStopsRepaintingUntilResizedOrTouched) {
  make_launcher_folder(root);
  // Without the test hooks, whose dumps are a timer of their own.
  open({"--root", root.string()});
  x.emplace(*display.name());
  ASSERT_TRUE(x->ready());
  const auto found = x->find("Corravel launcher");
  ASSERT_TRUE(found);
  native = *found;
  // Where the glow pulses, for a window of this width.
  const auto glow = [&](float width) {
    const ImVec2 centre = tovik_window::ui::layout(ImVec2(0, 0), ImVec2(width, 640), 1.0f).glow_centre;
    return x->grab(native, static_cast<int>(centre.x) - 36, static_cast<int>(centre.y) - 36, 72, 72);
  };

  // Past the glow's linger it rests: what the screen shows holds still, and
  // the window takes under 1.5 % of a core.
  std::this_thread::sleep_for(tovik_window::ui::pulse_linger + 2s);
  const std::vector<unsigned long> rest = glow(960);
  ASSERT_FALSE(rest.empty());
  const long before = processor_ms(window->id());
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(glow(960), rest) << i;
  }
  EXPECT_LE(processor_ms(window->id()) - before, 45) << "ms of processor time in 3 s at rest";

  // A resize is painted at once, whole, and the page rests again.
  x->resize(native, 1000, 700);
  const auto corner_is = [&](unsigned long rgb) {
    const std::vector<unsigned long> corner = x->grab(native, 996, 696, 1, 1);
    if (corner.size() != 1) return false;
    for (const int shift : {16, 8, 0}) {
      const long got = static_cast<long>((corner[0] >> shift) & 0xff);
      const long want = static_cast<long>((rgb >> shift) & 0xff);
      if (std::abs(got - want) > 6) return false;
    }
    return true;
  };
  EXPECT_TRUE(tovik::test_support::wait_until([&] { return corner_is(0x090c0a); },
                                              std::chrono::steady_clock::now() + 2s, 20ms))
      << "the body's bottom reaches the new corner";
  std::this_thread::sleep_for(500ms);
  const std::vector<unsigned long> resized = glow(1000);
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(glow(1000), resized) << i;
  }

  // The player's pointer brings the pulse back at once.
  x->point(native, 700, 400);
  EXPECT_TRUE(tovik::test_support::wait_until([&] { return glow(1000) != resized; },
                                              std::chrono::steady_clock::now() + 2s, 20ms))
      << "the glow pulses again";
}

// The icon is handed over after the first frame: it must still arrive, whole.
TEST_F(DrivenWindow, CarriesTheEmblemAsItsIcon) {
  ASSERT_NO_FATAL_FAILURE(open_offline());
  std::vector<unsigned long> icon;
  ASSERT_TRUE(tovik::test_support::wait_until(
      [&] {
        icon = x->icon(native);
        return !icon.empty();
      },
      std::chrono::steady_clock::now() + 5s, 20ms));
  const std::optional<tovik_window::ui::Image> emblem =
      tovik_window::ui::decode_png(tovik_window::assets::emblem());
  ASSERT_TRUE(emblem);
  ASSERT_EQ(icon.size(), 2 + std::size_t{256} * 256);
  EXPECT_EQ(icon[0], 256u);
  EXPECT_EQ(icon[1], 256u);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < std::size_t{256} * 256; ++i) {
    const unsigned char* p = &emblem->rgba[i * 4];
    const unsigned long argb = (static_cast<unsigned long>(p[3]) << 24) |
                               (static_cast<unsigned long>(p[0]) << 16) |
                               (static_cast<unsigned long>(p[1]) << 8) | p[2];
    if ((icon[2 + i] & 0xffffffffUL) != argb) ++differ;
  }
  EXPECT_EQ(differ, 0u) << "pixels of the icon unlike the emblem's";
}

// libcurl and the libraries it brings are loaded for an HTTPS portal or a
// browser sign-in, not by every start: the offline window has its page up
// without them.
TEST_F(DrivenWindow, ShowsItsPageWithoutLoadingLibcurl) {
  ASSERT_NO_FATAL_FAILURE(open_offline());
  const std::optional<std::string> read_maps = read(fs::path(fmt::format("/proc/{}/maps", window->id())));
  ASSERT_TRUE(read_maps);
  const std::string& maps = *read_maps;
  ASSERT_NE(maps.find("libGL"), std::string::npos) << "the maps are read";
  for (const char* library : {"libcurl", "libldap", "libssh2", "libkrb5"})
    EXPECT_EQ(maps.find(library), std::string::npos) << library;
}

TEST_F(DrivenWindow, SurvivesEverySizeItIsGivenAndRepaintsWhole) {
  ASSERT_NO_FATAL_FAILURE(open_offline());

  struct Size {
    int width, height;
  };
  // One pixel larger, maximised, back, below the smallest size (nothing
  // enforces it without a window manager), and larger again from there.
  for (const Size size : {Size{961, 640}, Size{1280, 800}, Size{960, 640}, Size{700, 500}, Size{1100, 700}}) {
    SCOPED_TRACE(fmt::format("{} x {}", size.width, size.height));
    x->resize(native, size.width, size.height);
    // The picture is taken at the size the frame was drawn at; the window
    // system tells the window of the new one within a few frames, more on a
    // loaded machine.
    std::optional<tovik_window::ui::Image> shot;
    for (int attempt = 0; attempt < 20; ++attempt) {
      const std::string name = fmt::format("resized-{}x{}-{}", size.width, size.height, attempt);
      shot = picture(name);
      if (!shot || (shot->width == size.width && shot->height == size.height)) break;
    }
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->width, size.width);
    ASSERT_EQ(shot->height, size.height);
    ASSERT_EQ(window->wait(0ms), std::nullopt)
        << "the window ended: " << read(temp.path() / "err").value_or("");

    // Painted whole at the new size: the header's top and the body's
    // bottom reach every corner, and the panel's gold corners sit where
    // the layout puts them for this size.
    const auto at = tovik_window::ui::layout(ImVec2(0, 0), ImVec2(size.width, size.height), 1.0f);
    for (const int x_at : {2, size.width / 2, size.width - 3}) {
      EXPECT_TRUE(near(pixel(*shot, x_at, 2), testing::hex(0x1d2c27), 6)) << "top at " << x_at;
      EXPECT_TRUE(near(pixel(*shot, x_at, size.height - 3), testing::hex(0x090c0a), 6))
          << "bottom at " << x_at;
    }
    for (const ImVec2 corner : at.outline_corners) {
      const int cx = static_cast<int>(corner.x);
      const int cy = static_cast<int>(corner.y);
      EXPECT_TRUE(any_in(*shot, cx - 2, cy - 2, cx + 3, cy + 3, golden)) << corner.x << ", " << corner.y;
    }
    EXPECT_TRUE(any_in(*shot, box(at.panel_box), trouble_text));
  }
}

TEST_F(DrivenWindow, HoverTextsAndTheKeyboardFocusShowAsAPlayerSeesThem) {
  ASSERT_NO_FATAL_FAILURE(open_offline());

  // The crash-report check box at the footer's left end: its hover text
  // lies above it, on the panel's dark fill, with the check box and its
  // label still in sight.
  x->point(native, 50, 614);
  // The hover text comes after the toolkit's hover delay, which a loaded
  // machine stretches in frames: take pictures until it shows, a bounded
  // number of times.
  const auto hover_shown = [](const tovik_window::ui::Image& shot) {
    return any_in(shot, 40, 560, 600, 600, testing::close_to(testing::hex(0xebe6d9), 30));
  };
  std::optional<tovik_window::ui::Image> hover;
  for (int attempt = 0; attempt < 20 && !(hover && hover_shown(*hover)); ++attempt) {
    hover = picture(fmt::format("hover-crash-reports-{}", attempt));
    ASSERT_TRUE(hover);
  }
  const Rgba label = testing::hex(0xa39e8f);
  EXPECT_TRUE(any_in(*hover, 60, 604, 300, 624, testing::close_to(label, 30))) << "the label is covered";
  EXPECT_TRUE(hover_shown(*hover)) << "no hover text above the check box";

  // Away from everything, Tab walks the controls: PLAY, then CHECK AGAIN,
  // which shows the focus in gold around it.
  x->point(native, 950, 300);
  bool focused = false;
  for (int i = 0; i < 4 && !focused; ++i) {
    x->key(native, XK_Tab);
    const auto shot = picture(fmt::format("focus-{}", i));
    ASSERT_TRUE(shot);
    // Above and below CHECK AGAIN, not PLAY's top.
    focused = any_in(*shot, 592, 456, 680, 466, golden) && !any_in(*shot, 592, 498, 880, 503, golden);
  }
  EXPECT_TRUE(focused) << "no focus shown on CHECK AGAIN";
  EXPECT_EQ(window->wait(0ms), std::nullopt);
}

}  // namespace
}  // namespace tovik_launcher_window
