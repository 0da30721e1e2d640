/*
 * Checks the account card: the Forms state behind it, the JSON files that drive and report it, and
 * its sign-in and rename pages as drawn. Forms holds the page, the message, the typed names and a
 * job handle; collect turns what arrives on the job's channel into messages and lists, while
 * apply_form and take_form bring in a form from bytes or from a folder. The first tests call these
 * functions directly. The later ones draw a Card, find links, fields and buttons by their colour,
 * click or type there, then read Forms and the Launcher back.
 */
#include "window/signup.hpp"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/test_support/temp_dir.hpp"
#include "base/test_support/variable.hpp"
#include "json/parse.hpp"
#include "lang/format.hpp"
#include "launcher/account/sign_in.hpp"
#include "launcher/tests/fixture.hpp"
#include "launcher/words.hpp"
#include "platform/files.hpp"
#include "window/fonts.hpp"
#include "window/panel.hpp"
#include "window/tests/card.hpp"
#include "window/tests/gui.hpp"
#include "window/window.hpp"

namespace tovik_window::signup {
namespace {

namespace fs = std::filesystem;
namespace account_state = tovik_launcher::account_state;
namespace done = tovik_launcher::signup::done;
using namespace std::chrono_literals;
using testing::Box;
using testing::Gui;
using testing::rgba;
using testing::Vertex;
using tovik_launcher::Launcher;
using tovik_launcher::signup::Job;
using tovik_launcher::testing::LauncherFolder;
using tovik_launcher::testing::write_file;

// A job whose channel the test fills (or closes) itself.
struct PlantedJob {
  // Copied into Forms::job while the test keeps this one, so comparing the two tells whether the
  // same job is still pending.
  JobHandle handle;
  // Optional so that reset() can close the channel at a chosen moment. A test that wants a job to
  // stay running must keep the PlantedJob alive, because destroying the sender closes the channel
  // too.
  std::optional<tovik::Sender<Done>> sender;
};
PlantedJob planted_job() {
  auto [tx, rx] = tovik::channel<Done>();
  return PlantedJob{JobHandle(new Job{{}, std::move(rx)}), std::move(tx)};
}

TEST(FormState, MembersInOrderWithNullsWithoutAMessage) {
  struct Case {
    const char* name;
    std::function<void(Forms&)> fill;
    std::string json;
  };
  // Without a message, ok is null and not false, so a reader can tell silence from a refusal.
  // renames is the length of the list, not the list itself: two entries give 2.
  const Case cases[] = {
      {"fresh", [](Forms&) {}, R"({"message":null,"ok":null,"page":"SignIn","renames":0,"working":false})"},
      {"two found, a job pending",
       [](Forms& f) {
         f.message = Message{"Choose", true};
         f.renames = {{"c1", "Hero1"}, {"c2", "Hero2"}};
         f.page = Page::Rename;
         // The sender dies with the temporary PlantedJob, so this channel is already closed. The
         // expected working:true shows that holding a handle is what counts, not whether a result
         // can still come.
         f.job = planted_job().handle;
       },
       R"({"message":"Choose","ok":true,"page":"Rename","renames":2,"working":true})"},
      {"a refusal with quotes",
       [](Forms& f) {
         f.message = Message{"say \"no\"", false};
       },
       R"({"message":"say \"no\"","ok":false,"page":"SignIn","renames":0,"working":false})"},
      {"bytes that are not UTF-8",
       [](Forms& f) {
         // Each of the two bad bytes becomes its own U+FFFD, which is ef bf bd in UTF-8, and the
         // text around them survives.
         f.message = Message{"bad \xff\xfe end", false};
       },
       "{\"message\":\"bad \xef\xbf\xbd\xef\xbf\xbd "
       "end\",\"ok\":false,\"page\":\"SignIn\",\"renames\":0,\"working\":false}"},
  };
  for (const Case& c : cases) {
    Forms forms;
    c.fill(forms);
    const std::string json = form_state_json(forms);
    EXPECT_EQ(json, c.json) << c.name;
    EXPECT_TRUE(tovik_json::parse(json)) << c.name;
  }
}

TEST(ApplyForm, MembersOfTheWrongTypeCountAsAbsent) {
  struct Case {
    const char* name;
    std::string bytes;
    Page page;
    bool message_kept;
    bool submit;
    std::optional<std::string> pasted;
    bool plays;
  };
  // Each row starts on the rename page with a message and submit set, so SignIn or false here
  // means that apply_form reset the value. JSON that parses replaces the whole form, even an
  // array, whose members all count as absent. Bytes that do not parse leave the three values as
  // they were.
  const Case cases[] = {
      {"empty object", "{}", Page::SignIn, false, false, std::nullopt, false},
      {"rename page", R"({"page":"rename"})", Page::Rename, false, false, std::nullopt, false},
      {"another page", R"({"page":"Rename"})", Page::SignIn, false, false, std::nullopt, false},
      {"submit", R"({"page":"rename","submit":true})", Page::Rename, false, true, std::nullopt, false},
      {"submit as a string", R"({"submit":"true"})", Page::SignIn, false, false, std::nullopt, false},
      {"empty paste", R"({"paste":""})", Page::SignIn, false, false, std::nullopt, false},
      {"paste", R"({"paste":" http://127.0.0.1:5/done?code=x "})", Page::SignIn, false, false,
       " http://127.0.0.1:5/done?code=x ", false},
      {"play as a string", R"({"play":"true"})", Page::SignIn, false, false, std::nullopt, false},
      {"play", R"({"play":true})", Page::SignIn, false, false, std::nullopt, true},
      {"other members", R"({"page":"rename","colour":1})", Page::Rename, false, false, std::nullopt, false},
      {"not JSON", "{\"page\":\"sign", Page::Rename, true, true, std::nullopt, false},
      {"an array", R"([1,2])", Page::SignIn, false, false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const LauncherFolder folder;
    Launcher launcher = folder.launcher();
    // A ready update and a remembered token are in place for every row, so whether signing_in gets
    // set depends on the play member alone.
    launcher.update = tovik_launcher::update::Ready{};
    launcher.sign_in.token = "remembered";
    // A browser sign-in waits, so a paste has somewhere to go.
    auto [outcome_tx, outcome_rx] = tovik::channel<tovik_launcher::web::Outcome>();
    // outcome_tx lives to the end of the loop body, which keeps the channel open and the browser
    // sign-in waiting while the form is applied.
    launcher.web.emplace(tovik_launcher::web::Waiting{.result = std::move(outcome_rx), .login_address = "x"});
    Forms forms;
    forms.message = Message{"before", true};
    forms.page = Page::Rename;
    forms.submit = true;
    apply_form(launcher, forms, c.bytes);
    EXPECT_EQ(forms.page, c.page) << c.name;
    EXPECT_EQ(forms.message.has_value(), c.message_kept) << c.name;
    EXPECT_EQ(forms.submit, c.submit) << c.name;
    // The paste arrives with its outer spaces untouched, and an empty one leaves no value here
    // rather than an empty text.
    EXPECT_EQ(launcher.web->pasted->text, c.pasted) << c.name;
    EXPECT_EQ(launcher.signing_in.has_value(), c.plays) << c.name;
  }
}

TEST(TakeForm, AppliesSmallFilesOnceAndLeavesTheRest) {
  // This is 17 bytes long, so the first case adds 4079 spaces to reach 4096. Spaces after the
  // closing brace leave the JSON valid, which makes size the only difference between the first two
  // cases.
  const std::string small = R"({"page":"rename"})";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool applied;
    bool stays;
  };
  // applied and stays are separate because a file can be used up without effect: text that is not
  // JSON is removed all the same. A file over the limit and a folder with something in it are left
  // in place.
  const Case cases[] = {
      {"4096 bytes", [&](const fs::path& p) { write_file(p, small + std::string(4096 - small.size(), ' ')); },
       true, false},
      {"4097 bytes", [&](const fs::path& p) { write_file(p, small + std::string(4097 - small.size(), ' ')); },
       false, true},
      {"not JSON", [](const fs::path& p) { write_file(p, "page: rename"); }, false, false},
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, false, true},
      {"missing", [](const fs::path&) {}, false, false},
  };
  for (const Case& c : cases) {
    const tovik::test_support::TempDir dir{"forms"};
    const fs::path path = dir.path() / form_file;
    c.make(path);
    const LauncherFolder folder;
    Launcher launcher = folder.launcher();
    for (int frame = 0; frame < 2; ++frame) {
      // Forms is new in both rounds, so a rename page in the second could only come from the file
      // being read again.
      Forms forms;
      take_form(launcher, forms, dir.path());
      // A form acts once: the second frame finds nothing to apply.
      EXPECT_EQ(forms.page == Page::Rename, c.applied && frame == 0) << c.name << " frame " << frame;
      EXPECT_EQ(fs::exists(path), c.stays) << c.name << " frame " << frame;
    }
  }
}

