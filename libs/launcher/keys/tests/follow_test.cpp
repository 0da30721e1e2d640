/*
 * Drives keys::follow against real files in a temporary launcher folder and a portal started for
 * each test, then checks the returned Step together with what is left in signers.json and
 * key-change.json. Time is an argument, so a three-day hold is crossed by a second call and not by
 * waiting. A test either lets a first pass fetch and hold an announced change, or plants the
 * record such a pass would have left, and goes on from there. The signers are made once and shared
 * by the suite; folder, portal, context and collected diagnostics belong to one test.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "launcher/install/install.hpp"
#include "launcher/keys/keys.hpp"
#include "platform/files.hpp"
#include "testbed/portal/portal.hpp"
#include "testbed/signing/release.hpp"
#include "update/signing/signing.hpp"
#include "update/signing/tests/kit_signers.hpp"

namespace tovik_launcher::keys {

// Lets a failed EXPECT_EQ show a step by name and nonce. GoogleTest finds it by argument-dependent
// lookup, so it has to stay in the namespace of Step and not move into the unnamed one below.
void PrintTo(const Step& step, std::ostream* out) {
  // std::visit needs a call operator for each alternative, so a new kind of step does not compile
  // here until it is given a name.
  struct Name {
    std::string operator()(const Step::Nothing&) const { return "Nothing"; }
    std::string operator()(const Step::Holding& h) const {
      return fmt::format("Holding({}, {})", h.nonce, h.due);
    }
    std::string operator()(const Step::Applied& a) const { return "Applied(" + a.nonce + ")"; }
    std::string operator()(const Step::Cancelled& c) const { return "Cancelled(" + c.nonce + ")"; }
    std::string operator()(const Step::Dropped& d) const { return "Dropped(" + d.nonce + ")"; }
  };
  *out << std::visit(Name{}, step.value);
}

namespace {

namespace fs = std::filesystem;
using tovik::test_support::put;
namespace kit = tovik::testbed::signing;
using tovik::testbed::Answer;
using tovik::testbed::Portal;
using tovik_update::signing::SignerSet;
using tovik_update::signing::testing::set_of;
using Clock = std::chrono::system_clock;

// A made-up wall clock: 2026-12-17 at midnight.
constexpr std::uint64_t t0 = 1797465600;

// A case name as a piece of a portal path.
std::string slug(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    // The cast matters because std::isalnum is undefined for a negative char. "signed by an
    // unknown key" becomes "signed-by-an-unknown-key"; names that differ only in punctuation would
    // share one path.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
  }
  return out;
}

// Takes whole seconds since 1970. Values near the end of the 64-bit range do not fit the clock's
// finer ticks, so the test of the largest instant builds its time point itself.
Clock::time_point at(std::uint64_t seconds) { return Clock::time_point(std::chrono::seconds(seconds)); }

// The cap of 1 MiB is 64 times max_record_bytes, so a record the launcher itself would refuse as
// too long can still be read and compared here.
std::string read(const fs::path& path) { return tovik::platform::read_capped(path, 1 << 20).value(); }

// A launcher folder trusting alpha and beta, a portal that announces key
// statements, and carol waiting to be added.
class FollowTest : public testing::Test {
 public:  // the cases of a table arrange through it
  // Runs before the first fixture is built, which make_folder relies on: it dereferences alpha_
  // and beta_ while the members are being initialised. beta is the one passkey signer, so both
  // kinds of assertion are exercised; mallory is never written to signers.json.
  static void SetUpTestSuite() {
    alpha_ = new kit::Signer(kit::ed25519_signer("alpha").value());
    beta_ = new kit::Signer(kit::passkey_signer("beta", "corravel.test", "https://corravel.test").value());
    carol_ = new kit::Signer(kit::ed25519_signer("carol").value());
    mallory_ = new kit::Signer(kit::ed25519_signer("mallory").value());
  }
  static void TearDownTestSuite() {
    delete alpha_;
    delete beta_;
    delete carol_;
    delete mallory_;
  }

  // The callback holds its own shared_ptr to the collected lines, so they live as long as any copy
  // of it, and the mutex allows it to be called from another thread.
  void SetUp() override {
    context.portal.deadlines.connect = std::chrono::seconds(2);
    context.diagnostics = [lines = lines](std::string_view line) {
      const std::lock_guard lock(lines->mutex);
      lines->taken.emplace_back(line);
    };
  }

  folder::Folder make_folder() {
    // Has to be on disk before SignerSet::read below. The set stored in the folder is a snapshot
    // of this moment; tests that rewrite signers.json later leave it stale on purpose, to show
    // that a pass goes by the file.
    put(signers_path(), set_of({*alpha_, *beta_}).to_json().value());
    folder::Folder f{.root = dir.path(),
                     .server = "127.0.0.1:9",
                     .gateway = std::nullopt,
                     .portal = portal->address(),
                     .site = portal->address(),
                     .platform = "pc",
                     .app = "pc-shell-1",
                     .trust = "",
                     .signers = SignerSet::read(dir.path()).value()};
    // Derived from the portal text, so it is filled in once that member is set.
    f.portal_address = tovik_update::http::Portal::parse(f.portal);
    return f;
  }

  fs::path signers_path() const { return dir.path() / "signers.json"; }
  fs::path record_file() const { return record_path(dir.path()); }
  SignerSet signers() const { return SignerSet::read(dir.path()).value(); }
  // Goes through parse_record, which turns any fault into the empty record. A test that must tell
  // a damaged or altered file from an empty one compares the bytes from read() instead.
  Record record() const { return parse_record(read(record_file())); }

  std::vector<std::string> diagnostics() const {
    const std::lock_guard lock(lines->mutex);
    return lines->taken;
  }

  static std::string add_carol(std::string_view nonce) {
    return kit::key_statement_add(nonce, kit::signer_json(*carol_));
  }

  // latest.json announcing `statement` signed by `signer`, served under `name`.
  tovik_json::Value announce(const kit::Signer& signer, const std::string& statement,
                             std::string_view name = "k1") {
    // Signs the statement, puts both bodies on the portal under `name`, and returns a latest.json
    // that points at them. Cases sharing one portal pass different names so that none is served
    // the bodies of another.
    const kit::SignedKeyChange change = kit::key_change(signer, statement, name).value();
    kit::publish(*portal, change);
    return tovik_json::parse(kit::announce(R"({"build":"b1"})", change)).value();
  }

  Step pass(const tovik_json::Value& latest, std::uint64_t now) {
    auto step = follow(folder, latest, at(now), context);
    // A failed pass is reported here and then yields a default Step, which is Nothing. A test that
    // expects Nothing therefore still fails on an error; tests that expect an error call follow
    // directly.
    EXPECT_TRUE(step) << step.error().to_string();
    return step ? *step : Step{};
  }

  // A pending change planted on disk as an earlier pass would have left it.
  void plant(const kit::Signer& announcer, const std::string& statement, std::uint64_t first_seen,
             std::vector<std::string> settled = {}) {
    const std::string assertion = kit::assertion(announcer, statement).value();
    // The nonce is taken from the statement itself, so the planted record agrees with its own
    // body; a test that needs a mismatch alters the record afterwards. Nothing checks here that
    // the announcer is trusted or the change applicable.
    Record r{.pending = Pending{.nonce = *tovik_json::parse(statement)->find("nonce")->string(),
                                .announcer = announcer.id,
                                .first_seen = first_seen,
                                .statement = statement,
                                .assertion = assertion},
             .settled = std::move(settled)};
    std::string text;
    serialize(text, r);
    put(record_file(), text);
  }

  static inline kit::Signer* alpha_ = nullptr;
  static inline kit::Signer* beta_ = nullptr;
  static inline kit::Signer* carol_ = nullptr;
  static inline kit::Signer* mallory_ = nullptr;

  struct Lines {
    std::mutex mutex;
    std::vector<std::string> taken;
  };

  // The order of these members is needed: make_folder writes into `dir` and asks `portal` for its
  // address, so both must be initialised before `folder`.
  tovik::test_support::TempDir dir{"keys"};
  std::unique_ptr<Portal> portal = Portal::start({}).value();
  folder::Folder folder = make_folder();
  Context context;
  std::shared_ptr<Lines> lines = std::make_shared<Lines>();
};

// Small numbers for the nonces the tests name; the test that fills the settled list counts from
// 100 to stay clear of them.
const std::string n1 = kit::key_nonce(1);
const std::string n2 = kit::key_nonce(2);
const std::string n3 = kit::key_nonce(3);

// The three inputs are no latest.json at all, one that announces no key change, and an array that
// merely contains the member name as a string. None may lead to a lock, a fetch or a record.
TEST_F(FollowTest, NothingAnnouncedAndNoRecordTakesNoLockAndTouchesNothing) {
  // Another window holds the lock: a pass that took it would fail.
  const auto held = install::exclusive(folder).value();
  for (const tovik_json::Value& latest :
       {tovik_json::Value(nullptr), tovik_json::parse(R"({"build":"b1"})").value(),
        tovik_json::parse(R"(["key_statement"])").value()}) {
    EXPECT_EQ(pass(latest, t0), Step{Step::Nothing{}});
  }
  EXPECT_FALSE(fs::exists(record_file()));
  EXPECT_TRUE(portal->requests().empty());
}

// Follows one change through its whole life. With t0 at 1797465600 the hold ends at 1797724800:
// one second earlier the change is still held, and at exactly that second it is applied.
TEST_F(FollowTest, AdditionIsHeldThreeDaysThenAppliedFromTheStoredStatement) {
  const std::string statement = add_carol(n1);
  const tovik_json::Value latest = announce(*alpha_, statement);
  const std::uint64_t due = t0 + hold_seconds;

  EXPECT_EQ(pass(latest, t0), (Step{Step::Holding{n1, due}}));
  std::string escaped_statement;
  std::string escaped_assertion;
  tovik_json::write_string(escaped_statement, statement);
  // Signing a second time gives the same text because Ed25519 signatures are deterministic. The
  // expected record could not be built this way for a passkey signer, whose signatures may differ
  // from one signing to the next.
  tovik_json::write_string(escaped_assertion, kit::key_change(*alpha_, statement).value().assertion);
  EXPECT_EQ(read(record_file()),
            fmt::format(R"({{"pending":{{"nonce":"{}","announcer":"alpha","first_seen":{},"statement":{},)"
                        R"("assertion":{}}},"settled":[]}})",
                        n1, t0, escaped_statement, escaped_assertion));
  // One request for the statement and one for the assertion.
  EXPECT_EQ(portal->requests().size(), 2u);

  // Seen again one second before the end: still held, from the first sighting.
  // Every write replaces the record by rename: a second name that still
  // names it means the pass did not write it.
  const tovik::test_support::SecondName written(record_file(), dir.path());
  EXPECT_EQ(pass(latest, due - 1), (Step{Step::Holding{n1, due}}));
  EXPECT_TRUE(written.same_file());
  EXPECT_EQ(signers(), set_of({*alpha_, *beta_}));

  // The portal is gone at the due time: the stored statement is enough.
  portal->stop();
  // Without a latest.json and without a portal, the record on disk is the only source left for the
  // change.
  EXPECT_EQ(pass(tovik_json::Value(nullptr), due), Step{Step::Applied{n1}});
  EXPECT_EQ(signers(), set_of({*alpha_, *beta_, *carol_}));
  EXPECT_EQ(record(), (Record{.pending = std::nullopt, .settled = {n1}}));
  EXPECT_TRUE(diagnostics().empty());
}

// Signers are equal in what they may announce: a passkey signer can remove an Ed25519 one. The
// pass after the hold comes five seconds late and still applies the change, so the due time is a
// lower bound and not an appointment.
TEST_F(FollowTest, RemovalByAPasskeySignerIsApplied) {
  const tovik_json::Value latest = announce(*beta_, kit::key_statement_remove(n1, "alpha"));
  EXPECT_EQ(pass(latest, t0), (Step{Step::Holding{n1, t0 + hold_seconds}}));
  EXPECT_EQ(record().pending->announcer, "beta");
  EXPECT_EQ(pass(latest, t0 + hold_seconds + 5), Step{Step::Applied{n1}});
  EXPECT_EQ(signers(), set_of({*beta_}));
  // Offered again after it took effect: its nonce is settled.
  EXPECT_EQ(pass(latest, t0 + 2 * hold_seconds), Step{Step::Nothing{}});
  EXPECT_EQ(signers(), set_of({*beta_}));
}

// A cancel counts only if a change is pending, the cancel names its nonce, and its signer is not
// the one who announced it. Each of the last three cases breaks exactly one of these conditions.
TEST_F(FollowTest, CancelTakesEffectOnlyFromAnotherSignerNamingThePendingChange) {
  struct Case {
    std::string name;
    bool pending;
    const kit::Signer* canceller;
    std::string cancels;
    bool cancelled;
  };
  const std::vector<Case> cases = {
      {"by another signer", true, beta_, n1, true},
      {"by the announcer", true, alpha_, n1, false},
      {"naming another nonce", true, beta_, n3, false},
      {"with nothing pending", false, beta_, n1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the record between cases. signers.json lies outside this folder and is kept, which is
    // fine as no case here changes it.
    fs::remove_all(dir.path() / "game");
    if (c.pending) plant(*alpha_, add_carol(n1), t0);
    // Made only when a record was planted, since there must be a file to give a second name to.
    std::optional<tovik::test_support::SecondName> before;
    if (c.pending) before.emplace(record_file(), dir.path());
    const tovik_json::Value latest =
        announce(*c.canceller, kit::key_statement_cancel(n2, c.cancels), slug(c.name));

    const Step step = pass(latest, t0 + 60);
    if (c.cancelled) {
      EXPECT_EQ(step, Step{Step::Cancelled{n1}});
      // Both nonces are remembered, first that of the cancelled change and then that of the
      // cancel, so neither statement can act again.
      EXPECT_EQ(record(), (Record{.pending = std::nullopt, .settled = {n1, n2}}));
      // Cancelled for good: the addition offered again is ignored.
      EXPECT_EQ(pass(announce(*alpha_, add_carol(n1), slug(c.name) + "-again"), t0 + 120),
                Step{Step::Nothing{}});
    } else if (c.pending) {
      EXPECT_EQ(step, (Step{Step::Holding{n1, t0 + hold_seconds}}));
      EXPECT_TRUE(before->same_file());  // nothing settled, nothing written
    } else {
      EXPECT_EQ(step, Step{Step::Nothing{}});
      EXPECT_FALSE(fs::exists(record_file()));
    }
    EXPECT_EQ(signers(), set_of({*alpha_, *beta_}));
  }
}

// There is a single pending slot. While n1 fills it, n2 is passed over without being recorded or
// settled, so its hold does not run in the meantime.
TEST_F(FollowTest, SecondAdditionWaitsUntilTheFirstIsDone) {
  plant(*alpha_, add_carol(n1), t0);
  const tovik_json::Value second = announce(*beta_, kit::key_statement_remove(n2, "alpha"), "second");

  EXPECT_EQ(pass(second, t0 + 10), (Step{Step::Holding{n1, t0 + hold_seconds}}));
  EXPECT_EQ(record().pending->nonce, n1);

  // The first is applied in the same pass that sees the second again; the
  // second starts its hold at the next pass, as it was never settled.
  EXPECT_EQ(pass(second, t0 + hold_seconds), Step{Step::Applied{n1}});
  // The hold of n2 counts from this pass and not from its first sighting at t0 + 10: t0 +
  // hold_seconds + 1 plus another hold_seconds is t0 + 2 * hold_seconds + 1.
  EXPECT_EQ(pass(second, t0 + hold_seconds + 1), (Step{Step::Holding{n2, t0 + 2 * hold_seconds + 1}}));
  EXPECT_EQ(pass(tovik_json::Value(nullptr), t0 + 2 * hold_seconds + 1), Step{Step::Applied{n2}});
  EXPECT_EQ(signers(), set_of({*beta_, *carol_}));
  EXPECT_EQ(record().settled, (std::vector<std::string>{n1, n2}));
}

// beta is still a signer and did not announce n2, so its cancel would take effect with a fresh
// nonce. The settled n1 is all that stops it.
TEST_F(FollowTest, SettledNonceIsNeverReplayed) {
  struct Case {
    std::string name;
    std::string statement;
  };
  const std::vector<Case> cases = {
      {"add", add_carol(n1)},
      {"remove", kit::key_statement_remove(n1, "alpha")},
      {"cancel", kit::key_statement_cancel(n1, n2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.path() / "game");
    // n2 pending (by alpha), n1 settled: even a cancel of n2 by beta does
    // nothing when it reuses the settled nonce.
    plant(*alpha_, kit::key_statement_remove(n2, "beta"), t0, {n1});
    const tovik::test_support::SecondName before(record_file(), dir.path());
    EXPECT_EQ(pass(announce(*beta_, c.statement, slug(c.name)), t0 + 1),
              (Step{Step::Holding{n2, t0 + hold_seconds}}));
    EXPECT_TRUE(before.same_file());
  }
  // With nothing pending, the settled addition is not held again.
  fs::remove_all(dir.path() / "game");
  put(record_file(), fmt::format(R"({{"pending":null,"settled":["{}"]}})", n1));
  EXPECT_EQ(pass(announce(*alpha_, add_carol(n1), "again"), t0), Step{Step::Nothing{}});
  EXPECT_FALSE(record().pending);
}

// The end of the hold checks the stored change against the signers of that
// moment, not those of the day it was seen.
TEST_F(FollowTest, ChangeThatNoLongerVerifiesOrAppliesIsDropped) {
  // The callback alters the planted state as if something had happened during the hold;
  // signers_after is what must be in signers.json both before and after the pass.
  struct Case {
    std::string name;
    std::function<void(FollowTest&)> arrange;
    std::vector<kit::Signer> signers_after;
  };
  const std::vector<Case> cases = {
      {"statement altered on disk",
       [](FollowTest& t) {
         Record r = t.record();
         // Puts a space before the closing brace. The JSON means the same, but the assertion
         // covers the raw bytes, so the statement no longer verifies.
         r.pending->statement.insert(r.pending->statement.size() - 1, " ");
         std::string text;
         serialize(text, r);
         put(t.record_file(), text);
       },
       {*alpha_, *beta_}},
      {"announcer removed during the hold",
       [](FollowTest& t) { put(t.signers_path(), set_of({*beta_}).to_json().value()); },
       {*beta_}},
      {"signer added already (signers.json written, record not)",
       [](FollowTest& t) {
         put(t.signers_path(), set_of({*alpha_, *beta_, *carol_}).to_json().value());
       },
       {*alpha_, *beta_, *carol_}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.path() / "game");
    // Written again for each case because the earlier callbacks change signers.json.
    put(signers_path(), set_of({*alpha_, *beta_}).to_json().value());
    plant(*alpha_, add_carol(n1), t0);
    c.arrange(*this);
    const std::string signers_before = read(signers_path());

    // Dropping settles the nonce just as applying does, so the change is not held again if it is
    // still announced. signers.json keeps its exact bytes.
    EXPECT_EQ(pass(tovik_json::Value(nullptr), t0 + hold_seconds), Step{Step::Dropped{n1}});
    EXPECT_EQ(read(signers_path()), signers_before);
    EXPECT_EQ(signers(), set_of(c.signers_after));
    EXPECT_EQ(record(), (Record{.pending = std::nullopt, .settled = {n1}}));
  }
}

// Verifying the signature alone would let this through, as alpha did sign the swapped statement.
// The nonce inside it, n2, must also match the n1 of the record; the step and the settled list
// name the recorded one.
TEST_F(FollowTest, StatementAssertedByAnotherChangeIsDropped) {
  // A record whose statement was swapped for another signed statement: it
  // still verifies, but it is not the change that was held.
  plant(*alpha_, add_carol(n1), t0);
  Record r = record();
  r.pending->statement = add_carol(n2);
  r.pending->assertion = kit::assertion(*alpha_, r.pending->statement).value();
  std::string text;
  serialize(text, r);
  put(record_file(), text);
  EXPECT_EQ(pass(tovik_json::Value(nullptr), t0 + hold_seconds), Step{Step::Dropped{n1}});
  EXPECT_EQ(signers(), set_of({*alpha_, *beta_}));
}

TEST_F(FollowTest, BadAnnouncementsChangeNothing) {
  const kit::ReleaseSpec release{.platform = "mac",
                                 .build = "b9",
                                 .pack_path = "/mac/packs/b9.json",
                                 .pack_sha256 = std::string(64, 'a'),
                                 .files = {}};
  std::string huge = add_carol(n3);
  // Spaces after the opening brace keep the statement valid JSON and it is signed in this form, so
  // its size is the only reason to refuse it.
  huge.insert(1, std::string(tovik_update::signing::key_statement_limit, ' '));
  struct Case {
    std::string name;
    const kit::Signer* signer;
    std::string statement;
    std::optional<Answer> statement_answer;  // in place of the signed statement
  };
  const std::vector<Case> cases = {
      {"signed by an unknown key", mallory_, add_carol(n3), std::nullopt},
      {"signed by a removed signer", carol_, kit::key_statement_remove(n3, "beta"), std::nullopt},
      {"a release statement for another platform", alpha_, kit::release_statement(release), std::nullopt},
      {"a cancel by an unknown key", mallory_, kit::key_statement_cancel(n3, n1), std::nullopt},
      {"adding a signer already there", alpha_, kit::key_statement_add(n3, kit::signer_json(*beta_)),
       std::nullopt},
      {"removing a signer not there", alpha_, kit::key_statement_remove(n3, "carol"), std::nullopt},
      {"cut", alpha_, add_carol(n3), Answer{.body = add_carol(n3), .cut_at = 20}},
      {"huge", alpha_, huge, std::nullopt},
      {"missing", alpha_, add_carol(n3), Answer{.status = 404}},
  };
  // The second round runs each case beside a pending change, which must stay held with its due
  // time and its record untouched. There the unknown key's cancel names the change that is really
  // pending. The nonce n3 is never settled, so no case is refused merely for a used nonce.
  for (const bool with_pending : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (with_pending ? " (change pending)" : ""));
      fs::remove_all(dir.path() / "game");
      if (with_pending) plant(*beta_, kit::key_statement_remove(n1, "alpha"), t0, {n2});
      const std::string record_before = with_pending ? read(record_file()) : "";
      const std::string name = slug(c.name) + (with_pending ? "-p" : "");
      const tovik_json::Value latest = announce(*c.signer, c.statement, name);
      if (c.statement_answer)
        portal->script(fmt::format("/keys/{}/statement.json", name), *c.statement_answer);

      const Step step = pass(latest, t0 + 10);
      const Step expected = with_pending ? Step{Step::Holding{n1, t0 + hold_seconds}} : Step{Step::Nothing{}};
      EXPECT_EQ(step, expected);
      EXPECT_EQ(signers(), set_of({*alpha_, *beta_}));
      if (with_pending) {
        EXPECT_EQ(read(record_file()), record_before);
      } else {
        EXPECT_FALSE(fs::exists(record_file()));
      }
    }
  }
}

// Refusing the change is better than writing a record that would be read back as empty, which
// would forget the settled nonces and let those statements act again.
TEST_F(FollowTest, ChangeWhoseRecordWouldPassTheCapIsNotHeld) {
  // White space inside the JSON bodies doubles when written escaped, so two
  // bodies each within their own fetch limit, next to a full settled list,
  // make a record the reader would refuse, losing the settled list with it.
  Record full;
  for (std::uint64_t n = 100; n < 100 + max_settled; ++n) full.settled.push_back(kit::key_nonce(n));
  std::string settled_record;
  serialize(settled_record, full);
  put(record_file(), settled_record);
  std::string statement = add_carol(n1);
  // The statement is padded to exactly its limit before signing, because the signature covers its
  // bytes. The assertion is padded after signing, with white space between its JSON tokens that
  // does not alter the signature it carries.
  statement.insert(1, std::string(tovik_update::signing::key_statement_limit - statement.size(), '\n'));
  kit::SignedKeyChange change = kit::key_change(*alpha_, statement, "padded").value();
  change.assertion.insert(
      1, std::string(tovik_update::signing::assertion_limit - change.assertion.size(), '\n'));
  kit::publish(*portal, change);
  const tovik_json::Value latest = tovik_json::parse(kit::announce("{}", change)).value();

  // Too large a record is no error of the pass: it reports Nothing, leaves the old record alone
  // and writes one diagnostic line.
  EXPECT_EQ(pass(latest, t0), Step{Step::Nothing{}});
  EXPECT_EQ(read(record_file()), settled_record);
  EXPECT_EQ(diagnostics(),
            std::vector<std::string>{fmt::format(
                "key change {} is not held: its record would be over {} bytes", n1, max_record_bytes)});

  // The same padding in one body only still fits, and is held.
  change.assertion = kit::key_change(*alpha_, statement, "padded").value().assertion;
  kit::publish(*portal, change);
  // `latest` still points at the same name, where the shorter assertion is now served. The refusal
  // did not settle n1, so the same statement can be held now.
  EXPECT_EQ(pass(latest, t0), (Step{Step::Holding{n1, t0 + hold_seconds}}));
  EXPECT_GT(read(record_file()).size(), 2 * tovik_update::signing::key_statement_limit);
  EXPECT_LE(read(record_file()).size(), max_record_bytes);
  EXPECT_EQ(record().pending->statement, statement);
  EXPECT_EQ(record().settled, full.settled);
}

// The three files are JSON cut short, an object that gives one key twice, and white space one byte
// over the cap. Each reads as the empty record, and with nothing announced the pass leaves the
// file as it is.
TEST_F(FollowTest, DamagedRecordCountsAsEmptyAndIsNotRewrittenForNothing) {
  for (const std::string& damaged :
       {std::string("{\"pending\":"), fmt::format(R"({{"settled":[],"settled":["{}"]}})", n1),
        std::string(max_record_bytes + 1, ' ')}) {
    put(record_file(), damaged);
    const tovik::test_support::SecondName before(record_file(), dir.path());
    EXPECT_EQ(pass(tovik_json::Value(nullptr), t0), Step{Step::Nothing{}});
    EXPECT_TRUE(before.same_file());
  }
  // A damaged record lost its settled nonce: the change can be held anew.
  EXPECT_EQ(pass(announce(*alpha_, add_carol(n1)), t0), (Step{Step::Holding{n1, t0 + hold_seconds}}));
}

TEST_F(FollowTest, DueTimeSaturatesAtTheEndOfTime) {
  constexpr std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
  // Adding the hold to this value without a check would wrap round to 259189, a moment in January
  // 1970, and the change would be applied at once. Saturating keeps it held.
  plant(*alpha_, add_carol(n1), last - 10);
  // The largest instant the clock can hold is still before the saturated end.
  const auto far = Clock::time_point::max();
  auto step = follow(folder, tovik_json::Value(nullptr), far, context);
  ASSERT_TRUE(step) << step.error().to_string();
  EXPECT_EQ(*step, (Step{Step::Holding{n1, last}}));
}

// Minus 1000 seconds turned straight into an unsigned number would be a date far in the future.
// Counted as zero, the change is first seen at 0 and due at 259200.
TEST_F(FollowTest, ClockBefore1970CountsAsZero) {
  const tovik_json::Value latest = announce(*alpha_, add_carol(n1));
  auto step = follow(folder, latest, Clock::time_point(std::chrono::seconds(-1000)), context);
  ASSERT_TRUE(step) << step.error().to_string();
  EXPECT_EQ(*step, (Step{Step::Holding{n1, hold_seconds}}));
  EXPECT_EQ(record().pending->first_seen, 0u);
}

// Both a due change and a valid cancel are waiting, so the pass has work to do and needs the lock.
// No request reaches the portal, which shows that the lock is taken before anything is fetched.
TEST_F(FollowTest, LockHeldElsewhereFailsAtOnceAndTouchesNothing) {
  plant(*alpha_, add_carol(n1), t0);
  const std::string before = read(record_file());
  const auto held = install::exclusive(folder).value();
  auto step =
      follow(folder, announce(*beta_, kit::key_statement_cancel(n2, n1)), at(t0 + hold_seconds), context);
  ASSERT_FALSE(step);
  EXPECT_EQ(step.error().to_string(), install::lock_held_message);
  EXPECT_EQ(read(record_file()), before);
  EXPECT_EQ(signers(), set_of({*alpha_, *beta_}));
  EXPECT_TRUE(portal->requests().empty());
}

// The file is valid JSON but no signer set. The pass fails although the folder still carries a
// good set read earlier, and the due change stays pending for a later pass instead of being
// dropped.
TEST_F(FollowTest, UnreadableSignersFailThePass) {
  plant(*alpha_, add_carol(n1), t0);
  const std::string before = read(record_file());
  put(signers_path(), "{}");
  auto step = follow(folder, tovik_json::Value(nullptr), at(t0 + hold_seconds), context);
  ASSERT_FALSE(step);
  EXPECT_EQ(read(record_file()), before);
}

// signers.json is written before the record. When that first write fails, the record must still
// hold the change, or it would be lost without having been applied.
TEST_F(FollowTest, SignersWriteFailureKeepsTheChangePending) {
  plant(*alpha_, add_carol(n1), t0);
  const std::string before = read(record_file());
  // The temporary beside signers.json cannot be made.
  fs::create_directories(dir.path() / "signers.partial");
  auto step = follow(folder, tovik_json::Value(nullptr), at(t0 + hold_seconds), context);
  ASSERT_FALSE(step);
  EXPECT_TRUE(step.error().to_string().starts_with("cannot write the folder's signers.json: "))
      << step.error().to_string();
  EXPECT_EQ(read(record_file()), before);
  EXPECT_EQ(signers(), set_of({*alpha_, *beta_}));

  fs::remove(dir.path() / "signers.partial");
  EXPECT_EQ(pass(tovik_json::Value(nullptr), t0 + hold_seconds + 60), Step{Step::Applied{n1}});
  EXPECT_EQ(signers(), set_of({*alpha_, *beta_, *carol_}));
}

// The other half of the same order: signers.json is already replaced when the record cannot be
// written. The error is returned and the record still shows the change as pending.
TEST_F(FollowTest, RecordWriteFailureIsReturnedAfterSignersWereWritten) {
  plant(*alpha_, add_carol(n1), t0);
  fs::create_directories(dir.path() / "game" / "key-change.partial");
  auto step = follow(folder, tovik_json::Value(nullptr), at(t0 + hold_seconds), context);
  ASSERT_FALSE(step);
  EXPECT_EQ(signers(), set_of({*alpha_, *beta_, *carol_}));
  // The next pass finds carol there already and gives the change up.
  fs::remove(dir.path() / "game" / "key-change.partial");
  // The addition cannot apply twice, so the retry ends as Dropped although carol was added. Its
  // nonce is settled at this point, which brings the record back in step with signers.json.
  EXPECT_EQ(pass(tovik_json::Value(nullptr), t0 + hold_seconds + 1), Step{Step::Dropped{n1}});
  EXPECT_EQ(record().settled, std::vector<std::string>{n1});
}

}  // namespace
}  // namespace tovik_launcher::keys
