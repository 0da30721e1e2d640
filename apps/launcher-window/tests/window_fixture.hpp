#pragma once

// The built window program as the tests run it: the real window under a
// virtual display of each test's own, watched through its test hooks (the
// state snapshot and pictures on request), and what a test needs to look at
// those pictures.

#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "base/test_support/temp_dir.hpp"
#include "base/test_support/wait.hpp"
#include "display.hpp"
#include "json/parse.hpp"
#include "platform/atomic_file.hpp"
#include "platform/files.hpp"
#include "process.hpp"
#include "window/fonts.hpp"
#include "window/image.hpp"
#include "window/page_layout.hpp"
#include "window/paint.hpp"

namespace tovik_launcher_window::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Pictures: compared by geometry and sampled colours with a tolerance, never
// pixel for pixel, since the software renderer and font hinting differ
// between machines.
struct Rgba {
  int r, g, b, a;
};
inline std::ostream& operator<<(std::ostream& out, Rgba c) {
  return out << fmt::format("({}, {}, {}, {})", c.r, c.g, c.b, c.a);
}
inline Rgba pixel(const tovik_window::ui::Image& image, int x, int y) {
  const unsigned char* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}
// An opaque colour as the interface names it, 0xRRGGBB.
constexpr Rgba hex(unsigned rgb) {
  return {static_cast<int>(rgb >> 16 & 0xff), static_cast<int>(rgb >> 8 & 0xff), static_cast<int>(rgb & 0xff),
          255};
}
inline bool near(Rgba c, Rgba target, int tolerance) {
  return std::abs(c.r - target.r) <= tolerance && std::abs(c.g - target.g) <= tolerance &&
         std::abs(c.b - target.b) <= tolerance;
}
// The premultiplied colour (r, g, b, a) painted over `under`, as the
// renderer blends it once it is made straight.
inline Rgba over(Rgba under, int r, int g, int b, int a) {
  const auto mix = [a](int premultiplied, int below) {
    const double straight = a == 0 ? 0.0 : premultiplied * 255.0 / a;
    return static_cast<int>(straight * a / 255.0 + below * (1.0 - a / 255.0) + 0.5);
  };
  return {mix(r, under.r), mix(g, under.g), mix(b, under.b), 255};
}

// Whole pixels of a rectangle of the layout: those it covers entirely.
struct Box {
  int x0, y0, x1, y1;
};
inline Box box(const tovik_window::ui::Rect& r) {
  return {static_cast<int>(std::ceil(r.min.x)), static_cast<int>(std::ceil(r.min.y)),
          static_cast<int>(std::floor(r.max.x)), static_cast<int>(std::floor(r.max.y))};
}
inline std::ostream& operator<<(std::ostream& out, Box b) {
  return out << fmt::format("[{}, {}) x [{}, {})", b.x0, b.x1, b.y0, b.y1);
}

