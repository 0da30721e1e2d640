// The account card against the testbed realm, driven through the forms hook
// and the mouse as a harness or a player would. The realm answers through a
// function of the test's own, which only a realm in this process can call.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/test_support/temp_dir.hpp"
#include "base/test_support/wait.hpp"
#include "lang/format.hpp"
#include "launcher/account/sign_in.hpp"
#include "platform/files.hpp"
#include "realm-trust/trust.hpp"
#include "testbed/certs/certs.hpp"
#include "testbed/realm/realm.hpp"
#include "window/tests/card.hpp"

namespace tovik_window::signup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Box;
using tovik_launcher::testing::write_file;

namespace tr = tovik::testbed::realm;

// Sixty-four of one letter, where the realm hands back sixty-four 's' on success, so the token
// sent and the token received can be told apart.
const std::string saved_token(64, 'a');

// Made on the first call and kept for the rest of the process. The server's certificate and the
// trust written for the launcher must come from the same set, so both go through here.
const tovik::testbed::RealmCerts& certs() {
  static const tovik::testbed::RealmCerts made = tovik::testbed::make_realm_certs().value();
  return made;
}

// How the realm answers: the saved sign-in, the Logout, the rename search
// (two characters) and a name choice (only "Aria" is free).
struct RealmRules {
  bool token_ended = false;
};
// Looks for pieces of text in the frame rather than parsing it, and the first match wins. A
// ChooseName for "Aria" passes the first three checks and gets Ok; one for "Bob" matches nothing
// and falls through to name_taken, as would a frame of an unexpected type.
std::string realm_answer(const RealmRules& rules, const std::string& frame) {
  if (frame.find(R"("type":"Remembered")") != std::string::npos) {
    if (rules.token_ended) return R"({"type":"Rejected","reason":"authentication_required"})";
    return R"({"type":"Authenticated","token":")" + std::string(64, 's') + R"("})";
  }
  if (frame.find(R"("type":"Logout")") != std::string::npos) return R"({"type":"Ok"})";
  if (frame.find(R"("type":"Renames")") != std::string::npos) {
    // c-2 comes before c-1 on purpose: a card that sorted the characters would fail the order
    // check in FindThemThenRename.
    return R"({"type":"Renames","characters":[["c-2","Placeholder2"],["c-1","Placeholder1"]]})";
  }
  if (frame.find(R"("name":"Aria")") != std::string::npos) return R"({"type":"Ok"})";
  return R"({"type":"Rejected","reason":"name_taken"})";
}

// A Card joined to a live realm in this process, with a sign-in already saved. The forms folder is
// declared before the variable because the variable is built from its path; members are destroyed
// in reverse, so the realm goes first and the folder last.
class RealmCard : public Card {
 public:
  explicit RealmCard(RealmRules rules = {}) : variable(forms_folder.path()) {
    // The rules are captured by value, since the server keeps calling this function after the
    // constructor's parameter is gone.
    const auto answer = [rules](const std::string& f) { return realm_answer(rules, f); };
    auto started = tr::Server::start({.cert_pem = certs().v4.pem,
                                      .key_pem = certs().v4.key.pem,
                                      .script = {tr::Receive{}, tr::Reply{answer}}});
    // EXPECT rather than ASSERT: the fatal form returns from the function, which a constructor
    // can't do.
    EXPECT_TRUE(started) << started.error().to_string();
    realm = std::move(started).value();
    launcher.folder.server = realm->address().to_string();
    launcher.folder.trust =
        tovik_realm_trust::Trust::encode(tovik_realm_trust::Trust{{}, std::nullopt, certs().ca.der});
    // Signed in by token alone, with an empty password. The sign-in is held in memory and also
    // remembered on disk, so signing out has two copies to clear.
    launcher.sign_in = tovik_launcher::testing::credentials("ann", "", saved_token);
    EXPECT_EQ(tovik_launcher::account::remember(folder.game(), launcher.sign_in, true), std::nullopt);
  }