TEST(Collect, EachResultBecomesAMessage) {
  struct Case {
    const char* name;
    std::optional<Done> result;  // none: the channel closes without one
    bool signing_out;
    std::string message;
    bool ok;
    std::size_t renames;
  };
  const std::vector<Rename> two = {{"c1", "Hero1"}, {"c2", "Hero2"}};
  // A plain failure keeps the list, a found list replaces it and a finished rename empties it.
  // While signing out, a failure or a channel closed without a result gives the same good message
  // as NotTold, because the flag changes how the ending is read.
  const Case cases[] = {
      {"failed", Done{done::Failed{"That name is taken."}}, false, "That name is taken.", false, 1},
      {"failed while signing out", Done{done::Failed{"Can't reach the server."}}, true,
       says("launcher.signup.signed_out_on_this_pc_3"), true, 1},
      {"found two", Done{done::Found{two, std::nullopt}}, false, says("launcher.signup.choose_a_new_name_2"),
       true, 2},
      {"found none", Done{done::Found{{}, std::nullopt}}, false,
       says("launcher.signup.no_character_of_this_account"), true, 0},
      {"renamed", Done{done::Message{"Aria is ready to play.", std::nullopt}}, false,
       "Aria is ready to play.", true, 0},
      {"signed out everywhere", Done{done::SignedOut{done::Outcome::Everywhere}}, true,
       says("launcher.signup.signed_out_on_this_pc"), true, 1},
      {"already ended", Done{done::SignedOut{done::Outcome::AlreadyEnded}}, true,
       says("launcher.signup.signed_out_on_this_pc_2"), true, 1},
      {"not told", Done{done::SignedOut{done::Outcome::NotTold}}, true,
       says("launcher.signup.signed_out_on_this_pc_3"), true, 1},
      {"closed without a result", std::nullopt, false, says("launcher.signup.something_went_wrong_try_again"),
       false, 1},
      {"closed without a result while signing out", std::nullopt, true,
       says("launcher.signup.signed_out_on_this_pc_3"), true, 1},
  };
  for (const Case& c : cases) {
    const LauncherFolder folder;
    Launcher launcher = folder.launcher();
    PlantedJob job = planted_job();
    Forms forms;
    forms.renames = {{"c0", "Hero0"}};
    forms.names = {"typed"};
    forms.job = job.handle;
    forms.signing_out = c.signing_out;

    // The channel is open but empty here: collect must return without waiting and leave the job in
    // place.
    collect(launcher, forms);
    ASSERT_EQ(forms.job, job.handle) << c.name << ": nothing has arrived yet";
    EXPECT_FALSE(forms.message) << c.name;

    if (c.result) job.sender->send(*c.result);
    // Closing comes after the send, so a result already in the channel must still be delivered. In
    // the rows without one, the closed channel itself ends the job.
    job.sender.reset();
    collect(launcher, forms);
    EXPECT_EQ(forms.job, nullptr) << c.name;
    EXPECT_FALSE(forms.signing_out) << c.name;
    ASSERT_TRUE(forms.message) << c.name;
    EXPECT_EQ(forms.message->text, c.message) << c.name;
    EXPECT_EQ(forms.message->ok, c.ok) << c.name;
    EXPECT_EQ(forms.renames.size(), c.renames) << c.name;
    // Only a found list resizes names, to one blank per character. In the renamed row renames
    // drops to 0 while names keeps its one entry.
    EXPECT_EQ(forms.names.size(), std::string_view(c.name).starts_with("found") ? c.renames : 1) << c.name;
    if (c.renames == 2) {
      EXPECT_EQ(forms.names, (std::vector<std::string>{"", ""})) << c.name;
    }
    // A job that brought no new token leaves the credentials alone.
    EXPECT_EQ(launcher.sign_in.token, "") << c.name;
  }
}