// How many pixels of the box satisfy `test`.
inline int count_in(const tovik_window::ui::Image& image, Box b, const std::function<bool(Rgba)>& test) {
  int n = 0;
  for (int y = std::max(b.y0, 0); y < std::min(b.y1, image.height); ++y)
    for (int x = std::max(b.x0, 0); x < std::min(b.x1, image.width); ++x)
      if (test(pixel(image, x, y))) ++n;
  return n;
}
// Whether any pixel of the rectangle satisfies `test`.
inline bool any_in(const tovik_window::ui::Image& image, int x0, int y0, int x1, int y1,
                   const std::function<bool(Rgba)>& test) {
  return count_in(image, {x0, y0, x1, y1}, test) > 0;
}
inline bool any_in(const tovik_window::ui::Image& image, Box b, const std::function<bool(Rgba)>& test) {
  return count_in(image, b, test) > 0;
}
// Text is anti-aliased: its colour shows whole only in the cores of the
// strokes, so a text "is there" when a few pixels come close to it.
inline std::function<bool(Rgba)> close_to(Rgba colour, int tolerance = 24) {
  return [colour, tolerance](Rgba c) { return near(c, colour, tolerance); };
}
// Anti-aliased text of `colour` drawn over `background`: the pixel lies on
// the line between the two colours, at least `share` of the way to the
// text's. Texts of different colours part where their strokes are solid.
inline std::function<bool(Rgba)> text_of(Rgba colour, Rgba background, double share = 0.6,
                                         double tolerance = 10) {
  return [=](Rgba c) {
    const double d[3] = {static_cast<double>(colour.r - background.r),
                         static_cast<double>(colour.g - background.g),
                         static_cast<double>(colour.b - background.b)};
    const double p[3] = {static_cast<double>(c.r - background.r), static_cast<double>(c.g - background.g),
                         static_cast<double>(c.b - background.b)};
    const double length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (length == 0) return false;
    const double t = (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / length;
    if (t < share || t > 1.05) return false;
    for (int i = 0; i < 3; ++i)
      if (std::abs(p[i] - t * d[i]) > tolerance) return false;
    return true;
  };
}
inline bool dark(Rgba c) { return c.r < 48 && c.g < 48 && c.b < 48; }
inline bool golden(Rgba c) { return c.r > 170 && c.g > 130 && c.b < 150 && c.r > c.b + 60; }
// The panel's status line when the launcher is in trouble: a warm red
// (#e58a6a), anti-aliased against the dark panel.
inline bool trouble_text(Rgba c) { return c.r > 180 && c.g > 100 && c.g < 160 && c.b < 130; }

// Where the page puts its parts in the window the program opens.
inline constexpr float window_width = 960.0f;
inline constexpr float window_height = 640.0f;
inline tovik_window::ui::PageLayout page_at() {
  // The wordmark's shape moves nothing but the wordmark.
  return tovik_window::ui::layout(ImVec2(0.0f, 0.0f), ImVec2(window_width, window_height), 1.0f);
}

// Text laid out as the window lays it out, with the window's own fonts, for
// the height of a wrapped status line.
class TextMeasure {
 public:
  TextMeasure() : previous_(ImGui::GetCurrentContext()), context_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    tovik_window::ui::add_fonts(*io.Fonts);
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  ~TextMeasure() {
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_);
  }
  TextMeasure(const TextMeasure&) = delete;
  TextMeasure& operator=(const TextMeasure&) = delete;

  float height(tovik_window::ui::Family family, float points, std::string_view text, float wrap_width) const {
    ImGui::SetCurrentContext(context_);
    ImFont* f = tovik_window::ui::font(family, points);
    return f->CalcTextSizeA(f->FontSize, FLT_MAX, wrap_width, text.data(), text.data() + text.size()).y;
  }

 private:
  ImGuiContext* previous_;
  ImGuiContext* context_;
};

class Program : public ::testing::Test {
 protected:
  tovik::test_support::TempDir temp{"window-program"};
  fs::path root = temp.path() / "launcher";
  fs::path qa = temp.path() / "qa" / "new";

  // Runs the program to its end without a display.
  struct Ended {
    std::optional<int> status;
    std::string out;
    std::string err;
  };
  Ended run(std::vector<std::string> args, std::vector<std::string> extra_env = {}) {
    std::vector<std::string> env = clean_environment();
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    Process p(TOVIK_WINDOW_PROGRAM, args, env, temp.path() / "out", temp.path() / "err");
    Ended e{.status = p.wait(60s), .out = {}, .err = {}};
    e.out = read(temp.path() / "out").value_or("");
    e.err = read(temp.path() / "err").value_or("");
    // Windows' C runtime ends each line it writes with a carriage return too.
    for (std::string* text : {&e.out, &e.err}) {
      for (std::size_t at = text->find("\r\n"); at != std::string::npos; at = text->find("\r\n", at))
        text->erase(at, 1);
    }
    return e;
  }
};

// The real window on a virtual display.
class Window : public Program {
 protected:
  explicit Window(Screen screen = {}) : display(screen) {}

  VirtualDisplay display;
  std::optional<Process> window;

 private:
  std::vector<fs::path> immutable_;

 protected:
  void SetUp() override { ASSERT_TRUE(display.name()) << "Xvfb did not start"; }
  void TearDown() override {
    if (window) window->end_children();
    // Even after a failure, or the test's folders could not be removed.
    for (auto at = immutable_.rbegin(); at != immutable_.rend(); ++at)
      EXPECT_TRUE(set_immutable(*at, false)) << *at;
    immutable_.clear();
  }

