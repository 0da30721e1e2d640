/*
 * Plays a scripted realm against each job and checks both sides of the exchange: the Done that the
 * card would receive and the frames that the realm saw. A case's script goes to serve, the job is
 * run by start or by its starter, outcome polls for the result, and seen_after reads the realm's
 * record once the connection is closed. The last tests cover what lies around an exchange: an
 * address that does not resolve, a dropped handle, a body that throws and the choice of the
 * realm's address.
 */
#include "launcher/signup/jobs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "launcher/signup/tests/outcome.hpp"
#include "realm-trust/trust.hpp"
#include "testbed/certs/certs.hpp"
#include "testbed/realm/realm.hpp"

namespace tovik_launcher::signup {
namespace {

using namespace std::chrono_literals;
namespace tb = tovik::testbed;
namespace tr = tovik::testbed::realm;
using testing::outcome;
using tovik::Clock;
using tovik::Deadline;

const std::string saved_token(64, 'a');
const std::string new_token(64, 'b');
// The cases below tie these sentences to causes: unreachable goes with a closed connection, a
// passed deadline or an unresolved address, wrong with a refused remembered token, general with a
// frame that does not parse or an unknown reason, and no_answer with a frame that parses but
// answers something else.
constexpr std::string_view unreachable = "Can't reach the server. Check your connection and try again.";
constexpr std::string_view wrong = "That account name or password is wrong.";
constexpr std::string_view general = "Sign-in failed. Try again in a moment.";
constexpr std::string_view no_answer = "The server didn't respond.";
// Long enough for any answer on loopback, short enough that a stalled realm
// does not hold a test for the session's whole limits.
constexpr auto stall_limit = 2s;

// Made on the first call and then kept, so that the certificate the server shows in serve and the
// authority that trust() names come from the same set.
const tb::RealmCerts& certs() {
  static const tb::RealmCerts made = tb::make_realm_certs().value();
  return made;
}

std::string trust() {
  return tovik_realm_trust::Trust::encode(tovik_realm_trust::Trust{{}, std::nullopt, certs().ca.der});
}

// The sign-in request as the realm should see it. It is compared as text, so the order of the
// fields counts; the doubled braces are fmt's escape for single ones.
std::string remembered_frame() {
  return fmt::format(R"({{"type":"Remembered","token":"{}","terms":0}})", saved_token);
}

// The realm's yes to a sign-in. Without `remember` the field is left out altogether, not sent
// empty. The session token is made of another letter than the saved and the new one, so a job that
// reported it as the remember token would fail the comparison.
tr::Send authenticated(std::optional<std::string> remember = std::nullopt) {
  const std::string session(64, 's');
  if (!remember) return {fmt::format(R"({{"type":"Authenticated","token":"{}"}})", session)};
  return {fmt::format(R"({{"type":"Authenticated","token":"{}","remember":"{}"}})", session, *remember)};
}

tr::Send rejected(std::string_view reason) {
  return {fmt::format(R"({{"type":"Rejected","reason":"{}"}})", reason)};
}

const tr::Send ok{R"({"type":"Ok"})"};
const tr::Send characters{R"({"type":"Characters","characters":[]})"};
const tr::Send no_renames{R"({"type":"Renames","characters":[]})"};
// c-2 stands before c-1 on purpose: a reader that sorted the characters by id would fail the
// search's first case.
const tr::Send two_renames{
    R"({"type":"Renames","characters":[["c-2","Placeholder2"],["c-1","Placeholder1"]]})"};
const tr::Close goes_away{.code = 1, .reason = "going away"};

// The hello is read, then `script` is played: it reads the sign-in request
// itself, so that a script can stall or close before answering it.
std::unique_ptr<tr::Server> serve(std::vector<tr::Step> script) {
  // This step takes the hello, which makes it frames[0] in the realm's record. For the script
  // {Receive, authenticated(), Receive, ok} the sign-in request is then frames[1] and the job's
  // own request frames[2], the indexes used by the checks below.
  script.insert(script.begin(), tr::Receive{});
  auto server =
      tr::Server::start({.cert_pem = certs().v4.pem, .key_pem = certs().v4.key.pem, .script = script});
  // The streamed text is built only when the expectation fails, so error() is not called on a
  // server that did start.
  EXPECT_TRUE(server.has_value()) << server.error().to_string();
  return std::move(server).value();
}

// What the realm saw once the job ended. Unless the realm closed the
// connection itself, the job's session closes it, and the job leaves that
// to the session's drop: wait for it.
tr::Seen seen_after(const tr::Server& server, const std::vector<tr::Step>& script) {
  // Only the last step is looked at, so a caller may pass just that one; the script must not be
  // empty, as back() needs an element.
  if (std::holds_alternative<tr::Close>(script.back())) return server.seen();
  EXPECT_TRUE(server.wait_until([](const tr::Seen& s) { return !s.closes.empty(); }, Clock::now() + 5s));
  return server.seen();
}

// Done's structs define no comparison, so results are compared through this text, which also makes
// a failed check readable. A missing remember token is written as "none", so a case that expects
// no token fails when one comes back.
std::string show(const Done& done) {
  return std::visit(
      [](const auto& d) -> std::string {
        using T = std::decay_t<decltype(d)>;
        // The type is chosen while compiling, because each branch uses fields that the other
        // structs lack. The last branch takes Failed, so a further alternative without a text
        // would not compile here.
        if constexpr (std::is_same_v<T, done::Found>) {
          std::string out = fmt::format("Found {} renames", d.renames.size());
          for (const auto& [id, name] : d.renames) out += fmt::format(" ({}, {})", id, name);
          return out + fmt::format(", remember {}", d.remember.value_or("none"));
        } else if constexpr (std::is_same_v<T, done::Message>) {
          return fmt::format("Message {}, remember {}", d.text, d.remember.value_or("none"));
        } else if constexpr (std::is_same_v<T, done::SignedOut>) {
          return fmt::format("SignedOut {}", static_cast<int>(d.outcome));
        } else {
          return fmt::format("Failed {}", d.text);
        }
      },
      done);
}

// A case of a job that signs in with the remembered token and asks one
// thing: what the realm plays, and how the job ends.
struct Answered {
  const char* name;
  // Written without the hello, which serve puts in front.
  std::vector<tr::Step> script;
  Done expected;
};

// Runs `work` against each case's realm; the job signs in with the
// remembered token, then sends `request` if the realm took the sign-in.
void expect_each(const std::vector<Answered>& cases, const std::function<Work()>& work,
                 std::string_view request) {
  for (const Answered& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = serve(c.script);
    // Each case gets a server and a Work of its own: a Work is move-only and is given away to
    // start, which is why `work` is a function that makes one. The deadline is counted from here,
    // so a case whose realm stays silent takes about the two seconds of stall_limit and then ends
    // as unreachable.
    const JobHandle job = start(server->address().to_string(), work(), Clock::now() + stall_limit);
    const std::optional<Done> done = outcome(job);
    // A failed ASSERT returns from this function, so the cases after it are not run; it guards the
    // dereference on the next line.
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(show(*done), show(c.expected));
    const tr::Seen seen = seen_after(*server, c.script);
    // The hello and the sign-in request arrive even when the realm goes on to refuse, close or
    // stall, since each script reads the sign-in before anything else.
    ASSERT_GE(seen.frames.size(), 2u);
    EXPECT_EQ(seen.frames[1], remembered_frame());
    // There is a third frame only where the sign-in was accepted; a refused or unanswered one
    // leaves nothing to compare with `request`.
    if (seen.frames.size() > 2) {
      EXPECT_EQ(seen.frames[2], request);
    }
  }
}

// Once the address resolves, a sign out ends in SignedOut whatever goes wrong, where the other two
// jobs would give Failed. Of the refusals here, authentication_required to the sign-in is the one
// that means AlreadyEnded; the others leave the token's state at the realm unknown and give
// NotTold.
TEST(SignOut, TellsWhetherTheRealmEndedTheSavedSignIn) {
  using enum done::Outcome;
  struct Case {
    const char* name;
    std::vector<tr::Step> script;
    done::Outcome outcome;
    bool asked;  // the Logout reached the realm
  };
  // Both halves of the exchange are broken in the same ways, by a refusal, a close and a silence.
  // The outcome is NotTold in either half, so `asked` is what tells them apart: a close before the
  // sign-in's answer leaves two frames, a close after the Logout three.
  const Case cases[] = {
      {"accepted", {tr::Receive{}, authenticated(), tr::Receive{}, ok}, Everywhere, true},
      {"accepted, with a remember token the job ignores",
       {tr::Receive{}, authenticated(new_token), tr::Receive{}, ok},
       Everywhere,
       true},
      // The realm did not end the sign-in: claiming it did would mislead the
      // player about a token that still works there.
      {"refused", {tr::Receive{}, authenticated(), tr::Receive{}, rejected("server_busy")}, NotTold, true},
      {"answered with another variant",
       {tr::Receive{}, authenticated(), tr::Receive{}, characters},
       NotTold,
       true},
      {"answered with a frame that does not parse",
       {tr::Receive{}, authenticated(), tr::Receive{}, tr::Send{"{"}},
       NotTold,
       true},
      {"the token had already ended",
       {tr::Receive{}, rejected("authentication_required")},
       AlreadyEnded,
       false},
      {"new terms are needed", {tr::Receive{}, rejected("terms_required")}, NotTold, false},
      {"banned",
       {tr::Receive{}, tr::Send{R"({"type":"Banned","until":"permanent","reason":"x"})"}},
       NotTold,
       false},
      {"the realm closes before the sign-in's answer", {tr::Receive{}, goes_away}, NotTold, false},
      {"the realm closes before the Logout's answer",
       {tr::Receive{}, authenticated(), tr::Receive{}, goes_away},
       NotTold,
       true},
      {"the realm never answers the sign-in", {tr::Receive{}}, NotTold, false},
      {"the realm never answers the Logout", {tr::Receive{}, authenticated(), tr::Receive{}}, NotTold, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = serve(c.script);
    const JobHandle job =
        start(server->address().to_string(), signing_out(trust(), saved_token), Clock::now() + stall_limit);
    const std::optional<Done> done = outcome(job);
    ASSERT_TRUE(done.has_value());
    const auto* signed_out = std::get_if<done::SignedOut>(&*done);
    // On another alternative the pointer is null, and the text of what came instead is printed.
    ASSERT_NE(signed_out, nullptr) << show(*done);
    EXPECT_EQ(signed_out->outcome, c.outcome);
    const tr::Seen seen = seen_after(*server, c.script);
    ASSERT_GE(seen.frames.size(), 2u);
    EXPECT_EQ(seen.frames[1], remembered_frame());
    // The count is exact in both branches: a Logout sent after a refused sign-in would be a third
    // frame and fail the case.
    if (c.asked) {
      ASSERT_EQ(seen.frames.size(), 3u);
      EXPECT_EQ(seen.frames[2], R"({"type":"Logout"})");
    } else {
      EXPECT_EQ(seen.frames.size(), 2u);
    }
  }
}

// Goes through sign_out itself rather than start, so the address and trust are taken from the
// Realm and the deadline is the starter's own.
TEST(SignOut, TheStarterGoesToTheFoldersRealmAndClosesTheSession) {
  auto server = serve({tr::Receive{}, authenticated(), tr::Receive{}, ok});
  const JobHandle job = sign_out(Realm{server->address().to_string(), trust()}, saved_token);
  const std::optional<Done> done = outcome(job);
  ASSERT_TRUE(done.has_value());
  ASSERT_TRUE(std::holds_alternative<done::SignedOut>(*done)) << show(*done);
  EXPECT_EQ(std::get<done::SignedOut>(*done).outcome, done::Outcome::Everywhere);
  // The last step of the script is enough here: it is not a Close, so seen_after waits for the
  // job's session to close.
  const tr::Seen seen = seen_after(*server, {ok});
  // The hello is compared with itself, so its content is left open, while the number of frames,
  // their order and the text of the other two are fixed.
  EXPECT_EQ(seen.frames,
            (std::vector<std::string>{seen.frames[0], remembered_frame(), R"({"type":"Logout"})"}));
  ASSERT_EQ(seen.closes.size(), 1u);
  // The job must end the connection by a close of its own, with code 0 and this reason, rather
  // than leave the realm to find it gone.
  EXPECT_TRUE(seen.closes[0].application);
  EXPECT_EQ(seen.closes[0].code, 0u);
  EXPECT_EQ(seen.closes[0].reason, "account control complete");
}

TEST(RenameSearch, ReadsEveryShapeOfAnswer) {
  // A new token comes back only inside Found. In the case of the characters instead, the realm
  // sends one as well, but the job ends in Failed, which has no place for it. A refusal such as
  // name_taken is no answer to a search, so it gets the same words as any other unexpected
  // variant.
  const std::vector<Answered> cases = {
      {"two characters, in the server's order, with a new remember token",
       {tr::Receive{}, authenticated(new_token), tr::Receive{}, two_renames},
       done::Found{{{"c-2", "Placeholder2"}, {"c-1", "Placeholder1"}}, new_token}},
      {"none", {tr::Receive{}, authenticated(), tr::Receive{}, no_renames}, done::Found{{}, std::nullopt}},
      {"the characters instead",
       {tr::Receive{}, authenticated(new_token), tr::Receive{}, characters},
       done::Failed{std::string(no_answer)}},
      {"Ok instead",
       {tr::Receive{}, authenticated(), tr::Receive{}, ok},
       done::Failed{std::string(no_answer)}},
      {"a refusal instead",
       {tr::Receive{}, authenticated(), tr::Receive{}, rejected("name_taken")},
       done::Failed{std::string(no_answer)}},
      {"a frame that does not parse",
       {tr::Receive{}, authenticated(), tr::Receive{}, tr::Send{"[1"}},
       done::Failed{std::string(general)}},
      {"the remembered token refused",
       {tr::Receive{}, rejected("authentication_required")},
       done::Failed{std::string(wrong)}},
      {"the realm closes during the search",
       {tr::Receive{}, authenticated(), tr::Receive{}, goes_away},
       done::Failed{std::string(unreachable)}},
      {"the realm never answers the search",
       {tr::Receive{}, authenticated(), tr::Receive{}},
       done::Failed{std::string(unreachable)}},
  };
  expect_each(
      cases, [] { return searching_renames(trust(), saved_token); }, R"({"type":"Renames"})");
}

TEST(ChooseName, ReadsEveryShapeOfAnswer) {
  // Here a refusal is a proper answer and is read for its reason: name_taken has a sentence of its
  // own, while the unknown "odd" falls back to the general one. The Ok frame carries no name, so
  // the "Ada" in the message comes from the name that the job was given.
  const std::vector<Answered> cases = {
      {"accepted, with a new remember token",
       {tr::Receive{}, authenticated(new_token), tr::Receive{}, ok},
       done::Message{"Ada is ready to play.", new_token}},
      {"accepted",
       {tr::Receive{}, authenticated(), tr::Receive{}, ok},
       done::Message{"Ada is ready to play.", std::nullopt}},
      // A refused choice must not keep the token that came with the session.
      {"the name is taken",
       {tr::Receive{}, authenticated(new_token), tr::Receive{}, rejected("name_taken")},
       done::Failed{"That name is taken."}},
      {"a reason the launcher does not know",
       {tr::Receive{}, authenticated(), tr::Receive{}, rejected("odd")},
       done::Failed{std::string(general)}},
      {"the renames instead",
       {tr::Receive{}, authenticated(new_token), tr::Receive{}, two_renames},
       done::Failed{std::string(no_answer)}},
      {"the remembered token refused",
       {tr::Receive{}, rejected("authentication_required")},
       done::Failed{std::string(wrong)}},
      {"the realm closes during the choice",
       {tr::Receive{}, authenticated(), tr::Receive{}, goes_away},
       done::Failed{std::string(unreachable)}},
      {"the realm never answers the sign-in", {tr::Receive{}}, done::Failed{std::string(unreachable)}},
  };
  expect_each(
      cases, [] { return choosing_name(trust(), saved_token, "c-1", "Ada"); },
      R"({"type":"ChooseName","character_id":"c-1","name":"Ada"})");
}

// The sign out ends in the same failure: telling the player that this PC
// signed out all the same is the card's part.
TEST(Jobs, AnAddressThatDoesNotResolveEndsEachJobAtOnce) {
  // The first address has no port and the second has one that is not a number.
  for (const char* address : {"127.0.0.1", "127.0.0.1:port", ""}) {
    SCOPED_TRACE(address);
    const Realm realm{address, trust()};
    const std::optional<Done> searched = outcome(find_renames(realm, saved_token));
    ASSERT_TRUE(searched.has_value());
    EXPECT_EQ(show(*searched), show(done::Failed{std::string(unreachable)}));
    const std::optional<Done> chosen = outcome(choose_name(realm, saved_token, "c-1", "Ada"));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(show(*chosen), show(done::Failed{std::string(unreachable)}));
    // The address is resolved by run before the work is called, so the sign out's own outcomes,
    // NotTold among them, do not come into play and the result is Failed.
    const std::optional<Done> signed_out = outcome(sign_out(realm, saved_token));
    ASSERT_TRUE(signed_out.has_value());
    EXPECT_EQ(show(*signed_out), show(done::Failed{std::string(unreachable)}));
  }
}

TEST(Jobs, AJobWhoseCardIsGoneEndsQuietly) {
  // The block below drops the handle as soon as the starter has returned. The server has to
  // outlive the job, which goes on with its own copies of the address, trust and token; the wait
  // in seen_after sees to that.
  auto server = serve({tr::Receive{}, authenticated(), tr::Receive{}, two_renames});
  { const JobHandle dropped = find_renames(Realm{server->address().to_string(), trust()}, saved_token); }
  // The job still asks, and its session still closes, with no one to tell.
  const tr::Seen seen = seen_after(*server, {two_renames});
  ASSERT_EQ(seen.frames.size(), 3u);
  EXPECT_EQ(seen.closes[0].reason, "account control complete");
}

// The card tells the player that something went wrong when the channel
// closes empty; a job body that throws must come to that, not end the
// program or leave the card waiting.
TEST(Jobs, AJobThatDiesClosesItsChannelEmpty) {
  // The address is well formed, so run gets as far as calling the work, which throws before it
  // would use the address.
  const JobHandle job = start(
      "127.0.0.1:1",
      [](const tovik_transport::SocketAddress&, Deadline) -> tovik::Result<Done> { throw std::bad_alloc(); },
      Clock::now() + stall_limit);
  // outcome also returns nothing when its time runs out, but it then records a failure of its own,
  // so passing here means that the channel was closed.
  EXPECT_EQ(outcome(job), std::nullopt);
}

TEST(Jobs, TheRealmIsTheGatewayWhenTheFolderNamesOne) {
  // The checks turn on server, gateway and trust; the other fields are there to make a complete
  // Folder.
  folder::Folder folder{
      .root = "/nowhere",
      .server = "127.0.0.1:4000",
      .gateway = std::nullopt,
      .portal = "http://127.0.0.1:9",
      .site = "http://127.0.0.1:9",
      .platform = "test",
      .app = "pc-shell-2",
      .trust = "trust bytes",
      .signers = tovik_update::signing::SignerSet::from_update_pub(std::string(32, '\x07')).value(),
  };
  EXPECT_EQ(realm_of(folder).address, "127.0.0.1:4000");
  EXPECT_EQ(realm_of(folder).trust, "trust bytes");
  // The server stays set, so this shows that the gateway wins over it: port 5000 is expected, not
  // 4000. The text is handed on unchanged, brackets included.
  folder.gateway = "[::1]:5000";
  EXPECT_EQ(realm_of(folder).address, "[::1]:5000");
}

}  // namespace
}  // namespace tovik_launcher::signup