TEST(Collect, AFoundListBringsItsNewRememberToken) {
  const LauncherFolder folder;
  Launcher launcher = folder.launcher();
  launcher.sign_in = tovik_launcher::testing::credentials("ann", "", std::string(64, 'a'));
  PlantedJob job = planted_job();
  Forms forms;
  forms.job = job.handle;
  job.sender->send(Done{done::Found{{{"c1", "Hero1"}}, std::string(64, 'b')}});
  // The sender is still open at this point: a result that has arrived is taken without waiting for
  // the channel to close.
  collect(launcher, forms);
  EXPECT_EQ(launcher.sign_in.token, std::string(64, 'b'));
  // Reads the credentials back from the game folder, since a new token held only in memory would
  // be lost when the launcher ends.
  auto [settings, saved] = tovik_launcher::account::remembered(folder.game());
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->token, std::string(64, 'b'));
}

TEST(CardState, LivesWithTheContextUnderItsId) {
  EXPECT_EQ(forms_id(), ImHashStr("tovik-launcher-signup"));
  {
    // The inner block destroys this card before the next one is made, so the fresh card starts
    // after the first one's state has gone.
    Card card;
    card.set([](Forms& f) { f.paste = "kept"; });
    card.frames(2);
    EXPECT_EQ(card.forms().paste, "kept");
  }
  // A new context starts from the default.
  Card fresh;
  fresh.frame();
  EXPECT_EQ(fresh.forms().paste, "");
  EXPECT_EQ(fresh.forms().page, Page::SignIn);
}

