// The window on Windows (here, under Wine) against the Linux build's window
// in the same states: the same folder, the same peers, a picture of each.
// The two agree in layout (where each part's fixed colour lies, within a
// pixel) and in the colours the palette fixes; text is rasterised by the
// same code from the same faces, so its extent agrees too. Where pixels
// still differ is printed, for whoever looks into a difference.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "../panel_states.hpp"
#include "testbed/realm/accounts.hpp"
#include "testbed/remote/remote.hpp"
#include "window/palette.hpp"

namespace tovik_launcher_window::panel_states {
namespace {

namespace remote = tovik::testbed::remote;
namespace palette = ui::palette;

// The Linux build's window program, a path as the testbed host names it.
constexpr std::string_view linux_window_program = TOVIK_LINUX_WINDOW_PROGRAM;

// An opaque colour of the palette.
Rgba rgba(ui::Colour c) { return {static_cast<int>(c.r), static_cast<int>(c.g), static_cast<int>(c.b), 255}; }

// Where pixels of one kind lie: the smallest box holding them all.
struct Extent {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int count = 0;
};
std::ostream& operator<<(std::ostream& out, const Extent& e) {
  return out << fmt::format("[{}, {}) x [{}, {}), {} pixels", e.x0, e.x1, e.y0, e.y1, e.count);
}
Extent extent(const Image& image, Box within, const std::function<bool(Rgba)>& is) {
  Extent e{.x0 = within.x1, .y0 = within.y1, .x1 = within.x0, .y1 = within.y0, .count = 0};
  for (int y = std::max(within.y0, 0); y < std::min(within.y1, image.height); ++y) {
    for (int x = std::max(within.x0, 0); x < std::min(within.x1, image.width); ++x) {
      if (!is(pixel(image, x, y))) continue;
      e.x0 = std::min(e.x0, x);
      e.y0 = std::min(e.y0, y);
      e.x1 = std::max(e.x1, x + 1);
      e.y1 = std::max(e.y1, y + 1);
      ++e.count;
    }
  }
  return e;
}
Box grown(const ui::Rect& r, int by) {
  const Box b = box(r);
  return {b.x0 - by, b.y0 - by, b.x1 + by, b.y1 + by};
}

// A part of the page found by its colour near where the layout puts it. A
// shape (a filled box, a frame) covers its rectangle; text lies somewhere
// inside it.
struct Part {
  std::string name;
  ui::Rect at;
  std::function<bool(Rgba)> is;
  bool shape = false;
};
// A colour the palette fixes, where the layout puts nothing over it.
struct Sample {
  std::string name;
  int x, y;
  Rgba colour;
};

// Software rendering on both sides (Mesa, Wine's OpenGL being the host's):
// a fixed colour comes out within rounding.
constexpr int colour_tolerance = 3;

void expect_alike(const Image& wine, const Image& linux_shot, const std::vector<Part>& parts,
                  const std::vector<Sample>& samples) {
  ASSERT_EQ(wine.width, linux_shot.width);
  ASSERT_EQ(wine.height, linux_shot.height);
  for (const Part& p : parts) {
    SCOPED_TRACE(p.name);
    // A shape is looked for a little around its place, so that one drawn
    // too large shows; text, only inside it.
    const Box near_it = p.shape ? grown(p.at, 6) : box(p.at);
    const Extent on_wine = extent(wine, near_it, p.is);
    const Extent on_linux = extent(linux_shot, near_it, p.is);
    ASSERT_GT(on_linux.count, 0) << "nothing of it on Linux";
    ASSERT_GT(on_wine.count, 0) << "nothing of it under Wine";
    EXPECT_LE(std::abs(on_wine.x0 - on_linux.x0), 1) << on_wine << " against " << on_linux;
    EXPECT_LE(std::abs(on_wine.y0 - on_linux.y0), 1) << on_wine << " against " << on_linux;
    EXPECT_LE(std::abs(on_wine.x1 - on_linux.x1), 1) << on_wine << " against " << on_linux;
    EXPECT_LE(std::abs(on_wine.y1 - on_linux.y1), 1) << on_wine << " against " << on_linux;
    if (p.shape) {
      // Both where the layout puts it, to the point.
      const Box b = box(p.at);
      for (const Extent& e : {on_wine, on_linux}) {
        EXPECT_LE(std::abs(e.x0 - b.x0), 1) << e << " laid out at " << b;
        EXPECT_LE(std::abs(e.y0 - b.y0), 1) << e << " laid out at " << b;
        EXPECT_LE(std::abs(e.x1 - b.x1), 1) << e << " laid out at " << b;
        EXPECT_LE(std::abs(e.y1 - b.y1), 1) << e << " laid out at " << b;
      }
    }
  }
  for (const Sample& s : samples) {
    const Rgba w = pixel(wine, s.x, s.y);
    const Rgba l = pixel(linux_shot, s.x, s.y);
    EXPECT_TRUE(near(w, s.colour, colour_tolerance))
        << s.name << " under Wine: " << w << ", fixed " << s.colour;
    EXPECT_TRUE(near(l, s.colour, colour_tolerance))
        << s.name << " on Linux: " << l << ", fixed " << s.colour;
  }
  // Not asserted: how many pixels differ at all, and where, for the record.
  int differing = 0;
  int largest = 0;
  Extent where{.x0 = wine.width, .y0 = wine.height, .x1 = 0, .y1 = 0, .count = 0};
  for (int y = 0; y < wine.height; ++y) {
    for (int x = 0; x < wine.width; ++x) {
      const Rgba a = pixel(wine, x, y);
      const Rgba b = pixel(linux_shot, x, y);
      const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
      largest = std::max(largest, d);
      if (d <= colour_tolerance) continue;
      ++differing;
      where = {std::min(where.x0, x), std::min(where.y0, y), std::max(where.x1, x + 1),
               std::max(where.y1, y + 1), differing};
    }
  }
  std::printf(
      "pixels differing by more than %d: %d of %d, within [%d, %d) x [%d, %d); largest difference %d\n",
      colour_tolerance, differing, wine.width * wine.height, where.x0, where.x1, where.y0, where.y1, largest);
}

// The parts every state shows: the rules, PLAY, the panel's frame, and the
// colours of the page, the panel and PLAY.
std::vector<Part> page_parts(const ui::PanelLayout& at, bool enabled) {
  const ui::PageLayout page = page_at();
  const PlayColours& play = enabled ? play_enabled : play_disabled;
  std::vector<Part> parts{
      {"the upper rule", page.upper_rule, close_to(rgba(palette::bronze), 12)},
      {"the lower rule", page.lower_rule, close_to(rgba(palette::dark_bronze), 12)},
      {"PLAY", at.play, close_to(play.border, 10), true},
      {"PLAY's label", at.play, close_to(play.label, 20)},
  };
  return parts;
}
std::vector<Sample> page_samples(const ui::PanelLayout& at, bool enabled) {
  const ui::PageLayout page = page_at();
  const PlayColours& play = enabled ? play_enabled : play_disabled;
  const Box b = box(at.play);
  const Box panel = box(page.panel_box);
  const Box upper = box(page.upper_rule);
  const Box lower = box(page.lower_rule);
  const int x = (upper.x0 + upper.x1) / 3;
  return {
      {"the page between the rules", x, upper.y1 + 1, rgba(palette::page)},
      {"the upper rule", x, upper.y0, rgba(palette::bronze)},
      {"the lower rule", x, lower.y0, rgba(palette::dark_bronze)},
      {"the panel's fill", panel.x0 + 6, panel.y1 - 6, rgba(palette::panel)},
      {"PLAY's middle stop", b.x0 + 8, b.y0 + static_cast<int>(ui::play_height_points * 0.55f), play.middle},
      {"PLAY's border", b.x0, (b.y0 + b.y1) / 2, play.border},
  };
}

class PicturesAcrossSystems : public PanelStates {
 protected:
  fs::path linux_root = temp.path() / "linux" / "launcher";
  fs::path linux_qa = temp.path() / "linux" / "qa";
  std::vector<std::uint64_t> linux_windows;

