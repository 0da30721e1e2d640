/*
 * Pins down how an Error chain is built, printed and searched. context() and caused_by() put a new
 * outermost error over an existing one, and to_string() joins the messages from the outside in.
 * Three lookups are contrasted: find_payload stops near the top, while find_payload_in_chain and
 * find_kind go all the way down. The last test covers TRY and with_context through two small
 * helper functions.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Banned and Paused are two unrelated payload types, so a lookup by the wrong type can be told
// from one that finds nothing at all.
struct Banned {
  std::string reason;
};
struct Paused {};

TEST(Error, RendersTheChainOnOneLine) {
  Error e = Error("inner").context("middle").context("outer");
  EXPECT_EQ(e.to_string(), "outer: middle: inner");
  EXPECT_EQ(Error("alone").to_string(), "alone");
}

TEST(Error, SystemErrorsCarryErrnoAndTheirKind) {
  Error e = Error::from_errno(2);
  EXPECT_EQ(e.to_string(), "No such file or directory (os error 2)");
  EXPECT_EQ(e.kind(), Kind::system_io);
  EXPECT_EQ(e.os_error(), 2);
  // system() puts the caller's words where from_errno() has the system's text; the error number is
  // appended in both.
  EXPECT_EQ(Error::system(13, "cannot start x").message(), "cannot start x (os error 13)");
}

TEST(Error, PayloadTestLooksAtTheOutermostErrorAndOneContextBelow) {
  Error typed = Error::with_payload(Banned{"cheating"}, "banned");
  ASSERT_NE(find_payload<Banned>(typed), nullptr);
  EXPECT_EQ(find_payload<Banned>(typed)->reason, "cheating");
  EXPECT_EQ(find_payload<Paused>(typed), nullptr);

  Error one_context = typed.context("sign-in failed");
  ASSERT_NE(find_payload<Banned>(one_context), nullptr);

  // Two context messages hide it: the test is not a chain search.
  EXPECT_EQ(find_payload<Banned>(one_context.context("outer")), nullptr);

  // An outer error with a payload of its own is not a context message.
  Error other = Error::with_payload(Paused{}, "paused").caused_by(typed);
  EXPECT_EQ(find_payload<Banned>(other), nullptr);
}

TEST(Error, DeepPayloadSearchWalksTheWholeChain) {
  // Const and wrapped more than once below, so context() has to leave the error it is called on
  // unchanged.
  const Error typed = Error::with_payload(Banned{"cheating"}, "banned");
  // Under two contexts and an error with a payload of its own: found.
  const Error deep = Error::with_payload(Paused{}, "paused").caused_by(typed.context("a").context("b"));
  ASSERT_NE(find_payload_in_chain<Banned>(deep), nullptr);
  EXPECT_EQ(find_payload_in_chain<Banned>(deep)->reason, "cheating");
  // The outermost match wins.
  EXPECT_NE(find_payload_in_chain<Paused>(deep), nullptr);
  EXPECT_EQ(find_payload_in_chain<Paused>(typed.context("a")), nullptr);
}

TEST(Error, KindSearchWalksTheWholeChain) {
  Error e = Error::of_kind(Kind::deadline_elapsed, "deadline has elapsed")
                .context("cannot connect")
                .context("sign-in failed")
                .context("outermost");
  const Error* found = find_kind(e, Kind::deadline_elapsed);
  ASSERT_NE(found, nullptr);
  // The pointer leads to the matching link itself, so its message lacks the three contexts around
  // it.
  EXPECT_EQ(found->message(), "deadline has elapsed");
  EXPECT_EQ(find_kind(e, Kind::stream_write), nullptr);
}

Result<int> half(int n) {
  if (n % 2 != 0) return fail("{} is odd", n);
  return n / 2;
}

// Halves twice, with context on the second step only. quarter(3) fails in the first TRY and keeps
// the plain "3 is odd"; quarter(6) gets h = 3, and the second failure becomes "cannot halve 3: 3
// is odd".
Result<int> quarter(int n) {
  int h = TRY(half(n));
  return TRY(with_context(half(h), fmt::format("cannot halve {}", h)));
}

TEST(Error, TryPropagatesAndContextWraps) {
  EXPECT_EQ(quarter(8).value(), 2);
  EXPECT_EQ(quarter(3).error().to_string(), "3 is odd");
  EXPECT_EQ(quarter(6).error().to_string(), "cannot halve 3: 3 is odd");
}

}  // namespace
}  // namespace tovik