TEST(SignInPage, WebsiteLinksOpenTheSitesPages) {
  struct Case {
    std::size_t link;
    std::string path;
  };
  const Case cases[] = {{0, "/signup"}, {1, "/forgot"}, {2, "/account"}};
  for (const Case& c : cases) {
    Card card;
    // A saved token brings the sign-out link, the fifth gold span; without a token there are four.
    card.launcher.sign_in.token = "remembered";
    card.frames(2);
    for (const std::string_view key :
         {"launcher.signup.create_an_account", "launcher.signup.forgot_password", "launcher.web.your_account",
          "launcher.signup.name_a_renamed_character", "launcher.web.sign_out_on_this_pc",
          "launcher.web.signed_in_on_this_pc"}) {
      EXPECT_TRUE(card.shows(says(key))) << key;
    }
    const std::vector<Box> links = card.spans(gold);
    // Three on one row, then the rename link and the sign-out link, each on
    // a row of its own.
    ASSERT_EQ(links.size(), 5u) << card.gui.text();
    EXPECT_NEAR(links[0].top, links[2].top, 2.0f);
    EXPECT_GT(links[3].top, links[0].bottom);
    EXPECT_GT(links[4].top, links[3].bottom);
    EXPECT_EQ(card.glyphs(faded_gold), 0);
    // Another address is waiting already, so the check below fails if the click does nothing.
    card.launcher.open_url = "https://example.org/waiting";
    card.click(centre_of(links[c.link]));
    EXPECT_EQ(card.launcher.open_url, card.launcher.folder.site + c.path);
  }
}

TEST(SignInPage, WithoutASavedSignInThereIsNoSignOut) {
  Card card;
  card.frames(2);
  EXPECT_TRUE(card.shows(says("launcher.ui.not_signed_in")));
  EXPECT_FALSE(card.shows(says("launcher.web.sign_out_on_this_pc")));
  EXPECT_EQ(card.spans(gold).size(), 4u);
}

