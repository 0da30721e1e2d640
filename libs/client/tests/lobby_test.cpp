/*
 * Checks how sign-in errors become the sentence a player reads. Bare reason words go through
 * refusal_words; whole Error chains go through sign_in_failure, which tries the typed payloads
 * (Banned, Refused, OutOfDate, CredentialsRejected) before it searches the chain for a transport
 * kind. The cases expect an error that matches neither to give the general failed text instead of
 * its own message. The last test turns to the builders of those errors and pins their messages,
 * payloads and debug forms.
 */
#include "client/lobby.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "client/sign_in_errors.hpp"

namespace tovik_client::lobby {
namespace {

using tovik::Error;
using tovik::Kind;

// The table of reasons uses failed_text.data() as a C string. That works because the view covers a
// whole literal, so a terminating NUL follows it; a view cut from a longer text would compare
// wrongly there.
constexpr std::string_view failed_text = "Sign-in failed. Try again in a moment.";
constexpr std::string_view unreachable_text = "Can't reach the server. Check your connection and try again.";

TEST(Lobby, RefusalWordsForEveryReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"name_taken", "That name is taken."},
      {"server_busy", "The server is busy. Try again in a moment."},
      {"signup_limit", "Too many accounts were made from this connection. Try again tomorrow."},
      {"signups_busy", "Too many accounts are being made right now. Try again in an hour."},
      {"reset_invalid", "That reset code is wrong or has expired."},
      {"terms_required", "Accept the updated terms of use to play."},
      {"signups_closed", "Sign-up is closed for now. Try again later."},
      {"username_taken", "That account name is taken."},
      {"rename_required", "This character needs a new name first."},
      {"username_invalid", "Use 3 to 32 letters, digits or underscores for the account name."},
      {"password_invalid", "Use a password of at least 12 characters."},
      {"name_not_allowed", "That name isn't allowed. Please choose another."},
      {"account_in_world", "Log out every character first, then try again."},
      {"too_many_attempts", "Too many attempts from this connection. Wait a few minutes and try again."},
      {"sign_in_throttled", "Too many wrong passwords for this account. Wait a few minutes and try again."},
      {"server_restarting", "The server is restarting. Try again in a few minutes."},
      {"confirmation_wrong", "The password or the account name you typed is wrong."},
      // Byte for byte: case, padding and near misses are unknown reasons.
      {"TERMS_REQUIRED", failed_text.data()},
      {"Name_taken", failed_text.data()},
      {"name_taken ", failed_text.data()},
      {"name_take", failed_text.data()},
      {"", failed_text.data()},
      {"authentication_required", failed_text.data()},
  };
  // The quotes in the failure message make an empty reason, or the trailing space of "name_taken
  // ", visible in the output.
  for (const auto& [reason, words] : cases) EXPECT_EQ(refusal_words(reason), words) << '"' << reason << '"';
  EXPECT_EQ(unreachable_server(), unreachable_text);
}

// Adds one message layer above the error, which leaves the typed payload one step down the chain.
// The cases use it to tell a payload found at the top from one found below a context message.
Error under_context(Error e) { return std::move(e).context("sign-in failed"); }

TEST(Lobby, SignInFailureTexts) {
  struct Case {
    const char* what;
    // A function instead of a finished Error, so each row's error is built only when the loop
    // reaches that row.
    std::function<Error()> make;
    std::string_view text;
  } cases[] = {
      {"ban for good",
       [] {
         // The word "permanent" in the first field selects the "banned permanently" wording; the
         // second field is the reason, shown to the player as it stands.
         return account::error(account::Banned{"permanent", "cheating"});
       },
       "This account is banned permanently: cheating"},
      {"ban for good under a context message",
       [] {
         return under_context(account::error(account::Banned{"permanent", "cheating"}));
       },
       "This account is banned permanently: cheating"},
      {"capitalised permanent is a date",
       [] {
         // The match with "permanent" is exact. Any other text is taken as a date and pasted
         // unparsed after "until", so "Permanent" gives "banned until Permanent: spam", and a
         // trailing space in the field survives into the sentence.
         return account::error(account::Banned{"Permanent", "spam"});
       },
       "This account is banned until Permanent: spam"},
      {"permanent with a space",
       [] {
         return account::error(account::Banned{"permanent ", "spam"});
       },
       "This account is banned until permanent : spam"},
      {"ban until a date",
       [] {
         return account::error(account::Banned{"2027-01-01", "spam"});
       },
       "This account is banned until 2027-01-01: spam"},
      {"refused, known reason", [] { return account::error(account::Refused{"terms_required"}); },
       "Accept the updated terms of use to play."},
      {"refused under a context message",
       [] { return under_context(account::error(account::Refused{"server_busy"})); },
       "The server is busy. Try again in a moment."},
      {"refused in capitals", [] { return account::error(account::Refused{"TERMS_REQUIRED"}); }, failed_text},
      {"refused, empty reason", [] { return account::error(account::Refused{""}); }, failed_text},
      {"out of date",
       [] { return realtime::error(realtime::OutOfDate{"account handshake rejected: build_not_allowed"}); },
       "This version of the game is out of date. Update it to play."},
      {"wrong credentials", [] { return under_context(account::error(account::CredentialsRejected{})); },
       "That account name or password is wrong."},
      // The payload test looks one context message deep, no further.
      {"credentials two contexts deep",
       [] { return under_context(under_context(account::error(account::CredentialsRejected{}))); },
       failed_text},
      {"the plain unexpected-answer message", [] { return Error("authentication rejected"); }, failed_text},
      {"invalid session token", [] { return Error("invalid session token"); }, failed_text},
      {"invalid frame size", [] { return Error("invalid frame size"); }, failed_text},
      {"unreadable answer",
       [] { return Error("unknown variant `Nope`, expected one of `Auctions` at line 1 column 14"); },
       failed_text},
      {"connect deadline",
       [] {
         // The outer error is a plain message, so its wording decides nothing. The unreachable
         // text comes from the deadline_elapsed kind of the cause beneath it.
         return Error("world connect deadline exceeded (local 0.0.0.0:40000)")
             .caused_by(Error::of_kind(Kind::deadline_elapsed, "the deadline passed"));
       },
       unreachable_text},
      {"refused certificate",
       [] {
         // The reverse of the case before: here the outermost error carries the transport kind,
         // and the plain message about the certificate is its cause. The player gets the same text
         // for both.
         return Error::of_kind(Kind::quic_connection, "the TLS handshake failed")
             .caused_by(Error("the certificate has expired"));
       },
       unreachable_text},
  };
  // Compares whole sentences, so a changed full stop or space in the wording fails here too; the
  // case's label says which row it was.
  for (const Case& c : cases) EXPECT_EQ(sign_in_failure(c.make()), c.text) << c.what;
}