  void SetUp() override {
    PanelStates::SetUp();
    if (linux_window_program.empty()) GTEST_SKIP() << "no Linux window program: set TOVIK_LINUX_WINDOW";
  }
  void TearDown() override {
    for (const std::uint64_t id : linux_windows) {
      tovik_json::Object arguments;
      tovik::testbed::wire::put_number(arguments, "id", id);
      (void)remote::call("drop", std::move(arguments));
    }
    PanelStates::TearDown();
  }

  // `prepare` makes the launcher folder at `root`: once for each window.
  void prepare_both(const std::function<void()>& prepare) {
    const fs::path own = root;
    root = linux_root;
    prepare();
    root = own;
    prepare();
  }

  static std::string host(const fs::path& path) { return remote::host_path(path).value(); }

  // Both windows on the same folder's copies, with these arguments after
  // the folder's ("--root", "--qa-directory") and these variables; a
  // variable's value that is a path of this test is given as such.
  void open_both(std::vector<std::string> more = {}, std::optional<fs::path> forms = std::nullopt,
                 std::optional<fs::path> linux_forms = std::nullopt) {
    std::vector<std::string> args = qa_args(more);
    std::vector<std::string> env;
    if (forms) env.push_back(fmt::format("{}={}", tovik_window::ui::forms_variable, forms->string()));
    open(args, env);

    std::vector<std::string> linux_args{"--root", host(linux_root), "--qa-directory", host(linux_qa)};
    linux_args.insert(linux_args.end(), more.begin(), more.end());
    std::vector<std::string> linux_env{"DISPLAY=" + *display.name()};
    if (linux_forms)
      linux_env.push_back(fmt::format("{}={}", tovik_window::ui::forms_variable, host(*linux_forms)));
    tovik_json::Object arguments;
    tovik::testbed::wire::put_text(arguments, "program", linux_window_program);
    tovik::testbed::wire::put_value(arguments, "arguments",
                                    tovik::testbed::wire::bytes_list_value(linux_args));
    tovik::testbed::wire::put_value(arguments, "environment",
                                    tovik::testbed::wire::bytes_list_value(linux_env));
    tovik::testbed::wire::put_value(
        arguments, "remove",
        tovik::testbed::wire::bytes_list_value({"TOVIK_LAUNCHER", "TOVIK_PACK", "TOVIK_LAUNCHER_FORMS"}));
    fs::create_directories(temp.path() / "linux");
    tovik::testbed::wire::put_text(arguments, "error_file", host(temp.path() / "linux" / "err"));
    const auto started = remote::call("program.start", std::move(arguments));
    ASSERT_TRUE(started) << started.error().to_string();
    linux_windows.push_back(*started->find("id")->u64());
  }
  void close_both() {
    TearDown();
    linux_windows.clear();
    window.reset();
  }