TEST(SignInPage, TheRenameLinkOpensTheRenamePage) {
  Card card;
  // Without a token the rename page would only explain itself, and the search button looked for at
  // the end would be missing.
  card.launcher.sign_in.token = "remembered";
  card.set([](Forms& f) {
    f.message = Message{"an old message", true};
    f.renames = {{"c1", "Hero1"}};
    f.names = {"typed"};
  });
  card.frames(2);
  EXPECT_GT(card.glyphs(green), 5) << "the message in green";
  // The rename link comes after the three website links in drawing order, hence index 3.
  card.click(centre_of(card.spans(gold)[3]));
  const Forms forms = card.forms();
  EXPECT_EQ(forms.page, Page::Rename);
  EXPECT_FALSE(forms.message);
  EXPECT_TRUE(forms.renames.empty());
  EXPECT_EQ(forms.names, std::vector<std::string>{"typed"}) << "the typed names stay";
  EXPECT_TRUE(card.shows(says("launcher.signup.find_them")));
}

TEST(SignInPage, LinksAreFadedAndDeadWhileBusyOrWorking) {
  struct Case {
    const char* name;
    bool busy;
    bool working;
  };
  const Case cases[] = {{"signing in", true, false}, {"a job runs", false, true}};
  for (const Case& c : cases) {
    Card card;
    card.launcher.sign_in.token = "remembered";
    if (c.busy) card.launcher.account = account_state::SigningIn{};
    // Planted in both rows but given to the card only in the second. It outlives the frames, so
    // the channel stays open and there is no ending to collect.
    PlantedJob job = planted_job();
    if (c.working) card.set([&](Forms& f) { f.job = job.handle; });
    card.frames(2);
    EXPECT_EQ(card.glyphs(gold), 0) << c.name;
    const std::vector<Box> links = card.spans(faded_gold);
    ASSERT_EQ(links.size(), 5u) << c.name;
    // Clicks all five links where they stand. The three checks that follow cover them between
    // them: open_url for the website links, the token for sign-out and the page for the rename
    // link.
    for (const Box& link : links) card.click(centre_of(link));
    EXPECT_FALSE(card.launcher.open_url) << c.name;
    EXPECT_EQ(card.launcher.sign_in.token, "remembered") << c.name;
    EXPECT_EQ(card.forms().page, Page::SignIn) << c.name;
  }
}

TEST(SignInPage, MessagesInGreenOrCoral) {
  for (const bool ok : {true, false}) {
    Card card;
    card.set([&](Forms& f) { f.message = Message{"Something to say", ok}; });
    card.frames(2);
    EXPECT_TRUE(card.shows("Something to say"));
    // Spaces draw no glyph, which leaves 9 + 2 + 3 letters. The count is exact, so nothing else on
    // the page may be drawn in green or coral.
    const int expected = 14;  // the glyphs of "Somethingtosay"
    EXPECT_EQ(card.glyphs(green), ok ? expected : 0) << ok;
    EXPECT_EQ(card.glyphs(coral), ok ? 0 : expected) << ok;
  }
}

// Puts a launcher into the state of waiting for a browser sign-in, which takes both the account
// state and the web member. It has to outlive the frames drawn with it, because the sender it
// holds keeps the outcome channel open.
struct Browser {
  Browser(Launcher& launcher) {
    auto [tx, rx] = tovik::channel<tovik_launcher::web::Outcome>();
    sender.emplace(std::move(tx));
    launcher.account = account_state::Browser{};
    launcher.web.emplace(tovik_launcher::web::Waiting{.result = std::move(rx),
                                                      .login_address = "http://127.0.0.1:8/login?state=s"});
  }
  std::optional<tovik::Sender<tovik_launcher::web::Outcome>> sender;
};