// Covers six kinds in three chain shapes each, 18 errors in all. Unlike the search for typed
// payloads, which stops one context message down, the search for a kind has no such limit: three
// contexts above the cause still give the unreachable text.
TEST(Lobby, UnreachableCausesAnywhereInTheChain) {
  const Kind kinds[] = {Kind::quic_connection,   Kind::quic_connect,     Kind::stream_write,
                        Kind::stream_read_exact, Kind::deadline_elapsed, Kind::system_io};
  for (const Kind kind : kinds) {
    const Error cause = Error::of_kind(kind, "the cause");
    // Outermost, under one context message, and deep under several.
    for (const Error& e :
         {cause, cause.context("read deadline exceeded"), cause.context("a").context("b").context("c")}) {
      EXPECT_TRUE(is_unreachable(e)) << e.to_string();
      EXPECT_EQ(sign_in_failure(e), unreachable_text) << e.to_string();
    }
  }
  // An error made from an errno value counts as unreachable as well, without a kind being named by
  // hand.
  EXPECT_TRUE(is_unreachable(Error::from_errno(ECONNREFUSED).context("cannot send")));
  // These two must stay reachable: a malformed frame and a refusal are both something the server
  // sent, so telling the player to check the connection would mislead.
  EXPECT_FALSE(is_unreachable(Error("invalid frame size").context("a")));
  EXPECT_FALSE(is_unreachable(account::error(account::Refused{"server_busy"})));
}

TEST(Lobby, TypedRefusalWinsOverAnUnreachableCause) {
  // The typed refusals are tested before the kind search, so a transport
  // error further down the chain never hides a ban.
  Error wrapped = Error::with_payload(account::Banned{"permanent", "x"}, "banned (permanent): x")
                      .caused_by(Error::of_kind(Kind::stream_read_exact, "the stream ended"));
  // The stream_read_exact cause would give the unreachable text on its own, as the test above
  // shows, so this sentence appears only while the payload is looked for first.
  EXPECT_EQ(sign_in_failure(wrapped), "This account is banned permanently: x");
}

TEST(SignInErrors, MessagesPayloadsAndDebugForms) {
  const Error banned = account::error(account::Banned{"permanent", "cheating"});
  EXPECT_EQ(banned.message(), "banned (permanent): cheating");
  // A built error is a single layer: message and payload sit together, with no cause below.
  EXPECT_EQ(banned.cause(), nullptr);
  // ASSERT and not EXPECT, because the next line dereferences the pointer that is checked here.
  ASSERT_NE(tovik::find_payload<account::Banned>(banned), nullptr);
  EXPECT_EQ(tovik::find_payload<account::Banned>(banned)->until, "permanent");

  // An empty reason still leaves the prefix and its trailing space.
  EXPECT_EQ(account::error(account::Refused{""}).message(), "refused: ");
  EXPECT_EQ(account::error(account::CredentialsRejected{}).message(), "authentication rejected");
  EXPECT_EQ(realtime::error(realtime::OutOfDate{"account handshake rejected: build_not_allowed"}).message(),
            "account handshake rejected: build_not_allowed");

  // The debug forms quote and escape their text: each inner quote gains a backslash. The expected
  // values are raw literals, so the backslashes in them are the characters really expected.
  EXPECT_EQ(account::debug(account::Banned{"permanent", "say \"hi\""}),
            R"(Banned { until: "permanent", reason: "say \"hi\"" })");
  // The input is four characters: a, a backslash, b and a newline. The expected text holds six
  // between its quotes, as the backslash is doubled and the newline becomes a backslash and an n.
  EXPECT_EQ(account::debug(account::Refused{"a\\b\n"}), R"(Refused("a\\b\n"))");
  EXPECT_EQ(account::debug(account::CredentialsRejected{}), "CredentialsRejected");
  EXPECT_EQ(realtime::debug(realtime::OutOfDate{"m"}), R"(OutOfDate("m"))");
}

}  // namespace
}  // namespace tovik_client::lobby