  // A file that can't be read gives an empty string, so a test fails on the comparison, with both
  // texts printed, rather than on the read.
  std::string state() const {
    return tovik::platform::read_capped(forms_folder.path() / form_state_file, 4096).value_or("");
  }
  void form(std::string_view bytes) { write_file(forms_folder.path() / form_file, bytes); }
  // Frames, as the window draws them, until the card has no job pending.
  void settle() {
    // Each poll draws a frame, because the card moves on only when it is drawn. The limit is
    // generous, 30 s, so that a slow machine doesn't fail the test.
    tovik::test_support::wait_until(
        [&] {
          frame();
          return !forms().job;
        },
        std::chrono::steady_clock::now() + 30s, 10ms);
    EXPECT_FALSE(forms().job) << "the job never ended";
    // The state file is written before the page is drawn, so a job that ends during a frame shows
    // its result in the file only one frame later.
    frame();
  }

  tovik::test_support::TempDir forms_folder{"forms"};
  FormsVariable variable;
  std::unique_ptr<tr::Server> realm;
};

TEST(AgainstTheRealm, FindThemThenRename) {
  RealmCard card;
  card.form(R"({"page":"rename","submit":true})");
  card.frame();
  // The search starts as the page is drawn, after the state was written:
  // it shows from the next frame on.
  EXPECT_EQ(card.state(), R"({"message":null,"ok":null,"page":"Rename","renames":0,"working":false})");
  // The job is already pending although the state just read says "working":false.
  EXPECT_TRUE(card.forms().job);
  card.settle();
  EXPECT_EQ(card.state(), R"({"message":")" + says("launcher.signup.choose_a_new_name_2") +
                              R"(","ok":true,"page":"Rename","renames":2,"working":false})");
  // In the server's order.
  EXPECT_LT(card.gui.text().find("Placeholder2"), card.gui.text().find("Placeholder1"));

  // One text field for each character found, in the order of the list.
  const std::vector<Box> fields = card.quads(field);
  ASSERT_EQ(fields.size(), 2u);
  card.click(centre_of(fields[0]));
  // The spaces round the name are typed on purpose: the frame checked at the end carries "Aria"
  // without them.
  card.type(" Aria ");
  // A row whose name is still empty adds no quad of this colour, so the single match is the button
  // of the row just typed in.
  const std::vector<Box> ready = card.quads(button_fill);
  ASSERT_EQ(ready.size(), 1u) << "the first Rename, now that it has a name";
  card.click(centre_of(ready[0]));
  card.settle();
  const std::string done = tovik_lang::format("launcher.web.is_ready_to_play", {{"name", "Aria"}});
  // A successful rename empties the list, hence "renames":0 and the return of the button that
  // searches.
  EXPECT_EQ(card.state(),
            R"({"message":")" + done + R"(","ok":true,"page":"Rename","renames":0,"working":false})");
  EXPECT_TRUE(card.shows(done));
  // Spaces draw no glyph: 4 + 2 + 5 + 2 + 5 = 18, the full stop included.
  EXPECT_EQ(card.glyphs(green), 18) << "Ariaisreadytoplay.";
  EXPECT_TRUE(card.shows(says("launcher.signup.find_them")));
  const tr::Seen seen = card.realm->seen();
  ASSERT_FALSE(seen.frames.empty());
  // The first field belongs to Placeholder2, so the id sent must be c-2. A mix-up between rows
  // would show as c-1.
  EXPECT_EQ(seen.frames.back(), R"({"type":"ChooseName","character_id":"c-2","name":"Aria"})");
}