  // Nothing can be written in `folder` until the test is over; false where
  // the file system cannot do it.
  bool make_immutable(const fs::path& folder) {
    if (!set_immutable(folder, true)) return false;
    immutable_.push_back(folder);
    return true;
  }

  std::vector<std::string> display_environment() {
    std::vector<std::string> env = clean_environment();
    env.push_back("DISPLAY=" + *display.name());
    return env;
  }
  void open(std::vector<std::string> args, std::vector<std::string> extra_env = {}) {
    std::vector<std::string> env = display_environment();
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    window.emplace(TOVIK_WINDOW_PROGRAM, args, env, temp.path() / "out", temp.path() / "err");
    ASSERT_GT(window->id(), 0);
  }

  // The first snapshot that satisfies `wanted`, within `limit`.
  std::optional<tovik_json::Value> state(const std::function<bool(const tovik_json::Value&)>& wanted,
                                         std::chrono::milliseconds limit = 60s) {
    return state_in(qa, wanted, limit);
  }
  // The same from the window whose QA folder is `folder`.
  std::optional<tovik_json::Value> state_in(const fs::path& folder,
                                            const std::function<bool(const tovik_json::Value&)>& wanted,
                                            std::chrono::milliseconds limit = 60s) {
    std::optional<tovik_json::Value> found;
    tovik::test_support::wait_until(
        [&] {
          auto text = read(folder / "launcher-state.json");
          if (!text) return false;
          auto document = tovik_json::parse(*text);
          EXPECT_TRUE(document) << "the snapshot is always whole JSON: " << *text;
          if (document && wanted(*document)) found = std::move(*document);
          return found.has_value();
        },
        std::chrono::steady_clock::now() + limit, 20ms);
    if (found) return found;
    ADD_FAILURE() << "no such state; the last: " << read(folder / "launcher-state.json").value_or("none")
                  << "\nstandard error: " << read(temp.path() / "err").value_or("");
    return std::nullopt;
  }
  static std::string text(const tovik_json::Value& v, std::string_view key) {
    const tovik_json::Value* m = v.find(key);
    return m != nullptr && m->string() != nullptr ? *m->string() : "";
  }
  static std::optional<bool> flag(const tovik_json::Value& v, std::string_view key) {
    const tovik_json::Value* m = v.find(key);
    if (m == nullptr || m->boolean() == nullptr) return std::nullopt;
    return *m->boolean();
  }

  // Asks for a picture with these capture.json bytes and waits for `name`.png;
  // a copy stays in the build folder's pictures.
  std::optional<tovik_window::ui::Image> picture(std::string_view request, std::string_view name) {
    return picture_in(qa, request, name);
  }
  // The same from the window whose QA folder is `folder`.
  std::optional<tovik_window::ui::Image> picture_in(const fs::path& folder, std::string_view request,
                                                    std::string_view name) {
    EXPECT_TRUE(tovik::platform::write_atomic(folder / "capture.json", request));
    const fs::path file = folder / (std::string(name) + ".png");
    std::optional<tovik_window::ui::Image> image;
    tovik::test_support::wait_until(
        [&] {
          auto png = read(file);
          if (!png) return false;
          image = tovik_window::ui::decode_png(
              std::span(reinterpret_cast<const unsigned char*>(png->data()), png->size()));
          return image.has_value();
        },
        std::chrono::steady_clock::now() + 30s, 20ms);
    if (!image) {
      ADD_FAILURE() << "no picture " << name;
      return std::nullopt;
    }
    std::error_code ec;
    fs::create_directories(TOVIK_PICTURES_DIR, ec);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::copy_file(file, fs::path(TOVIK_PICTURES_DIR) / fmt::format("{}-{}.png", test->name(), name),
                  fs::copy_options::overwrite_existing, ec);
    return image;
  }
  std::optional<tovik_window::ui::Image> picture(std::string_view name) {
    return picture(fmt::format(R"({{"name":"{}"}})", name), name);
  }
};

}  // namespace tovik_launcher_window::testing
