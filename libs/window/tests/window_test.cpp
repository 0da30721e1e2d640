#include "window/window.hpp"
#include "base/test_support/files.hpp"
#include "base/test_support/variable.hpp"
#include "base/test_support/wait.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <thread>

#include <imgui_internal.h>
#include "headless.hpp"
#include "json/parse.hpp"
#include "launcher/tests/fixture.hpp"
#include "platform/files.hpp"
#include "platform/process_id.hpp"
#include "window/page_layout.hpp"
#include "window/paint.hpp"
#include "window/qa.hpp"

namespace tovik_window::ui {
namespace {

namespace fs = std::filesystem;
using tovik::test_support::put;
using namespace std::chrono_literals;
using tovik_launcher::testing::LauncherFolder;

std::optional<std::string> read(const fs::path& path) {
  auto bytes = tovik::platform::read_capped(path, 1 << 24);
  if (!bytes) return std::nullopt;
  return *bytes;
}

Image solid(int width, int height) {
  Image image{.width = width, .height = height, .rgba = {}};
  for (int i = 0; i < width * height; ++i) image.rgba.insert(image.rgba.end(), {14, 18, 16, 255});
  return image;
}

using tovik::test_support::Variable;

class WindowTest : public ::testing::Test {
 protected:
  testing::Headless imgui;
  LauncherFolder folder;
  tovik::test_support::TempDir temp{"window"};
  fs::path qa = temp.path() / "not" / "yet" / "qa";
  Window window{folder.launcher(), qa, {"--qa-directory", qa.string()}, nullptr, std::nanf("")};
  tovik_launcher::Clock::time_point t0 = LauncherFolder::start;

  void frame(tovik_launcher::Clock::time_point now, std::vector<Picture> pictures = {}) {
    imgui.frame([&] { window.ui(now, LauncherFolder::wall, std::move(pictures)); });
  }
};

TEST(Style, KeepsNoSettingsOrLogFileInTheWorkingFolder) {
  testing::Headless imgui;
  // The toolkit's own defaults name files; the style must clear them.
  ImGui::GetIO().IniFilename = "imgui.ini";
  ImGui::GetIO().LogFilename = "imgui_log.txt";
  style();
  EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
  EXPECT_EQ(ImGui::GetIO().LogFilename, nullptr);
}

TEST_F(WindowTest, TheSnapshotIsWrittenAtOnceThenEvery200Ms) {
  frame(t0);
  const auto text = read(qa / "launcher-state.json");
  ASSERT_TRUE(text) << "the first frame creates the QA folder and writes the snapshot";
  const auto document = tovik_json::parse(*text);
  ASSERT_TRUE(document) << *text;
  ASSERT_NE(document->find("pid")->u64(), nullptr);
  EXPECT_EQ(*document->find("pid")->u64(), static_cast<std::uint64_t>(tovik::platform::own_process_id()));
  EXPECT_EQ(*document->find("build")->string(), "b1");

  fs::remove(qa / "launcher-state.json");
  frame(t0 + 150ms);
  EXPECT_FALSE(fs::exists(qa / "launcher-state.json"));
  frame(t0 + 199ms);
  EXPECT_FALSE(fs::exists(qa / "launcher-state.json"));
  frame(t0 + 200ms);
  EXPECT_TRUE(fs::exists(qa / "launcher-state.json"));
}

TEST_F(WindowTest, APictureIsAskedForOnceAndAWaitingRequestStaysUntilItArrives) {
  frame(t0);
  put(qa / "capture.json", R"({"name":"one"})");
  frame(t0 + 200ms);
  EXPECT_EQ(window.take_picture_request(), "one");
  EXPECT_EQ(window.take_picture_request(), std::nullopt);
  EXPECT_TRUE(window.capture_pending);
  EXPECT_FALSE(fs::exists(qa / "capture.json"));

  // A second request while the first picture is on its way waits.
  put(qa / "capture.json", R"({"name":"two"})");
  frame(t0 + 400ms);
  EXPECT_EQ(window.take_picture_request(), std::nullopt);
  EXPECT_TRUE(fs::exists(qa / "capture.json"));

  // The picture arrives: it is saved, and the waiting request is read.
  frame(t0 + 600ms, {Picture{.name = "one", .image = solid(4, 3)}});
  const auto png = read(qa / "one.png");
  ASSERT_TRUE(png);
  const auto image = decode_png(std::span(reinterpret_cast<const unsigned char*>(png->data()), png->size()));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 4);
  EXPECT_EQ(image->height, 3);
  EXPECT_EQ(window.take_picture_request(), "two");
  EXPECT_FALSE(fs::exists(qa / "capture.json"));
}

TEST_F(WindowTest, AShortPictureIsDroppedButClearsTheRequest) {
  frame(t0);
  put(qa / "capture.json", "{}");
  frame(t0 + 200ms);
  EXPECT_EQ(window.take_picture_request(), "capture");
  Image cut = solid(4, 3);
  cut.rgba.pop_back();
  frame(t0 + 210ms, {Picture{.name = "capture", .image = cut}});
  EXPECT_FALSE(window.capture_pending);
  EXPECT_FALSE(fs::exists(qa / "capture.png"));
  // A picture without a name is saved as capture.png.
  frame(t0 + 220ms, {Picture{.name = std::nullopt, .image = solid(2, 2)}});
  EXPECT_TRUE(fs::exists(qa / "capture.png"));
}

TEST_F(WindowTest, AddressesGoToTheFormsFolderOnceEach) {
  const fs::path forms = temp.path() / "forms";
  fs::create_directories(forms);
  const Variable hook("TOVIK_LAUNCHER_FORMS", forms.string());
  window.launcher.open_url = "https://site.test/login?state=\xff";
  frame(t0);
  EXPECT_EQ(window.launcher.open_url, std::nullopt);
  EXPECT_EQ(read(forms / "web-sign-in.json"), R"({"url":"https://site.test/login?state=)"
                                              "\xEF\xBF\xBD"
                                              R"("})");
  fs::remove(forms / "web-sign-in.json");
  frame(t0 + 10ms);
  EXPECT_FALSE(fs::exists(forms / "web-sign-in.json")) << "an address is opened once";