TEST(BrowserWait, ItsLinksWorkEvenWhileAJobRuns) {
  Card card;
  Browser browser(card.launcher);
  // The token gives the card its sign-out link, so five faded links are expected beside the two
  // live ones.
  card.launcher.sign_in.token = "remembered";
  PlantedJob job = planted_job();
  card.set([&](Forms& f) { f.job = job.handle; });
  card.frames(2);
  EXPECT_TRUE(card.shows(says("launcher.web.finish_in_the_browser_long")));
  EXPECT_TRUE(card.shows(says("launcher.web.if_the_browser_shows")));
  // Open the browser again and Cancel, side by side, live; the card's own
  // links below them, faded.
  const std::vector<Box> live = card.spans(gold);
  ASSERT_EQ(live.size(), 2u) << card.gui.text();
  EXPECT_NEAR(live[0].top, live[1].top, 2.0f);
  EXPECT_EQ(card.spans(faded_gold).size(), 5u);

  card.click(centre_of(live[0]));
  EXPECT_EQ(card.launcher.open_url, "http://127.0.0.1:8/login?state=s");
  // Opening the browser again must not end the wait. Cancel in turn only raises this flag; the
  // waiting sign-in is still there afterwards to be read.
  EXPECT_FALSE(card.launcher.web->cancel->load());
  card.click(centre_of(live[1]));
  EXPECT_TRUE(card.launcher.web->cancel->load());
}

TEST(BrowserWait, APastedAddressGoesToTheWaitingSignIn) {
  struct Case {
    const char* name;
    std::string typed;
    bool enabled;
  };
  // Text made only of spaces does not wake the button, but spaces around an address are passed on
  // as typed.
  const Case cases[] = {
      {"an address", " http://127.0.0.1:8/done?code=abc ", true},
      {"only spaces", "   ", false},
  };
  for (const Case& c : cases) {
    Card card;
    Browser browser(card.launcher);
    card.frames(2);
    EXPECT_EQ(card.quads(faded_button_fill).size(), 1u) << c.name << ": Use this address waits for text";
    const std::vector<Box> fields = card.quads(field);
    ASSERT_EQ(fields.size(), 1u) << c.name;
    EXPECT_NEAR(fields[0].right - fields[0].left, Card::max.x - Card::min.x, 1.0f)
        << c.name << ": as wide as the row";
    card.click(centre_of(fields[0]));
    card.type(c.typed);
    EXPECT_EQ(card.forms().paste, c.typed) << c.name;
    // The button is found by its fill, so the count also checks its state. The faded one is
    // clicked too, to show that it sends nothing and leaves the typed text in the field.
    const std::vector<Box> buttons = card.quads(c.enabled ? button_fill : faded_button_fill);
    ASSERT_EQ(buttons.size(), 1u) << c.name;
    card.click(centre_of(buttons[0]));
    // The pasted text comes with its own lock, held here while it is read. The guard is declared
    // after the card and so lets go before the card is destroyed.
    const std::lock_guard lock(card.launcher.web->pasted->lock);
    EXPECT_EQ(card.launcher.web->pasted->text, c.enabled ? std::optional(c.typed) : std::nullopt) << c.name;
    EXPECT_EQ(card.forms().paste, c.enabled ? "" : c.typed) << c.name;
  }
}

TEST(RenamePage, WithoutASavedSignInOnlyExplains) {
  Card card;
  card.set([](Forms& f) { f.page = Page::Rename; });
  card.frames(2);
  EXPECT_TRUE(card.shows("NAME A RENAMED CHARACTER")) << card.gui.text();
  EXPECT_TRUE(card.shows(says("launcher.signup.the_developer_gave_a_character")));
  EXPECT_TRUE(card.shows(says("launcher.web.rename_needs_a_saved_sign_in")));
  EXPECT_GT(card.glyphs(coral), 40);
  EXPECT_FALSE(card.shows(says("launcher.signup.find_them")));
  EXPECT_FALSE(card.shows(says("launcher.ui.account")));
  const std::vector<Box> links = card.spans(gold);
  ASSERT_EQ(links.size(), 1u) << "Back to sign in";
  card.click(centre_of(links[0]));
  EXPECT_EQ(card.forms().page, Page::SignIn);
}

