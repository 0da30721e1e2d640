/*
 * Checks how signed release statements and key statements are read: what a good text yields, and
 * which exact message a bad one gives. The kit writes a well-formed statement, a test changes a
 * small part of it as text, and parse() either returns the fields or an error whose message is
 * compared word for word. Cases with two faults at once, or with a fault in both signature and
 * content, fix the order of the checks. Because the edits search for literal JSON, they depend on
 * the kit's spacing, member order and default values.
 */
#include <gtest/gtest.h>

#include "update/signing/base64.hpp"
#include "update/signing/signing.hpp"
#include "update/signing/tests/kit_signers.hpp"

namespace tovik_update::signing {
namespace {

namespace kit = testing::kit;

// Takes the result of either statement type. A parse that succeeds where a failure was expected
// gives "(success)", so it shows up as an ordinary mismatch of messages instead of a read of an
// error that is not there.
std::string message_of(const auto& result) {
  return result ? std::string("(success)") : result.error().message();
}

// 64 digits is the length of a SHA-256 in hex. They are lower case because the reader refuses
// upper case, as the cases ending or starting with "A" show.
const std::string hash_a(64, 'a');
const std::string nonce(32, '0');

// Sets just the build and the pack. The platform "pc", release "main", app "pc-shell-1" and build
// time that the tests expect are the kit's defaults, so changing those defaults breaks the
// literals searched for below.
kit::ReleaseSpec spec() {
  kit::ReleaseSpec s;
  s.build = "b17";
  s.pack_path = "/pc/packs/b17.json";
  s.pack_sha256 = hash_a;
  return s;
}

// Replaces the first match only, so `from` must be specific enough to hit the intended member.
// When it is missing, the expectation names it and replace() then throws std::out_of_range, which
// ends the test rather than letting it go on with an unchanged statement. ASSERT_NE cannot be used
// here, since it needs a function returning void.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(ReleaseStatement, ReadsEveryMember) {
  kit::ReleaseSpec s = spec();
  s.files = {{"tovik-viewer.exe", std::string(64, 'b')}, {"a.dll", std::string(64, 'c')}};
  const ReleaseStatement r = ReleaseStatement::parse(kit::release_statement(s)).value();
  EXPECT_EQ(r.kind, "release");
  EXPECT_EQ(r.version, 1u);
  EXPECT_EQ(r.platform, "pc");
  EXPECT_EQ(r.release, "main");
  EXPECT_EQ(r.build, "b17");
  EXPECT_EQ(r.app, "pc-shell-1");
  EXPECT_EQ(r.built_at, "2026-12-17T00:00:00Z");
  EXPECT_EQ(r.pack, (PackHash{"/pc/packs/b17.json", hash_a}));
  // Stops the test on a wrong count, since the next line dereferences begin(). That line also
  // shows the names come out sorted: "a.dll" is first although the spec above lists it second.
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.files.begin()->first, "a.dll");
}

TEST(ReleaseStatement, OptionalMembersAndForms) {
  const std::string minimal =
      R"({"kind":"release","version":1,"platform":"pc","release":"r","build":"b","app":"a",)"
      R"("pack":{"path":"/p.json","sha256":")" +
      hash_a + R"("}})";
  const ReleaseStatement r = ReleaseStatement::parse(minimal).value();
  EXPECT_EQ(r.built_at, "");
  EXPECT_TRUE(r.files.empty());
  // The array form, in declaration order.
  const std::string array = R"(["release",1,"pc","r","b","a","t",["/p.json",")" + hash_a + R"("],{}])";
  // Position alone tells the members apart in this form, so the build time and the files, left out
  // of the object above, are both given a value here. The build is the fifth element.
  EXPECT_EQ(ReleaseStatement::parse(array).value().build, "b");
  // A name given twice in "files": the later value wins.
  const std::string twice =
      replaced(minimal, R"("pack")",
               R"("files":{"x":")" + std::string(64, '1') + R"(","x":")" + hash_a + R"("},"pack")");
  // Repeats are accepted for names inside "files" only as map keys; a repeated member of the
  // statement itself, such as a second "build", makes the whole statement invalid in the cases
  // further down.
  EXPECT_EQ(ReleaseStatement::parse(twice).value().files.at("x"), hash_a);
  // Unknown members are skipped.
  EXPECT_TRUE(ReleaseStatement::parse(replaced(minimal, R"("app")", R"("notes":[1,{"a":null}],"app")")));
}