  window.launcher.open_url = "https://site.test/again";
  frame(t0 + 20ms);
  EXPECT_EQ(read(forms / "web-sign-in.json"), R"({"url":"https://site.test/again"})");
}

TEST_F(WindowTest, AFormsFolderThatDoesNotExistGetsNothing) {
  const fs::path forms = temp.path() / "missing";
  const Variable hook("TOVIK_LAUNCHER_FORMS", forms.string());
  window.launcher.open_url = "https://site.test/login";
  frame(t0);
  EXPECT_EQ(window.launcher.open_url, std::nullopt);
  EXPECT_FALSE(fs::exists(forms));
}

TEST_F(WindowTest, AnEmptyFormsFolderIsNoFolder) {
  const Variable hook("TOVIK_LAUNCHER_FORMS", "");
  const fs::path here = fs::current_path();
  fs::current_path(temp.path());
  window.launcher.open_url = "https://site.test/login";
  frame(t0);
  fs::current_path(here);
  EXPECT_EQ(window.launcher.open_url, std::nullopt);
  EXPECT_FALSE(fs::exists(temp.path() / "web-sign-in.json"));
}

// A site's address comes from the launcher folder and the portal: only the
// web's two schemes reach the browser, nor are the others recorded as if
// they would.
TEST_F(WindowTest, OnlyWebAddressesAreHandedOn) {
  const fs::path forms = temp.path() / "forms";
  fs::create_directories(forms);
  const Variable hook("TOVIK_LAUNCHER_FORMS", forms.string());
  const struct Case {
    std::string_view url;
    bool handed;
  } cases[] = {
      {"https://site.test/account", true},
      {"http://127.0.0.1:8/login?state=s", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://site.test/account", false},
      {"/usr/bin/xterm", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"http:/site.test", false},
      {"httpsx://site.test", false},
      {" https://site.test", false},
      {"", false},
  };
  auto now = t0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    fs::remove(forms / "web-sign-in.json");
    window.launcher.open_url = std::string(c.url);
    frame(now += 10ms);
    EXPECT_EQ(window.launcher.open_url, std::nullopt);
    if (c.handed) {
      EXPECT_EQ(read(forms / "web-sign-in.json"), web_sign_in_json(c.url));
    } else {
      EXPECT_FALSE(fs::exists(forms / "web-sign-in.json"));
    }
  }
}

TEST_F(WindowTest, AClosingWindowStopsSteppingButKeepsItsHooks) {
  const fs::path forms = temp.path() / "forms";
  fs::create_directories(forms);
  const Variable hook("TOVIK_LAUNCHER_FORMS", forms.string());
  window.closing = true;
  window.launcher.update = tovik_launcher::update::Ready{};
  window.launcher.open_url = "https://site.test/x";
  frame(t0);
  EXPECT_TRUE(window.wants_close());
  EXPECT_TRUE(fs::exists(forms / "web-sign-in.json"));
  EXPECT_TRUE(fs::exists(qa / "launcher-state.json"));
  EXPECT_TRUE(std::holds_alternative<tovik_launcher::update::Ready>(window.launcher.update));
}

TEST_F(WindowTest, RepaintsAtOnceOnlyWhileABarEases) {
  namespace update = tovik_launcher::update;
  const auto draw = [&](tovik_launcher::Clock::time_point now) { imgui.frame([&] { window.draw(now); }); };
  window.launcher.update = update::Ready{};
  draw(t0);
  EXPECT_EQ(window.repaint_after(), idle_repaint);

  window.launcher.update = update::Downloading{.build = "b2", .done = 50, .total = 100};
  auto now = t0;
  for (int i = 0; i < 5; ++i) {
    draw(now += 16ms);
    EXPECT_EQ(window.repaint_after(), 0ms) << i;
    EXPECT_LT(window.progress.eased.shown, 0.5f + 1e-6f);
  }
  // Once the bar is full the idle rhythm comes back.
  window.launcher.update = update::Downloading{.build = "b2", .done = 100, .total = 100};
  for (int i = 0; i < 200 && window.repaint_after() == 0ms; ++i) draw(now += 16ms);
  EXPECT_GE(window.progress.eased.shown, 1.0f);
  EXPECT_EQ(window.repaint_after(), idle_repaint);

  window.launcher.update = update::Ready{};
  draw(now += 16ms);
  EXPECT_EQ(window.repaint_after(), idle_repaint);
  EXPECT_FALSE(window.progress.last_step);
}

// A window without test hooks, whose wordmark has a place (so the glow is
// drawn) and whose launcher has settled: nothing on its page moves by
// itself once the glow rests.
class PacingTest : public WindowTest {
 protected:
  PacingTest() {
    quiet.launcher.settled = true;
    quiet.launcher.update = tovik_launcher::update::Ready{};
  }
  Window quiet{folder.launcher(), std::nullopt, {}, nullptr, 4.0f};
  tovik_launcher::Clock::time_point now = t0;