  using Wanted = std::function<bool(const tovik_json::Value&)>;
  // Both windows in the state, the same on both; their pictures, once the
  // page has settled (a bar eased to its value, say).
  std::optional<std::pair<Image, Image>> pictures(const Wanted& wanted, std::string_view name,
                                                  std::chrono::milliseconds settle = 0ms) {
    const auto on_wine = state(wanted);
    const auto on_linux = state_in(linux_qa, wanted);
    if (!on_wine || !on_linux) {
      ADD_FAILURE() << "Linux's standard error: "
                    << testing::read(temp.path() / "linux" / "err").value_or("");
      return std::nullopt;
    }
    std::this_thread::sleep_for(settle);
    const auto any = [](const tovik_json::Value&) { return true; };
    const auto now_wine = state(any);
    const auto now_linux = state_in(linux_qa, any);
    if (!now_wine || !now_linux) return std::nullopt;
    for (const std::string_view key : {"update", "account", "status", "can_play"})
      EXPECT_EQ(text(*now_wine, key) + fmt::format("{}", flag(*now_wine, key).value_or(false)),
                text(*now_linux, key) + fmt::format("{}", flag(*now_linux, key).value_or(false)))
          << key;
    auto wine = picture(fmt::format(R"({{"name":"{}-wine"}})", name), fmt::format("{}-wine", name));
    auto linux_shot =
        picture_in(linux_qa, fmt::format(R"({{"name":"{}-linux"}})", name), fmt::format("{}-linux", name));
    if (!wine || !linux_shot) return std::nullopt;
    return std::pair{std::move(*wine), std::move(*linux_shot)};
  }
};

TEST_F(PicturesAcrossSystems, ThePlayPanelsStates) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
    Wanted wanted;
    bool play;
    bool check_again;
    Rgba status_colour;
    ui::Bar bar;
    std::chrono::milliseconds settle;
  };
  // Bytes that gzip cannot shrink: one piece comes, then the answer waits
  // longer than the test, so both windows stop at the same count.
  std::string big(3 << 20, '\0');
  std::uint32_t x = 12345;
  for (char& c : big) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  const auto next_build = [&](bool with_big) {
    kit::ReleaseOptions next = installed();
    next.build = "b2";
    next.version = 2;
    if (with_big) {
      next.files.push_back({"data.pak", big});
      next.files.push_back({"tovik-launcher-window.exe", "window two"});
    }
    kit::publish(*portal, kit::signed_release(signer, next).value());
  };
  const std::vector<Case> cases = {
      {"ready",
       [&] {
         kit::SignedRelease release = kit::signed_release(signer, installed()).value();
         release.latest =
             release.latest.substr(0, release.latest.rfind('}')) +
             R"(,"built_at":"2026-12-07T10:00:00Z",)"
             R"("whats_new":"## Fixes\n- Faster **downloads**\n- Steadier `sign-in`\nA plain line",)"
             R"("known_issues":"- The map flickers on old cards"})";
         kit::publish(*portal, release);
         make_folder();
       },
       [](const auto& v) { return text(v, "update") == "Ready"; },
       true,
       false,
       status_plain,
       {},
       0ms},
      {"offline",
       [&] {
         portal->put("/pc/latest.json", "not json");
         make_folder();
       },
       [](const auto& v) { return text(v, "update") == "Offline"; },
       true,
       true,
       status_trouble,
       {},
       0ms},
      {"refused",
       [&] {
         next_build(false);
         make_folder();
         write_file(root / names::game_folder / names::refused_file, "b2\n");
       },
       [](const auto& v) { return text(v, "update") == R"(Refused("b2"))"; },
       true,
       false,
       status_trouble,
       {},
       0ms},
      {"downloading",
       [&] {
         next_build(true);
         portal->script(
             "/files/" + tovik::Sha256::hex_of(big),
             tovik::testbed::Answer{.body = tovik::testbed::gzip(big), .piece = 64 << 10, .pause = 600s});
         make_folder();
       },
       [](const auto& v) {
         const std::string u = text(v, "update");
         return u.starts_with(R"(Downloading { build: "b2")") && u.find("done: 0,") == std::string::npos;
       },
       false,
       false,
       status_plain,
       {.fraction = true},
       3s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::path& folder : {root, qa, linux_root, linux_qa}) fs::remove_all(folder);
    prepare_both(c.prepare);
    open_both();
    const auto shots = pictures(c.wanted, c.name, c.settle);
    ASSERT_TRUE(shots);
    const auto status = text(*state([](const auto&) { return true; }), "status");
    // A download's line of sizes goes under its status.
    const auto at = panel_at(c.check_again, c.bar, status, c.bar.drawn());
    std::vector<Part> parts = page_parts(at, c.play);
    std::vector<Sample> samples = page_samples(at, c.play);
    parts.push_back({"the status", at.status, text_of(c.status_colour, panel_fill, 0.6)});
    if (c.check_again) {
      // The button takes only the width its label needs in the row.
      parts.push_back({"CHECK AGAIN", *at.secondary_row, [](Rgba p) { return near(p, secondary_fill, 2); }});
      const Box row = box(*at.secondary_row);
      samples.push_back({"CHECK AGAIN's fill", row.x0 + 4, row.y0 + 4, secondary_fill});
    }
    if (c.bar.drawn()) {
      parts.push_back({"the bar's track", *at.bar, [](Rgba p) { return near(p, rgba(palette::well), 2); }});
      const Box bar = box(*at.bar);
      // Inside the frame of its ends, right of the little that is done.
      samples.push_back(
          {"the bar's track", (bar.x0 + bar.x1) / 2, (bar.y0 + bar.y1) / 2, rgba(palette::well)});
    }
    if (c.name == "ready") {
      parts.push_back(
          {"the notes' light text", page_at().notes, text_of(item_text, rgba(palette::page), 0.8)});
    }
    std::printf("%s: ", c.name.c_str());
    expect_alike(shots->first, shots->second, parts, samples);
    close_both();
  }
}