TEST(ReleaseStatement, SizeLimit) {
  std::string text = kit::release_statement(spec());
  // Trailing spaces are valid JSON whitespace, so they change the size and nothing else. The
  // statement must start out shorter than the limit, or the unsigned subtraction would wrap. 16384
  // bytes pass and 16385 do not.
  text += std::string(16384 - text.size(), ' ');
  EXPECT_TRUE(ReleaseStatement::parse(text));
  text += ' ';
  EXPECT_EQ(message_of(ReleaseStatement::parse(text)), "the release statement is over 16384 bytes");
}

TEST(ReleaseStatement, ChecksInOrderWithExactMessages) {
  const std::string good = kit::release_statement(spec());
  std::map<std::string, std::string> seventeen;
  // Gives the distinct names f0 to f16, one over the limit of 16. Dropping f0 leaves exactly 16,
  // which must still be accepted after the table has run.
  for (int i = 0; i < 17; ++i) seventeen["f" + std::to_string(i)] = hash_a;
  std::map<std::string, std::string> sixteen = seventeen;
  sixteen.erase("f0");
  // Builds the text through the kit instead of editing it, so that a name holding a quote is
  // written as proper JSON and reaches the name check rather than failing as invalid text.
  auto with_files = [](std::map<std::string, std::string> files) {
    kit::ReleaseSpec s = spec();
    s.files = std::move(files);
    return kit::release_statement(s);
  };
  auto with_path = [](std::string path) {
    kit::ReleaseSpec s = spec();
    s.pack_path = std::move(path);
    return kit::release_statement(s);
  };
  // Most rows carry one fault. Two rows carry a pair to fix the order: kind "key" with version 2
  // reports the kind, and a bad build with a bad app reports the build. "nul" is refused although
  // its letters are ordinary, being a device name on Windows. A quote in a file's name appears
  // escaped in the message.
  const std::pair<std::string, std::string> cases[] = {
      {"{", "the release statement is not valid"},
      {good + "{}", "the release statement is not valid"},
      {replaced(good, R"("version":1)", R"("version":-1)"), "the release statement is not valid"},
      {replaced(good, R"("built_at":"2026-12-17T00:00:00Z")", R"("built_at":null)"),
       "the release statement is not valid"},
      {replaced(good, R"("files":{})", R"("files":null)"), "the release statement is not valid"},
      {replaced(good, R"("files":{})", R"("files":{"a":1})"), "the release statement is not valid"},
      {replaced(good, R"("build":"b17",)", ""), "the release statement is not valid"},
      {replaced(good, R"("build":"b17",)", R"("build":"b17","build":"b17",)"),
       "the release statement is not valid"},
      {replaced(good, R"("kind":"release")", R"("kind":"key")"), "the statement is not a release's"},
      {replaced(good, R"("kind":"release","version":1)", R"("kind":"key","version":2)"),
       "the statement is not a release's"},
      {replaced(good, R"("version":1)", R"("version":2)"), "the release statement is of another version"},
      {replaced(good, R"("platform":"pc")", R"("platform":"p c")"),
       "the release statement's platform is not plain"},
      {replaced(good, R"("release":"main")", R"("release":"")"),
       "the release statement's release is not plain"},
      {replaced(good, R"("build":"b17")", R"("build":"nul")"), "the release statement's build is not plain"},
      {replaced(good, R"("build":"b17")", R"("build":".b")"), "the release statement's build is not plain"},
      {replaced(good, R"("app":"pc-shell-1")", R"("app":"a/b")"), "the release statement's app is not plain"},
      {replaced(replaced(good, R"("app":"pc-shell-1")", R"("app":"a/b")"), R"("build":"b17")",
                R"("build":"a b")"),
       "the release statement's build is not plain"},
      {with_path("packs/b17.json"), "the release statement's pack path is not plain"},
      {with_path("/"), "the release statement's pack path is not plain"},
      {with_path(""), "the release statement's pack path is not plain"},
      {with_path("/packs//x.json"), "the release statement's pack path is not plain"},
      {with_path("/packs/../x.json"), "the release statement's pack path is not plain"},
      {with_path("//x.json"), "the release statement's pack path is not plain"},
      {replaced(good, hash_a, std::string(63, 'a') + "A"),
       "the release statement's pack hash is not a SHA-256"},
      {replaced(good, hash_a, std::string(63, 'a')), "the release statement's pack hash is not a SHA-256"},
      {with_files(seventeen), "the release statement hashes more than 16 files"},
      {with_files({{"a b", hash_a}}), "the release statement's \"a b\" is not a plain name and a SHA-256"},
      {with_files({{"a\"b", hash_a}}),
       "the release statement's \"a\\\"b\" is not a plain name and a SHA-256"},
      {with_files({{"ok", hash_a}, {"x", "A" + hash_a.substr(1)}}),
       "the release statement's \"x\" is not a plain name and a SHA-256"},
  };
  for (const auto& [text, message] : cases)
    EXPECT_EQ(message_of(ReleaseStatement::parse(text)), message) << text;
  EXPECT_TRUE(ReleaseStatement::parse(with_files(sixteen)));
  EXPECT_TRUE(ReleaseStatement::parse(with_path("/packs/x+1.json")));
  // The reader's error, with its position, stands under the message.
  const auto bad = ReleaseStatement::parse("{\n  \"kind\": }");
  ASSERT_NE(bad.error().cause(), nullptr);
  EXPECT_NE(bad.error().cause()->message().find(" at line 2 column"), std::string::npos)
      << bad.error().cause()->message();
}