  ImDrawData* draw() {
    return imgui.frame([&] { quiet.draw(now); });
  }
  // Frames as the loop runs them, each after the wait the last one asked
  // for, until one asks for more than the idle rhythm.
  void run_until_quiet() {
    for (int i = 0; i < 1000 && quiet.repaint_after() <= idle_repaint; ++i) {
      now += std::max(quiet.repaint_after(), shortest_frame);
      draw();
    }
  }
  // The glow's centre colour, as the renderer receives it.
  bool glow_at(Colour colour, ImDrawData* data) {
    const std::vector<ImU32> colours = testing::vertex_colours(data);
    return std::find(colours.begin(), colours.end(), straight(colour)) != colours.end();
  }
};

TEST_F(PacingTest, AnUntouchedPageStopsRepaintingWithItsGlowAtItsMeanColour) {
  draw();
  EXPECT_EQ(quiet.repaint_after(), idle_repaint);
  // The glow pulses at the idle rhythm for the linger after the start.
  int away_from_mean = 0;
  for (; now < t0 + pulse_linger; now += idle_repaint) {
    ImDrawData* data = draw();
    ASSERT_EQ(quiet.repaint_after(), idle_repaint);
    if (!glow_at(glow_colour(0.0f), data)) ++away_from_mean;
  }
  EXPECT_GT(away_from_mean, 50);
  // Then it stops within half a pulse, where it passes its mean colour.
  const auto linger_over = now;
  run_until_quiet();
  EXPECT_LE(now - linger_over, 400ms);
  EXPECT_EQ(quiet.repaint_after(), quiet_look);
  ImDrawData* rest = draw();
  EXPECT_TRUE(glow_at(glow_colour(0.0f), rest));
  const std::vector<ImU32> rest_colours = testing::vertex_colours(rest);
  // Later looks draw the very same picture and keep asking for nothing sooner.
  for (int i = 0; i < 5; ++i) {
    now += quiet_look;
    EXPECT_EQ(testing::vertex_colours(draw()), rest_colours) << i;
    EXPECT_EQ(quiet.repaint_after(), quiet_look) << i;
  }
}

TEST_F(PacingTest, InputBringsThePulseBackAtOnce) {
  draw();
  now += pulse_linger;
  run_until_quiet();
  ASSERT_EQ(quiet.repaint_after(), quiet_look);
  ImGuiIO& io = ImGui::GetIO();
  // The pointer coming onto the window is input.
  io.MousePos = ImVec2(300, 300);
  now += 100ms;
  draw();
  EXPECT_EQ(quiet.repaint_after(), idle_repaint);
  // It starts from its mean colour, without a jump, and pulses on.
  EXPECT_TRUE(glow_at(glow_colour(0.0f), imgui.frame([&] { quiet.draw(now); })));
  now += 200ms;
  EXPECT_FALSE(glow_at(glow_colour(0.0f), draw()));
  EXPECT_EQ(quiet.repaint_after(), idle_repaint);
  // Resting under a pointer that stays where it is.
  now += pulse_linger;
  run_until_quiet();
  EXPECT_EQ(quiet.repaint_after(), quiet_look);
  // Moving it is input again.
  io.MousePos = ImVec2(310, 300);
  now += 1s;
  draw();
  EXPECT_EQ(quiet.repaint_after(), idle_repaint);
  // A key held down keeps the frames coming even without the glow.
  now += pulse_linger;
  run_until_quiet();
  ASSERT_EQ(quiet.repaint_after(), quiet_look);
  // (This toolkit's keys are the window system's codes; any will do.)
  constexpr int key = 65;
  io.KeysDown[key] = true;
  now += 1s;
  draw();
  EXPECT_EQ(quiet.repaint_after(), idle_repaint);
  io.KeysDown[key] = false;
}

TEST_F(PacingTest, WhatMovesOrFallsDueBringsTheNextFrameSooner) {
  namespace update = tovik_launcher::update;
  draw();
  now += pulse_linger;
  run_until_quiet();
  ASSERT_EQ(quiet.repaint_after(), quiet_look);
  struct Case {
    const char* what;
    std::function<void(Window&)> set;
    std::chrono::milliseconds at_most;
  };
  const Case cases[] = {
      {"a bar that eases",
       [](Window& w) { w.launcher.update = update::Downloading{.build = "b2", .done = 5, .total = 10}; },
       0ms},
      {"a sweeping bar", [](Window& w) { w.launcher.update = update::Checking{}; }, idle_repaint},
      {"a launcher not yet settled", [](Window& w) { w.launcher.settled = false; }, idle_repaint},
  };
  for (const Case& c : cases) {
    Window w{folder.launcher(), std::nullopt, {}, nullptr, 4.0f};
    w.launcher.settled = true;
    w.launcher.update = update::Ready{};
    w.last_input = now - pulse_linger - 1s;
    imgui.frame([&] { w.draw(now); });
    ASSERT_EQ(w.repaint_after(), quiet_look) << c.what;
    c.set(w);
    imgui.frame([&] { w.draw(now += 20ms); });
    EXPECT_LE(w.repaint_after(), c.at_most) << c.what;
  }
  // The test hooks' dump is a timer of its own.
  Window hooked{folder.launcher(), qa, {}, nullptr, 4.0f};
  hooked.launcher.settled = true;
  hooked.launcher.update = update::Ready{};
  hooked.last_input = now - pulse_linger - 1s;
  imgui.frame([&] { hooked.ui(now, LauncherFolder::wall); });
  imgui.frame([&] { hooked.ui(now + 50ms, LauncherFolder::wall); });
  EXPECT_LE(hooked.repaint_after(), 150ms);
}

TEST(Caret, TheNextChangeFollowsTheToolkitsBlink) {
  testing::Headless imgui;
  EXPECT_EQ(caret_change(), std::nullopt);
  std::string text = "name";
  ImGuiIO& io = ImGui::GetIO();
  const auto field = [&] {
    return imgui.frame([&] {
      ImGui::SetNextWindowSize(ImVec2(300, 100));
      ImGui::Begin("form");
      if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
      ImGui::InputText("##name", text.data(), text.size() + 1);
      ImGui::End();
    });
  };
  // Focused and typed into: the caret shows for 0.8 s from its clock's
  // start, then hides until 1.2 s, and so on.
  field();
  field();
  ASSERT_NE(caret_change(), std::nullopt);
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  for (const float dt : {0.1f, 0.5f, 0.3f, 0.2f, 0.25f, 0.6f}) {
    io.DeltaTime = dt;
    field();
    const float t = g.InputTextState.CursorAnim;
    const float phase = t <= 0.0f ? t : std::fmod(t, 1.2f);
    const float expected = phase <= 0.8f ? 0.8f - phase : 1.2f - phase;
    const auto got = caret_change();
    ASSERT_TRUE(got.has_value());
    EXPECT_NEAR(std::chrono::duration<float>(*got).count(), expected, 0.002f) << t;
  }
  io.DeltaTime = 1.0f / 60.0f;
}

TEST_F(WindowTest, PlainTextTakesTheTextColour) {
  ImDrawData* data = imgui.frame([&] {
    // A window with a size of its own is drawn in its first frame.
    ImGui::SetNextWindowSize(ImVec2(200, 100));
    ImGui::Begin("plain");
    ImGui::TextUnformatted("plain");
    ImGui::End();
  });
  const std::vector<ImU32> colours = testing::vertex_colours(data);
  EXPECT_NE(std::find(colours.begin(), colours.end(), IM_COL32(235, 230, 217, 255)), colours.end());
}

TEST_F(WindowTest, HoverTextsKeepTheirPaddingAndLeaveTheirItemInSight) {
  struct Case {
    const char* name;
    ImVec2 pointer;
    // What the hover text describes, which it must not cover.
    ImVec2 item_min;
    ImVec2 item_max;
  };
  // REPAIR starts the secondary row of a ready launcher; the crash-report
  // check box and its label start the footer.
  const Case cases[] = {
      {"repair", ImVec2(600, 479), ImVec2(590, 464), ImVec2(660, 494)},
      {"crash reports", ImVec2(50, 614), ImVec2(40, 600), ImVec2(300, 628)},
  };
  window.launcher.update = tovik_launcher::update::Ready{};
  const ImU32 fill = IM_COL32(18, 24, 21, 255);
  const ImU32 ink = IM_COL32(235, 230, 217, 255);
  const ImVec2 padding = ImGuiStyle().WindowPadding;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImGui::GetIO().MousePos = c.pointer;
    const ImDrawList* tip = nullptr;
    for (int i = 0; i < 3; ++i) {
      ImDrawData* data = imgui.frame([&] { window.draw(t0); });
      tip = nullptr;
      for (int l = 0; l < data->CmdListsCount; ++l) {
        if (std::string_view(data->CmdLists[l]->_OwnerName).starts_with("##Tooltip")) tip = data->CmdLists[l];
      }
    }
    ASSERT_NE(tip, nullptr) << "no hover text";
    ImVec2 box_min(1e6f, 1e6f), box_max(-1e6f, -1e6f), text_min(1e6f, 1e6f), text_max(-1e6f, -1e6f);
    for (const ImDrawVert& v : tip->VtxBuffer) {
      ImVec2& lo = v.col == fill ? box_min : text_min;
      ImVec2& hi = v.col == fill ? box_max : text_max;
      if (v.col != fill && v.col != ink) continue;
      lo = ImVec2(std::min(lo.x, v.pos.x), std::min(lo.y, v.pos.y));
      hi = ImVec2(std::max(hi.x, v.pos.x), std::max(hi.y, v.pos.y));
    }
    ASSERT_LT(box_min.x, box_max.x);
    ASSERT_LT(text_min.x, text_max.x);
    // The toolkit's padding on every side of the text.
    EXPECT_GE(text_min.x - box_min.x, padding.x - 1.0f);
    EXPECT_GE(box_max.x - text_max.x, padding.x - 1.0f);
    EXPECT_GE(text_min.y - box_min.y, padding.y - 1.0f);
    EXPECT_GE(box_max.y - text_max.y, padding.y - 1.0f);
    // Inside the window, clear of the item.
    EXPECT_GE(box_min.x, 0.0f);
    EXPECT_GE(box_min.y, 0.0f);
    EXPECT_LE(box_max.x, 960.0f);
    EXPECT_LE(box_max.y, 640.0f);
    const bool covers = box_min.x < c.item_max.x && c.item_min.x < box_max.x && box_min.y < c.item_max.y &&
                        c.item_min.y < box_max.y;
    EXPECT_FALSE(covers) << "[" << box_min.x << ", " << box_min.y << "] to [" << box_max.x << ", "
                         << box_max.y << "]";
  }
}

}  // namespace
}  // namespace tovik_window::ui