TEST(RenamePage, FindThemTakesTheGoldBorderWhenHoveredOrPressed) {
  Card card;
  card.launcher.sign_in.token = "remembered";
  card.set([](Forms& f) { f.page = Page::Rename; });
  card.frames(2);
  ASSERT_TRUE(card.shows(says("launcher.signup.find_them")));
  const std::vector<Box> buttons = card.quads(button_fill);
  ASSERT_EQ(buttons.size(), 1u);
  // Measured while idle and used again for the hovered and pressed counts, which relies on the
  // button keeping its place.
  const Box button = buttons[0];
  const auto gold_on_button = [&] {
    int n = 0;
    for (const Vertex& v : card.gui.vertices()) {
      // The link back to sign in is gold too, so only vertices within the button's box may count.
      if (v.col == gold &&
          testing::inside(v.pos, ImVec2(button.left, button.top), ImVec2(button.right, button.bottom)))
        ++n;
    }
    return n;
  };
  EXPECT_EQ(gold_on_button(), 0) << "idle: bronze";
  card.gui.mouse(centre_of(button), false);
  card.frames(2);
  EXPECT_GT(gold_on_button(), 0) << "hovered";
  // Held down without letting go: pressed, nothing sent yet.
  card.gui.mouse(centre_of(button), true);
  card.frames(2);
  EXPECT_GT(gold_on_button(), 0) << "pressed";
}

TEST(RenamePage, ListsTheCharactersWithAFieldAndAButtonEach) {
  Card card;
  card.launcher.sign_in.token = "remembered";
  card.set([](Forms& f) {
    f.page = Page::Rename;
    f.renames = {{"c1", "Hero1"}, {"c2", "Hero2"}};
    // One blank per entry of renames, matched by index: typing into the second field below changes
    // names[1] and leaves names[0] empty.
    f.names = {"", ""};
    f.message = Message{"That name is taken.", false};
  });
  card.frames(2);
  EXPECT_TRUE(
      card.shows(tovik_lang::format("launcher.signup.now_called_placeholder", {{"placeholder", "Hero1"}})));
  EXPECT_TRUE(
      card.shows(tovik_lang::format("launcher.signup.now_called_placeholder", {{"placeholder", "Hero2"}})));
  EXPECT_FALSE(card.shows(says("launcher.signup.find_them")));
  EXPECT_GT(card.glyphs(coral), 10) << "the footer's message";
  const std::vector<Box> fields = card.quads(field);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_NEAR(fields[0].right - fields[0].left, 150, 1.0f);
  // Both Rename buttons wait for a name.
  const std::vector<Box> waiting = card.quads(faded_button_fill);
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_GT(waiting[0].left, fields[0].right) << "beside its field";
  EXPECT_NEAR(centre_of(waiting[0]).y, centre_of(fields[0]).y, 1.0f);

  // Only spaces are a name to send: the button comes alive.
  card.click(centre_of(fields[1]));
  card.type("  ");
  // Unlike the pasted address, a name made of spaces is enough to enable its button. Only the
  // second row changes, which leaves one faded button and one live.
  EXPECT_EQ(card.forms().names, (std::vector<std::string>{"", "  "}));
  EXPECT_EQ(card.quads(faded_button_fill).size(), 1u);
  EXPECT_EQ(card.quads(button_fill).size(), 1u);

  // Back to sign in forgets the list and the message.
  card.click(centre_of(card.spans(gold).back()));
  const Forms forms = card.forms();
  EXPECT_EQ(forms.page, Page::SignIn);
  EXPECT_TRUE(forms.renames.empty());
  EXPECT_FALSE(forms.message);
}