TEST_F(PicturesAcrossSystems, TheBrowserWait) {
  const fs::path forms = temp.path() / "forms";
  const fs::path linux_forms = temp.path() / "linux" / "forms";
  fs::create_directories(forms);
  fs::create_directories(linux_forms);
  prepare_both([&] {
    publish_installed();
    make_folder();
  });
  open_both({}, forms, linux_forms);
  const auto ready = [](const auto& v) { return text(v, "update") == "Ready"; };
  ASSERT_TRUE(state(ready));
  ASSERT_TRUE(state_in(linux_qa, ready));
  for (const fs::path& f : {forms, linux_forms})
    ASSERT_TRUE(tovik::platform::write_atomic(f / tovik_window::signup::form_file, R"({"play":true})"));
  const auto shots = pictures([](const auto& v) { return text(v, "account") == "Browser"; }, "browser");
  ASSERT_TRUE(shots);
  const auto at = panel_at(false, {}, "Finish signing in in your browser...");
  std::vector<Part> parts = page_parts(at, false);
  parts.push_back({"the status", at.status, text_of(status_plain, panel_fill, 0.6)});
  std::printf("browser: ");
  expect_alike(shots->first, shots->second, parts, page_samples(at, false));
}

// The account card's pages, each window with a realm of its own, the pages
// turned through the forms hook.
TEST_F(PicturesAcrossSystems, TheAccountCardsPages) {
  const tovik::testbed::RealmCerts certs = tovik::testbed::make_realm_certs().value();
  std::vector<std::unique_ptr<tr::Server>> realms;
  const fs::path forms = temp.path() / "forms";
  const fs::path linux_forms = temp.path() / "linux" / "forms";
  fs::create_directories(forms);
  fs::create_directories(linux_forms);
  publish_installed();
  prepare_both([&] {
    realms.push_back(
        tr::Server::start(
            {.cert_pem = certs.v4.pem, .key_pem = certs.v4.key.pem, .script = tr::account_script({})})
            .value());
    // No saved sign-in: each system keeps its own sealed its own way, which
    // the other cannot open, so the pages are those of a player not signed in.
    make_folder(realms.back()->address().to_string(), certs.ca.der);
  });
  open_both({}, forms, linux_forms);
  const auto form_state_is = [&](const fs::path& f, std::string_view page) {
    return tovik::test_support::wait_until(
        [&] { return testing::read(f / "form-state.json").value_or("").find(page) != std::string::npos; },
        std::chrono::steady_clock::now() + 60s, 20ms);
  };
  const ui::Rect account = panel_at(false, {}, "The game is up to date.").account;
  const auto gold_links = [](Rgba p) { return near(p, rgba(palette::gold), 30); };

  for (const std::string_view page : {"SignIn", "Rename"}) {
    SCOPED_TRACE(page);
    if (page == "Rename") {
      for (const fs::path& f : {forms, linux_forms})
        ASSERT_TRUE(tovik::platform::write_atomic(f / "form.json", R"({"page":"rename","submit":true})"));
    }
    const std::string wanted = fmt::format(R"("page":"{}")", page);
    ASSERT_TRUE(form_state_is(forms, wanted)) << testing::read(forms / "form-state.json").value_or("");
    ASSERT_TRUE(form_state_is(linux_forms, wanted))
        << testing::read(linux_forms / "form-state.json").value_or("");
    // The same page in the same state on both.
    EXPECT_TRUE(tovik::test_support::wait_until(
        [&] {
          return testing::read(forms / "form-state.json") == testing::read(linux_forms / "form-state.json");
        },
        std::chrono::steady_clock::now() + 30s, 20ms))
        << testing::read(forms / "form-state.json").value_or("") << " against "
        << testing::read(linux_forms / "form-state.json").value_or("");
    const auto shots = pictures([](const auto&) { return true; }, page == "SignIn" ? "sign-in" : "rename");
    ASSERT_TRUE(shots);
    std::vector<Part> parts{{"the gold links", account, gold_links}};
    // The rename page asks for the saved sign-in, in coral.
    if (page == "Rename") parts.push_back({"the message", account, text_of(status_trouble, panel_fill, 0.6)});
    std::printf("%s: ", std::string(page).c_str());
    expect_alike(shots->first, shots->second, parts, {});
  }
}

}  // namespace
}  // namespace tovik_launcher_window::panel_states
