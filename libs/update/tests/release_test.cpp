/*
 * Publishes generated releases and key changes on a local portal, then fetches and verifies them
 * over HTTP, checking the accepted fields and, for many refusals, the exact message. When
 * latest.json has a "statement" member, verification goes from statement and assertion to the pack
 * that the statement pins; without one it goes by pack and signature. Each test starts its own
 * portal, while the two signers are shared by a suite. Within a test, cases build on what earlier
 * ones left on the portal, so a spoiled document is put back before a later case needs it.
 */
#include "update/release.hpp"
#include "base/test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/sha256.hpp"
#include "json/parse.hpp"
#include "testbed/portal/portal.hpp"
#include "testbed/signing/release.hpp"
#include "update/http/http.hpp"
#include "update/http/tests/testbed_client.hpp"
#include "update/signing/tests/kit_signers.hpp"

namespace tovik_update::signing {
namespace {

namespace kit = testing::kit;
using testing::set_of;
using tovik::testbed::Portal;

// An unexpected success comes back as "(success)", so the comparison with the awaited message
// fails readably and error() is read only from a failed result.
std::string message_of(const auto& result) {
  return result ? std::string("(success)") : result.error().message();
}

tovik_json::Value json(std::string_view text) { return tovik_json::parse(text).value(); }

kit::ReleaseOptions build(std::string name) {
  kit::ReleaseOptions o;
  o.build = std::move(name);
  o.version = 17;
  // A file of 70000 bytes, one in a subfolder and an empty one. The first test counts these three
  // entries and checks version 17, so change them together.
  o.files = {{"tovik-viewer.exe", std::string(70000, 'v')}, {"data/world.pak", "world"}, {"readme.txt", ""}};
  return o;
}

class Release : public ::testing::Test {
 protected:
  // Runs for Release and again for KeyChange, which inherits it, so each suite makes its own pair
  // of keys.
  static void SetUpTestSuite() {
    ed_ = new kit::Signer(kit::ed25519_signer("release-key").value());
    pk_ = new kit::Signer(kit::passkey_signer("phone", "corravel.test", "https://corravel.test").value());
  }
  static void TearDownTestSuite() {
    delete ed_;
    delete pk_;
  }
  // A new portal per test starts the request log at zero and keeps one test's documents out of the
  // next.
  void SetUp() override { portal = Portal::start({}).value(); }

  const kit::Signer& ed() const { return *ed_; }
  const kit::Signer& pk() const { return *pk_; }
  const kit::Ed25519Key& ed_key() const { return std::get<kit::Ed25519Key>(ed_->key); }
  // Counts the requests the portal has logged; publishing adds none. Tests compare counts to prove
  // that a refusal came before any fetch.
  std::size_t fetches() const { return portal->requests().size(); }

  std::unique_ptr<Portal> portal;