TEST(RenamePage, AsksTheServerWhileAJobRuns) {
  Card card;
  card.launcher.sign_in.token = "remembered";
  PlantedJob job = planted_job();
  card.set([&](Forms& f) {
    f.page = Page::Rename;
    f.renames = {{"c1", "Hero1"}};
    // A name is filled in, so the faded field and the lack of a live button come from the running
    // job and not from a missing name.
    f.names = {"Aria"};
    f.message = Message{"hidden while asking", true};
    f.job = job.handle;
  });
  card.frames(2);
  EXPECT_TRUE(card.shows(says("launcher.signup.asking_the_server")));
  EXPECT_FALSE(card.shows("hidden while asking"));
  EXPECT_EQ(card.quads(field).size(), 0u);
  EXPECT_EQ(card.quads(faded_field).size(), 1u);
  EXPECT_EQ(card.quads(button_fill).size(), 0u);
  const std::vector<Box> back = card.spans(faded_gold);
  ASSERT_EQ(back.size(), 1u);
  card.click(centre_of(back[0]));
  EXPECT_EQ(card.forms().page, Page::Rename);

  // The result arrives: the page stays, the list goes, the message shows.
  job.sender->send(Done{done::Message{"Aria is ready to play.", std::nullopt}});
  // Drawing the card also collects: the test does not call collect itself, and the sender is still
  // open when the result is taken.
  card.frames(2);
  EXPECT_FALSE(card.shows(says("launcher.signup.asking_the_server")));
  EXPECT_TRUE(card.shows("Aria is ready to play."));
  EXPECT_TRUE(card.shows(says("launcher.signup.find_them")));
  // Spaces draw nothing, which leaves 4 + 2 + 5 + 2 + 5 glyphs with the full stop included.
  EXPECT_EQ(card.glyphs(green), 18);
}

TEST(FormsHook, StateFileFollowsTheCardAndIsWrittenOnlyOnChange) {
  const tovik::test_support::TempDir dir{"forms"};
  // Has to be in place before the first frame: it gives the folder where the card looks for a form
  // and writes its state.
  const FormsVariable variable(dir.path());
  Card card;
  card.launcher.sign_in.token = "remembered";
  const fs::path state = dir.path() / form_state_file;
  card.frame();
  EXPECT_EQ(tovik::platform::read_capped(state, 4096).value_or(""),
            R"({"message":null,"ok":null,"page":"SignIn","renames":0,"working":false})");

  // Unchanged, it is not written again; taken away, it comes back.
  write_file(state, "left alone");
  // If the state file were rewritten in each frame, the planted text would be gone after these
  // two.
  card.frames(2);
  EXPECT_EQ(tovik::platform::read_capped(state, 4096).value_or(""), "left alone");
  fs::remove(state);
  // The state is the same as before, so it is the missing file that causes this write.
  card.frame();
  EXPECT_TRUE(tovik::platform::read_capped(state, 4096).value_or("").starts_with(R"({"message":null)"));

  // A form turns the page; the card draws the rename page in the same frame.
  write_file(dir.path() / form_file, R"({"page":"rename"})");
  card.frame();
  EXPECT_FALSE(fs::exists(dir.path() / form_file));
  // A single frame takes the form, removes its file and reports the new page, so a reader of the
  // state file need not wait for a second one.
  EXPECT_EQ(tovik::platform::read_capped(state, 4096).value_or(""),
            R"({"message":null,"ok":null,"page":"Rename","renames":0,"working":false})");
  EXPECT_TRUE(card.shows(says("launcher.signup.find_them")));

  // A pending job shows as working.
  PlantedJob job = planted_job();
  card.set([&](Forms& f) { f.job = job.handle; });
  card.frame();
  EXPECT_EQ(tovik::platform::read_capped(state, 4096).value_or(""),
            R"({"message":null,"ok":null,"page":"Rename","renames":0,"working":true})");
}

TEST(FormsHook, ASubmitWhileAJobRunsIsDropped) {
  const tovik::test_support::TempDir dir{"forms"};
  const FormsVariable variable(dir.path());
  Card card;
  card.launcher.sign_in.token = "remembered";
  PlantedJob job = planted_job();
  card.set([&](Forms& f) { f.job = job.handle; });
  write_file(dir.path() / form_file, R"({"page":"rename","submit":true})");
  card.frame();
  EXPECT_EQ(card.forms().job, job.handle) << "no second job";
  // The request is cleared and not kept for later; left set, it could take effect once the running
  // job has ended.
  EXPECT_FALSE(card.forms().submit);
}

}  // namespace
}  // namespace tovik_window::signup
