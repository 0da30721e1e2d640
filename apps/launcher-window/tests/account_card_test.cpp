// The account card of the real window on a virtual display, driven through
// the forms hook against the testbed realm and looked at in a picture.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/test_support/wait.hpp"
#include "folder.hpp"
#include "launcher/account/sign_in.hpp"
#include "launcher/words.hpp"
#include "platform/atomic_file.hpp"
#include "testbed/certs/certs.hpp"
#include "testbed/realm/accounts.hpp"
#include "testbed/realm/realm.hpp"
#include "window_fixture.hpp"

namespace tovik_launcher_window {
namespace {

namespace fs = std::filesystem;
namespace tr = tovik::testbed::realm;
using namespace std::chrono_literals;
using testing::Box;
using testing::count_in;
using testing::hex;
using testing::near;
using testing::Rgba;
using tovik_window::ui::Image;

// The links' gold (#f2d980) and the message's green (#8fbf8a), at the
// cores of their glyphs; the edges of light text on the dark page come near
// the green too, but never greener than red.
bool gold(Rgba c) { return near(c, hex(0xf2d980), 30); }
bool green(Rgba c) { return near(c, hex(0x8fbf8a), 30) && c.g > c.r + 30; }

// The panel's account area, and the notes column beside it.
constexpr Box account_area{590, 250, 900, 480};
constexpr Box account_area_from_top{590, 206, 900, 480};
constexpr Box notes_column{0, 150, 540, 640};

class AccountCardWindow : public testing::Window {};

TEST_F(AccountCardWindow, TheRenamePageFindsTheCharactersThroughTheFormsHook) {
  const fs::path forms = temp.path() / "forms";
  fs::create_directories(forms);

  const tovik::testbed::RealmCerts certs = tovik::testbed::make_realm_certs().value();
  auto realm = tr::Server::start(
                   {.cert_pem = certs.v4.pem, .key_pem = certs.v4.key.pem, .script = tr::account_script({})})
                   .value();
  testing::make_launcher_folder(root);
  testing::write_file(root / "launcher.json",
                      fmt::format(R"({{"portal":"{}","server":"{}","platform":"pc","app":"pc-shell-1"}})",
                                  testing::closed_portal, realm->address().to_string()));
  fs::remove(root / "server.der");
  testing::write_file(root / "realm-ca.der", certs.ca.der);
  ASSERT_EQ(tovik_launcher::account::remember(
                root / "game",
                {.username = "ann", .password = "", .token = std::string(64, 'a'), .one_time = ""}, true),
            std::nullopt);

  open({"--root", root.string(), "--qa-directory", qa.string()}, {"TOVIK_LAUNCHER_FORMS=" + forms.string()});

  // The card reports itself from its first frame on.
  const auto state_is = [&](std::string_view wanted) {
    std::string last;
    if (tovik::test_support::wait_until(
            [&] {
              last = testing::read(forms / "form-state.json").value_or("");
              return last == wanted;
            },
            std::chrono::steady_clock::now() + 60s, 20ms)) {
      return true;
    }
    ADD_FAILURE() << "form-state.json is " << last
                  << "\nstandard error: " << testing::read(temp.path() / "err").value_or("");
    return false;
  };
  ASSERT_TRUE(state_is(R"({"message":null,"ok":null,"page":"SignIn","renames":0,"working":false})"));

  // The sign-in page: the website's links, the rename link and sign out, in
  // gold; no message yet (the green above them is the signed-in dot).
  const std::optional<Image> sign_in = picture("sign-in");
  ASSERT_TRUE(sign_in);
  EXPECT_GT(count_in(*sign_in, account_area, gold), 60);
  EXPECT_EQ(count_in(*sign_in, account_area, green), 0);

  ASSERT_TRUE(tovik::platform::write_atomic(forms / "form.json", R"({"page":"rename","submit":true})"));
  const std::string choose = tovik_launcher::text("launcher.signup.choose_a_new_name_2");
  ASSERT_TRUE(
      state_is(R"({"message":")" + choose + R"(","ok":true,"page":"Rename","renames":1,"working":false})"));
  EXPECT_FALSE(fs::exists(forms / "form.json"));

  const std::optional<Image> shot = picture("rename");
  ASSERT_TRUE(shot);

  // In the panel's account area: the green message and the gold link under
  // it; none of either in the notes column.
  EXPECT_GT(count_in(*shot, account_area, green), 40);
  EXPECT_GT(count_in(*shot, account_area_from_top, gold), 20);
  EXPECT_EQ(count_in(*shot, notes_column, green), 0);
  EXPECT_EQ(window->wait(0ms), std::nullopt) << "the window is still open";
}

}  // namespace
}  // namespace tovik_launcher_window