class KeyStatements : public ::testing::Test {
 protected:
  // One signer serves the whole suite: made before its first test and deleted after its last, so
  // added() is valid only inside a test. It is handed out as const because the tests share it.
  static void SetUpTestSuite() { added_ = new kit::Signer(kit::ed25519_signer("new-key").value()); }
  static void TearDownTestSuite() { delete added_; }
  const kit::Signer& added() const { return *added_; }

 private:
  static kit::Signer* added_;
};
kit::Signer* KeyStatements::added_ = nullptr;

TEST_F(KeyStatements, ReadsEachAction) {
  const KeyStatement add =
      KeyStatement::parse(kit::key_statement_add(nonce, kit::signer_json(added()))).value();
  EXPECT_EQ(add.nonce, nonce);
  EXPECT_EQ(add.action, (KeyAction{KeyAction::Add{testing::trusted(added())}}));
  EXPECT_EQ(KeyStatement::parse(kit::key_statement_remove(nonce, "old")).value().action,
            (KeyAction{KeyAction::Remove{"old"}}));
  EXPECT_EQ(KeyStatement::parse(kit::key_statement_cancel(nonce, std::string(32, 'f'))).value().action,
            (KeyAction{KeyAction::Cancel{std::string(32, 'f')}}));
  // Members that the action does not use are ignored, whatever they hold.
  std::string remove = kit::key_statement_remove(nonce, "old");
  // Position 1 is just after the opening brace, so the inserted text must end with a comma.
  // Neither value would do for its own action: a null signer cannot be added, and "x" is not 32
  // hex digits.
  remove.insert(1, R"("cancels":"x","signer":null,)");
  EXPECT_TRUE(KeyStatement::parse(remove));
}