TEST(AgainstTheRealm, ARefusedNameKeepsTheListAndTheTypedNames) {
  RealmCard card;
  card.form(R"({"page":"rename","submit":true})");
  card.settle();
  const std::vector<Box> fields = card.quads(field);
  ASSERT_EQ(fields.size(), 2u);
  // The second row this time, so the names kept afterwards also show which row the text belongs
  // to.
  card.click(centre_of(fields[1]));
  card.type("Bob");
  const std::vector<Box> ready = card.quads(button_fill);
  ASSERT_EQ(ready.size(), 1u);
  card.click(centre_of(ready[0]));
  card.settle();
  const std::string refusal = says("client.lobby.that_name_is_taken");
  EXPECT_EQ(card.state(),
            R"({"message":")" + refusal + R"(","ok":false,"page":"Rename","renames":2,"working":false})");
  EXPECT_GE(card.glyphs(coral), 10);
  // One entry for each row, by position: the untouched first row stays an empty string.
  EXPECT_EQ(card.forms().names, (std::vector<std::string>{"", "Bob"}));
  EXPECT_EQ(card.quads(field).size(), 2u);
}

// Signing out clears this PC first and tells the realm afterwards. The three cases differ in what
// the realm does, and only the message may differ with them.
TEST(AgainstTheRealm, SignOutEndsTheSavedSignInHereWhateverTheRealmSays) {
  struct Case {
    const char* name;
    RealmRules rules;
    bool reachable;
    std::string_view message;
  };
  const Case cases[] = {
      {"accepted", {}, true, "launcher.signup.signed_out_on_this_pc"},
      {"the token had already ended", {.token_ended = true}, true, "launcher.signup.signed_out_on_this_pc_2"},
      {"no such realm", {}, false, "launcher.signup.signed_out_on_this_pc_3"},
  };
  for (const Case& c : cases) {
    RealmCard card(c.rules);
    // The fixture leaves the password empty, so one is set here to show that it is cleared along
    // with the token.
    card.launcher.sign_in.password = "typed once";
    // The realm is still running; the launcher just has no usable address for it.
    if (!c.reachable) card.launcher.folder.server = "no realm here";
    const fs::path sealed = card.folder.game() / "sign-in.json";
    ASSERT_TRUE(fs::exists(sealed)) << c.name;
    card.frames(2);
    const std::vector<Box> links = card.spans(gold);
    // Sign out is the last of the five gold links, hence index 4 below. A link added to the page
    // changes both numbers.
    ASSERT_EQ(links.size(), 5u) << c.name;
    card.click(centre_of(links[4]));
    // Gone from this PC at once, before the realm has said anything.
    EXPECT_EQ(card.launcher.sign_in.token, "") << c.name;
    EXPECT_EQ(card.launcher.sign_in.password, "") << c.name;
    EXPECT_EQ(card.launcher.sign_in.username, "ann") << c.name;
    EXPECT_FALSE(fs::exists(sealed)) << c.name;
    // Only the sealed sign-in is deleted; the settings beside it stay.
    EXPECT_TRUE(fs::exists(card.folder.game() / "launcher-settings.json")) << c.name;
    card.settle();
    // "ok" is true in all three cases, even when the realm refuses the token or can't be reached.
    EXPECT_EQ(card.state(), R"({"message":")" + says(c.message) +
                                R"(","ok":true,"page":"SignIn","renames":0,"working":false})")
        << c.name;
    EXPECT_EQ(card.glyphs(coral), 0) << c.name;
    EXPECT_GT(card.glyphs(green), 30) << c.name;
    EXPECT_FALSE(card.shows(says("launcher.web.sign_out_on_this_pc"))) << c.name;
    // Only the accepted case checks for a Logout. An ended token is rejected at the Remembered
    // step, and the unreachable case never gives the launcher this realm's address.
    if (c.reachable && !c.rules.token_ended) {
      const tr::Seen seen = card.realm->seen();
      ASSERT_FALSE(seen.frames.empty()) << c.name;
      EXPECT_EQ(seen.frames.back(), R"({"type":"Logout"})") << c.name;
    }
  }
}

}  // namespace
}  // namespace tovik_window::signup