 private:
  static kit::Signer* ed_;
  static kit::Signer* pk_;
};
kit::Signer* Release::ed_ = nullptr;
kit::Signer* Release::pk_ = nullptr;

TEST_F(Release, WholeReleaseFromThePortalForEitherKindOfSigner) {
  // The second pass publishes to the same portal, so latest.json must by then name the passkey's
  // release, or the signer check below fails.
  for (const kit::Signer* signer : {&ed(), &pk()}) {
    const kit::SignedRelease release = kit::signed_release(*signer, build("b17")).value();
    kit::publish(*portal, release);
    // The launcher's road: fetch latest.json, parse it, verify the pack.
    const tovik_json::Value latest =
        json(http::get(http::testing::testbed_client(portal->address()), "/pc/latest.json").value());
    // Both signers are trusted in both passes, so the reported signer has to come from the release
    // and not from a set of one.
    const SignerSet set = set_of({ed(), pk()});

    const VerifiedRelease r =
        verified_release(http::testing::testbed_client(portal->address()), latest, set).value();
    EXPECT_EQ(r.signer, signer->id);
    EXPECT_EQ(r.pack_bytes, release.pack);
    EXPECT_EQ(r.manifest.build, "b17");
    EXPECT_EQ(r.manifest.version, 17u);
    ASSERT_EQ(r.manifest.files.size(), 3u);
    EXPECT_EQ(r.release.platform, "pc");
    EXPECT_EQ(r.release.files.count("tovik-viewer.exe"), 1u);

    const VerifiedPack p =
        verified_pack(http::testing::testbed_client(portal->address()), latest, set).value();
    EXPECT_EQ(p.pack_bytes, release.pack);
    ASSERT_TRUE(p.release);
    EXPECT_EQ(p.release->build, "b17");
    // Every file the pack lists is there to download.
    for (const auto& entry : p.manifest.files) {
      // Files are stored by hash, not by path. The cap of 1 << 20 (1048576) bytes leaves ample
      // room for the largest file, 70000 bytes.
      EXPECT_TRUE(http::get_limited(http::testing::testbed_client(portal->address()),
                                    "/files/" + entry.sha256, 1 << 20))
          << entry.path;
    }
  }
}

TEST_F(Release, OverHttps) {
  auto secure = Portal::start({.https = true}).value();
  const kit::SignedRelease release = kit::signed_release(pk(), build("b2")).value();
  kit::publish(*secure, release);
  const tovik_json::Value latest = json(release.latest);
  EXPECT_EQ(verified_pack(http::testing::testbed_client(secure->address()), latest, set_of({pk()}))
                .value()
                .manifest.build,
            "b2");
}

TEST_F(Release, StatementPathFailures) {
  const SignerSet set = set_of({ed()});
  const kit::SignedRelease b1 = kit::signed_release(ed(), build("b1")).value();
  kit::publish(*portal, b1);
  const http::Client at = http::testing::testbed_client(portal->address());

  // A null statement still selects the statement path: the pack and signature beside it are not
  // used as a fallback. A path without a leading slash or an empty one counts as not named.
  EXPECT_EQ(message_of(verified_pack(at, json(R"({"statement":null,"pack":"/x","signature":"/y"})"), set)),
            "latest.json names no statement");
  EXPECT_EQ(message_of(verified_pack(at, json(R"({"statement":"x","assertion":"/a"})"), set)),
            "latest.json names no statement");
  EXPECT_EQ(message_of(verified_pack(at, json(R"({"statement":"/s"})"), set)),
            "latest.json names no assertion");
  EXPECT_EQ(message_of(verified_pack(at, json(R"({"statement":"/s","assertion":""})"), set)),
            "latest.json names no assertion");
  EXPECT_EQ(fetches(), 0u);  // nothing is fetched before both paths are known

  // A statement signed by someone the folder does not trust.
  const kit::Signer stranger = kit::ed25519_signer("stranger").value();
  kit::SignedRelease foreign = kit::signed_release(stranger, build("b1")).value();
  // Stored under a path of its own, so b1's documents stay as published for the cases below.
  portal->put("/foreign/assertion.json", foreign.assertion);
  EXPECT_EQ(
      message_of(verified_pack(
          at, json(R"({"statement":")" + b1.statement_path + R"(","assertion":"/foreign/assertion.json"})"),
          set)),
      "stranger is not a signer this launcher trusts");

  // The statement pins the hash of another manifest than the one served.
  kit::ReleaseOptions other = build("b1");
  // One more file changes the pack's hash while its build stays b1, so only the comparison of
  // hashes can refuse it.
  other.files.push_back({"extra.dll", "x"});
  portal->put(b1.pack_path, kit::pack_of(other));
  EXPECT_EQ(message_of(verified_pack(at, json(b1.latest), set)),
            "the pack is not the one the release statement signed");
  // The real pack goes back, because the case with the altered "build" below must succeed with it.
  portal->put(b1.pack_path, b1.pack);

  // A statement for b1 whose pinned manifest says b2.
  kit::SignedRelease mixed = kit::signed_release(ed(), build("b2")).value();
  kit::ReleaseSpec spec;
  spec.build = "b1";
  spec.pack_path = mixed.pack_path;
  // The hash is that of the b2 pack, so the hash check passes and the comparison of builds is
  // reached.
  spec.pack_sha256 = tovik::Sha256::hex_of(mixed.pack);
  const std::string statement = kit::release_statement(spec);
  portal->put("/mixed/s.json", statement);
  portal->put("/mixed/a.json", kit::assertion(ed(), statement).value());
  portal->put(mixed.pack_path, mixed.pack);
  EXPECT_EQ(message_of(
                verified_pack(at, json(R"({"statement":"/mixed/s.json","assertion":"/mixed/a.json"})"), set)),
            "the pack is for build b2, and the release statement for b1");

  // The document's own "build" does not count on this path.
  std::string latest = b1.latest;
  // The 12 characters replaced are "build":"b1" with its quotes: 7 for the name, 1 for the colon,
  // 4 for the value. If the text were not found, replace would throw.
  latest.replace(latest.find(R"("build":"b1")"), 12, R"("build":"zz")");
  EXPECT_EQ(verified_pack(at, json(latest), set).value().manifest.build, "b1");

  // A signed statement that is not valid is refused after its signature.
  const std::string bad = R"({"kind":"release","version":2})";
  portal->put("/bad/s.json", bad);
  // The trusted key signs the bad statement, so the refusal can only be about its content.
  portal->put("/bad/a.json", kit::assertion(ed(), bad).value());
  EXPECT_EQ(
      message_of(verified_pack(at, json(R"({"statement":"/bad/s.json","assertion":"/bad/a.json"})"), set)),
      "the release statement is not valid");

  // A manifest one byte over its cap fails in the fetch.
  portal->put(b1.pack_path, std::string(1048577, ' '));
  EXPECT_EQ(message_of(verified_pack(at, json(b1.latest), set)), b1.pack_path + " is over 1048576 bytes");
}

TEST_F(Release, MissingDocumentsAndPausedPortal) {
  const SignerSet set = set_of({ed()});
  const kit::SignedRelease b1 = kit::signed_release(ed(), build("b1")).value();
  const http::Client at = http::testing::testbed_client(portal->address());
  EXPECT_FALSE(verified_pack(at, json(b1.latest), set));  // nothing published: 404
  // The statement was not published here; the scripted 503 alone answers for its path.
  portal->script(b1.statement_path, tovik::testbed::Answer{.status = 503});
  const auto paused = verified_pack(at, json(b1.latest), set);
  ASSERT_FALSE(paused);
  // The error carries an http::Paused payload, which lets a caller tell a paused portal by type
  // instead of by message text.
  EXPECT_NE(tovik::find_payload<http::Paused>(paused.error()), nullptr);
}

TEST_F(Release, LegacyPath) {
  const kit::Signer second = kit::ed25519_signer("second").value();
  const kit::LegacyRelease legacy =
      kit::legacy_release(std::get<kit::Ed25519Key>(second.key), build("b9")).value();
  kit::publish(*portal, legacy);
  const http::Client at = http::testing::testbed_client(portal->address());
  const tovik_json::Value latest = json(legacy.latest);

  // Two Ed25519 signers where only the second key verifies; passkeys are skipped.
  const VerifiedPack p = verified_pack(at, latest, set_of({ed(), pk(), second})).value();
  EXPECT_EQ(p.manifest.build, "b9");
  EXPECT_EQ(p.pack_bytes, legacy.pack);
  // This path has no release statement, so the optional release stays empty.
  EXPECT_FALSE(p.release);

  EXPECT_EQ(message_of(verified_pack(at, latest, set_of({ed()}))),
            "the pack's signature does not match the app's key");
  // With no keys to try, the answer is the same as when no key matches.
  EXPECT_EQ(message_of(manifest_signed_by(at, latest, {})),
            "the pack's signature does not match the app's key");

  // Earlier cases have already fetched, so the count is compared with its value here and not with
  // zero. A set of passkeys alone is refused before any request.
  const std::size_t before = fetches();
  EXPECT_EQ(message_of(verified_pack(at, latest, set_of({pk()}))),
            "latest.json names no release statement, and this launcher takes only signed releases");
  EXPECT_EQ(fetches(), before);

  const SignerSet set = set_of({second});
  // The pack is looked for before the signature. A member of the wrong type, such as the number 7,
  // counts as missing, and so does everything in an array.
  EXPECT_EQ(message_of(verified_pack(at, json(R"({"signature":"/s"})"), set)), "latest.json names no pack");
  EXPECT_EQ(
      message_of(verified_pack(at, json(R"({"pack":")" + legacy.pack_path + R"(","signature":7})"), set)),
      "latest.json names no signature");
  EXPECT_EQ(message_of(verified_pack(at, json(R"([1,2])"), set)), "latest.json names no pack");

  std::string wrong_build = legacy.latest;
  // Unlike on the statement path, the document's "build" counts here: it must be a string equal to
  // the pack's. The 12 characters of "build":"b9" become the 9 of "build":9, which is why the next
  // replacement spans 9.
  wrong_build.replace(wrong_build.find(R"("build":"b9")"), 12, R"("build":9)");
  EXPECT_EQ(message_of(verified_pack(at, json(wrong_build), set)), "the pack is for build b9");
  wrong_build.replace(wrong_build.find(R"("build":9)"), 9, R"("build":"b8")");
  EXPECT_EQ(message_of(verified_pack(at, json(wrong_build), set)), "the pack is for build b9");

  // A signature of 63 bytes is fetched and then fails to verify; one of 65 is over the cap of 64
  // and fails in the fetch.
  portal->put(legacy.signature_path, legacy.signature.substr(0, 63));
  EXPECT_EQ(message_of(verified_pack(at, latest, set)), "the pack's signature does not match the app's key");
  portal->put(legacy.signature_path, legacy.signature + "x");
  EXPECT_EQ(message_of(verified_pack(at, latest, set)), legacy.signature_path + " is over 64 bytes");
  // The signature is restored before the pack is spoiled, so the added space alone causes the
  // refusal: the signature covers the raw bytes, not the parsed JSON.
  portal->put(legacy.signature_path, legacy.signature);
  portal->put(legacy.pack_path, legacy.pack + " ");
  EXPECT_EQ(message_of(verified_pack(at, latest, set)), "the pack's signature does not match the app's key");
}

class KeyChange : public Release {};

TEST_F(KeyChange, FetchedVerifiedAndApplied) {
  namespace fs = std::filesystem;
  const kit::SignedRelease b1 = kit::signed_release(ed(), build("b1")).value();
  kit::publish(*portal, b1);
  const kit::Signer newcomer =
      kit::passkey_signer("newcomer", "corravel.test", "https://corravel.test").value();
  const kit::SignedKeyChange change =
      kit::key_change(ed(), kit::key_statement_add(std::string(32, 'a'), kit::signer_json(newcomer))).value();
  kit::publish(*portal, change);
  // Replaces the latest.json that publishing b1 left with one that also announces the key change.
  portal->put("/pc/latest.json", kit::announce(b1.latest, change));

  // A launcher folder that trusts only the release key, from its files.
  const tovik::test_support::TempDir temp{"tovik-keychange"};
  const fs::path folder = temp.path();
  // The temporary stream closes at the end of the statement, so the file is complete before
  // SignerSet::read opens it.
  std::ofstream(folder / "signers.json") << kit::signers_file(std::vector<kit::Signer>{ed()});
  const SignerSet set = SignerSet::read(folder).value();

  const tovik_json::Value latest =
      json(http::get(http::testing::testbed_client(portal->address()), "/pc/latest.json").value());
  auto signed_change = verified_key_statement(http::testing::testbed_client(portal->address()), latest, set);
  // Two layers: the outer one says whether a change is announced, the inner one whether it was
  // fetched and verified.
  ASSERT_TRUE(signed_change);
  const SignedKeyStatement s = signed_change->value();
  EXPECT_EQ(s.signer, "release-key");
  EXPECT_EQ(s.statement.nonce, std::string(32, 'a'));
  EXPECT_EQ(s.statement_bytes, change.statement);
  EXPECT_EQ(s.assertion_bytes, change.assertion);

  // Applied and written back, the folder trusts both, and the newcomer can
  // now release a build by itself.
  const SignerSet next = set.with(s.statement.action).value();
  std::ofstream(folder / "signers.json", std::ios::trunc) << next.to_json().value();
  const SignerSet reread = SignerSet::read(folder).value();
  EXPECT_EQ(reread, next);
  // Asserted, not expected, because the next line indexes the second signer.
  ASSERT_EQ(reread.signers().size(), 2u);
  EXPECT_EQ(reread.signers()[1].id, "newcomer");
  const kit::SignedRelease b2 = kit::signed_release(newcomer, build("b2")).value();
  kit::publish(*portal, b2);
  EXPECT_EQ(verified_pack(http::testing::testbed_client(portal->address()), json(b2.latest), reread)
                .value()
                .manifest.build,
            "b2");
  EXPECT_FALSE(verified_pack(http::testing::testbed_client(portal->address()), json(b2.latest), set));
}

TEST_F(KeyChange, AnnouncementsThatAreNotThereOrFail) {
  const SignerSet set = set_of({ed()});
  const http::Client at = http::testing::testbed_client(portal->address());
  // Only the outer layer is tested: an absent or unusable pair of paths means no announcement, not
  // an error, and costs no request.
  EXPECT_FALSE(verified_key_statement(at, json(R"({})"), set));
  EXPECT_FALSE(verified_key_statement(at, json(R"({"key_statement":"/k"})"), set));
  EXPECT_FALSE(verified_key_statement(at, json(R"({"key_statement":"/k","key_assertion":"k"})"), set));
  EXPECT_FALSE(verified_key_statement(at, json(R"({"key_statement":"/k","key_assertion":null})"), set));
  EXPECT_FALSE(verified_key_statement(at, json(R"(["/k","/a"])"), set));
  EXPECT_EQ(fetches(), 0u);

  const kit::Signer stranger = kit::ed25519_signer("stranger").value();
  // The change is properly signed, but by a key outside the set, so it cannot remove the trusted
  // one.
  const kit::SignedKeyChange change =
      kit::key_change(stranger, kit::key_statement_remove(std::string(32, 'b'), "release-key")).value();
  kit::publish(*portal, change);
  const tovik_json::Value latest = json(kit::announce("{}", change));
  // The star opens the outer layer, since the change is announced and the failure lies inside.
  EXPECT_EQ(message_of(*verified_key_statement(at, latest, set)),
            "stranger is not a signer this launcher trusts");

  // The scripted answer takes precedence over the statement published above.
  portal->script(change.statement_path, tovik::testbed::Answer{.status = 503});
  const std::size_t before = fetches();
  const auto paused = verified_key_statement(at, latest, set);
  ASSERT_TRUE(paused);
  ASSERT_FALSE(*paused);
  EXPECT_NE(tovik::find_payload<http::Paused>(paused->error()), nullptr);
  // The statement is fetched first, so the assertion was never asked for.
  ASSERT_EQ(fetches(), before + 1);
  EXPECT_EQ(portal->requests().back().target, change.statement_path);
}

}  // namespace
}  // namespace tovik_update::signing