TEST_F(KeyStatements, ChecksInOrderWithExactMessages) {
  const std::string add = kit::key_statement_add(nonce, kit::signer_json(added()));
  const std::string remove = kit::key_statement_remove(nonce, "old");
  const std::string cancel = kit::key_statement_cancel(nonce, std::string(32, 'f'));
  // The 4097 spaces are no valid statement either, so this row also shows that the size is checked
  // before the text is read. Faults inside the signer are reported in the signer's own words,
  // without the "key statement" prefix.
  const std::pair<std::string, std::string> cases[] = {
      {std::string(4097, ' '), "the key statement is over 4096 bytes"},
      {"[", "the key statement is not valid"},
      {replaced(add, R"("nonce")", R"("nonce":"x","nonce")"), "the key statement is not valid"},
      {replaced(add, R"("kind":"key")", R"("kind":"release")"), "the statement is not a key statement"},
      {replaced(add, R"("version":1)", R"("version":0)"), "the key statement is of another version"},
      {kit::key_statement_add(std::string(31, '0'), kit::signer_json(added())),
       "the key statement's nonce is not 32 hex digits"},
      {kit::key_statement_add(std::string(31, '0') + "A", kit::signer_json(added())),
       "the key statement's nonce is not 32 hex digits"},
      {replaced(add, R"("action":"add")", R"("action":"Add")"),
       "the key statement's action \"Add\" is unknown"},
      {kit::key_statement_add(nonce, "null"), "the key statement adds no signer"},
      {replaced(add, R"(,"signer")", R"(,"id":"x","unused")"), "the key statement adds no signer"},
      {kit::key_statement_add(nonce, R"({"id":"a","kind":"Ed25519","public_key":"AAAA"})"),
       "signer a is of an unknown kind \"Ed25519\""},
      {kit::key_statement_add(nonce, R"({"id":"a","kind":"ed25519","public_key":"AAAA"})"),
       "signer a's public key is not an Ed25519 key"},
      {kit::key_statement_remove(nonce, ".."), "the key statement removes no signer"},
      {replaced(remove, R"("id":"old")", R"("id":null)"), "the key statement removes no signer"},
      {kit::key_statement_cancel(nonce, std::string(31, 'f')), "the key statement cancels no change"},
      {replaced(cancel, R"(,"cancels":"ffffffffffffffffffffffffffffffff")", ""),
       "the key statement cancels no change"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(message_of(KeyStatement::parse(text)), message) << text;
  std::string exactly = add;
  // The inserted member costs 9 bytes besides its spaces: 7 for the name, colon and quotes up to
  // the value, and 2 for the closing quote and comma. The size is asserted next, so that a slip in
  // this sum cannot quietly test a shorter statement.
  exactly.insert(1, R"("pad":")" + std::string(4096 - add.size() - 9, ' ') + "\",");
  ASSERT_EQ(exactly.size(), 4096u);
  EXPECT_TRUE(KeyStatement::parse(exactly));
}

TEST_F(KeyStatements, VerifiedChecksTheAssertionBeforeTheContent) {
  const kit::Signer owner = kit::ed25519_signer("owner").value();
  // Has the same id as the owner but a different key, so the set finds a signer by that name and
  // only the signature can give it away.
  const kit::Signer stranger = kit::ed25519_signer("owner").value();
  const SignerSet set = testing::set_of({owner});
  // The owner signs its own removal from a set that holds no one else, and verified() still
  // returns it: whether such a change may be applied is not decided there.
  const std::string statement = kit::key_statement_remove(nonce, "owner");

  const SignedKeyStatement s =
      SignedKeyStatement::verified(set, statement, kit::assertion(owner, statement).value()).value();
  EXPECT_EQ(s.signer, "owner");
  EXPECT_EQ(s.statement.action, (KeyAction{KeyAction::Remove{"owner"}}));
  EXPECT_EQ(s.statement_bytes, statement);
  // Compares with an assertion made by a second call, which works only while the kit gives the
  // same bytes for the same signer and statement. Ed25519 signatures are deterministic, so a kind
  // of signer that uses fresh randomness would not fit here.
  EXPECT_EQ(s.assertion_bytes, kit::assertion(owner, statement).value());

  const std::string garbage = "not a statement";
  // Signature and content are both bad, and the signature is the one reported. The same garbage
  // signed by the real owner gets past that check and fails as a statement.
  EXPECT_EQ(message_of(SignedKeyStatement::verified(set, garbage, kit::assertion(stranger, garbage).value())),
            "the signature of owner does not match");
  EXPECT_EQ(message_of(SignedKeyStatement::verified(set, garbage, kit::assertion(owner, garbage).value())),
            "the key statement is not valid");
  const std::string release = replaced(statement, R"("kind":"key")", R"("kind":"release")");
  EXPECT_EQ(message_of(SignedKeyStatement::verified(set, release, kit::assertion(owner, release).value())),
            "the statement is not a key statement");
  // Unlike the edited text above, a real release has no nonce or action, so it fails while its
  // members are read, before its kind is compared. Hence the different message.
  const std::string real_release = kit::release_statement(spec());
  EXPECT_EQ(message_of(
                SignedKeyStatement::verified(set, real_release, kit::assertion(owner, real_release).value())),
            "the key statement is not valid");
}

}  // namespace
}  // namespace tovik_update::signing
