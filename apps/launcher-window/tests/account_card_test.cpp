// The account card of the real window on a virtual display, driven through
// the forms hook against the testbed realm and looked at in a picture.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <span>
#include <thread>

#include <fmt/format.h>

#include "base/test_support/temp_dir.hpp"
#include "display.hpp"
#include "folder.hpp"
#include "launcher/account/sign_in.hpp"
#include "launcher/words.hpp"
#include "platform/atomic_file.hpp"
#include "process.hpp"
#include "testbed/certs/certs.hpp"
#include "testbed/realm/realm.hpp"
#include "window/image.hpp"

namespace tovik_launcher_window {
namespace {

namespace fs = std::filesystem;
namespace tr = tovik::testbed::realm;
using namespace std::chrono_literals;
using testing::Process;
using testing::read;
using testing::write_file;
using tovik_window::ui::Image;

std::string realm_answer(const std::string& frame) {
  if (frame.find(R"("type":"Remembered")") != std::string::npos) {
    return R"({"type":"Authenticated","token":")" + std::string(64, 's') + R"("})";
  }
  if (frame.find(R"("type":"Renames")") != std::string::npos) {
    return R"({"type":"Renames","characters":[["c-2","Placeholder2"],["c-1","Placeholder1"]]})";
  }
  return R"({"type":"Rejected","reason":"not_supported"})";
}

struct Rgba {
  int r, g, b;
};
Rgba pixel(const Image& image, int x, int y) {
  const unsigned char* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2]};
}
int count_in(const Image& image, int x0, int y0, int x1, int y1, const std::function<bool(Rgba)>& test) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (test(pixel(image, x, y))) ++n;
  return n;
}
bool near(Rgba c, Rgba target, int tolerance) {
  return std::abs(c.r - target.r) <= tolerance && std::abs(c.g - target.g) <= tolerance &&
         std::abs(c.b - target.b) <= tolerance;
}
// The links' gold (#f2d980) and the message's green (#8fbf8a), at the
// cores of their glyphs; the edges of light text on the dark page come near
// the green too, but never greener than red.
bool gold(Rgba c) { return near(c, {242, 217, 128}, 30); }
bool green(Rgba c) { return near(c, {143, 191, 138}, 30) && c.g > c.r + 30; }

TEST(AccountCardWindow, TheRenamePageFindsTheCharactersThroughTheFormsHook) {
  testing::VirtualDisplay display;
  ASSERT_TRUE(display.name()) << "Xvfb did not start";
  const tovik::test_support::TempDir temp{"account-card"};
  const fs::path root = temp.path() / "launcher";
  const fs::path qa = temp.path() / "qa";
  const fs::path forms = temp.path() / "forms";
  fs::create_directories(forms);

  const tovik::testbed::RealmCerts certs = tovik::testbed::make_realm_certs().value();
  auto realm =
      tr::Server::start({.cert_pem = certs.v4.pem,
                         .key_pem = certs.v4.key.pem,
                         .script = {tr::Receive{}, tr::Reply{&realm_answer}, tr::Reply{&realm_answer}}})
          .value();
  testing::make_launcher_folder(root);
  write_file(root / "launcher.json",
             fmt::format(R"({{"portal":"{}","server":"{}","platform":"pc","app":"pc-shell-1"}})",
                         testing::closed_portal, realm->address().to_string()));
  fs::remove(root / "server.der");
  write_file(root / "realm-ca.der", certs.ca.der);
  ASSERT_EQ(tovik_launcher::account::remember(
                root / "game",
                {.username = "ann", .password = "", .token = std::string(64, 'a'), .one_time = ""}, true),
            std::nullopt);

  std::vector<std::string> env = testing::clean_environment();
  env.push_back("DISPLAY=" + *display.name());
  env.push_back("TOVIK_LAUNCHER_FORMS=" + forms.string());
  Process window(TOVIK_WINDOW_PROGRAM, {"--root", root.string(), "--qa-directory", qa.string()}, env,
                 temp.path() / "out", temp.path() / "err");
  ASSERT_GT(window.id(), 0);

  // The card reports itself from its first frame on.
  const auto state_is = [&](std::string_view wanted) {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    std::string last;
    while (std::chrono::steady_clock::now() < give_up) {
      last = read(forms / "form-state.json").value_or("");
      if (last == wanted) return true;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "form-state.json is " << last
                  << "\nstandard error: " << read(temp.path() / "err").value_or("");
    return false;
  };
  ASSERT_TRUE(state_is(R"({"message":null,"ok":null,"page":"SignIn","renames":0,"working":false})"));

  // Asks for a picture and waits for it; a copy stays in the build folder.
  const auto picture = [&](std::string_view name) -> std::optional<Image> {
    const fs::path file = qa / (std::string(name) + ".png");
    EXPECT_TRUE(tovik::platform::write_atomic(qa / "capture.json", fmt::format(R"({{"name":"{}"}})", name)));
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < give_up) {
      if (auto png = read(file)) {
        if (auto image = tovik_window::ui::decode_png(
                std::span(reinterpret_cast<const unsigned char*>(png->data()), png->size()))) {
          std::error_code ec;
          fs::create_directories(TOVIK_PICTURES_DIR, ec);
          fs::copy_file(file, fs::path(TOVIK_PICTURES_DIR) / fmt::format("AccountCardWindow-{}.png", name),
                        fs::copy_options::overwrite_existing, ec);
          return image;
        }
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  };
  // The sign-in page: the website's links, the rename link and sign out, in
  // gold; no message yet (the green above them is the signed-in dot).
  const std::optional<Image> sign_in = picture("sign-in");
  ASSERT_TRUE(sign_in) << "no picture";
  EXPECT_GT(count_in(*sign_in, 590, 250, 900, 480, gold), 60);
  EXPECT_EQ(count_in(*sign_in, 590, 250, 900, 480, green), 0);

  ASSERT_TRUE(tovik::platform::write_atomic(forms / "form.json", R"({"page":"rename","submit":true})"));
  const std::string choose = tovik_launcher::text("launcher.signup.choose_a_new_name_2");
  ASSERT_TRUE(
      state_is(R"({"message":")" + choose + R"(","ok":true,"page":"Rename","renames":2,"working":false})"));
  EXPECT_FALSE(fs::exists(forms / "form.json"));

  const std::optional<Image> shot = picture("rename");
  ASSERT_TRUE(shot) << "no picture";

  // In the panel's account area: the green message and the gold link under
  // it; none of either in the notes column.
  EXPECT_GT(count_in(*shot, 590, 250, 900, 480, green), 40);
  EXPECT_GT(count_in(*shot, 590, 206, 900, 480, gold), 20);
  EXPECT_EQ(count_in(*shot, 0, 150, 540, 640, green), 0);
  EXPECT_EQ(window.wait(0ms), std::nullopt) << "the window is still open";
}

}  // namespace
}  // namespace tovik_launcher_window
