/*
 * Checks how a set of signers is read, changed and written, and pins the wording of its errors.
 * The tests go from single keys and names to one signer as JSON, then to whole sets through make,
 * with, to_json and parse, and end with the folder that holds signers.json or update.pub. Some bad
 * inputs carry two faults at once, so the message also fixes which check runs first. The Folder
 * tests work on a temporary folder; the others stay in memory.
 */
#include "update/signing/signers.hpp"
#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "platform/system_error.hpp"
#include "testbed/signing/signing.hpp"
#include "update/signing/base64.hpp"

namespace tovik_update::signing {
namespace {

namespace fs = std::filesystem;
namespace kit = tovik::testbed::signing;

class Folder : public ::testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-signers"};

  void SetUp() override { dir = temp.path(); }
  // Tests put one name several times, and count on the new bytes replacing the old ones whole.
  void put(const std::string& name, std::string_view bytes) { tovik::test_support::put(dir / name, bytes); }
  fs::path dir;
};

// Equal bytes do as an Ed25519 key, since no test here makes or verifies a signature. Another fill
// gives the same id an unequal key.
std::string key32(char fill = 'k') { return std::string(32, fill); }

Signer ed(std::string id, char fill = 'k') { return Signer{std::move(id), Ed25519{key32(fill)}}; }

// The key comes from the kit because reading a passkey back checks its encoding, which a run of
// one letter fails.
Signer passkey(std::string id) {
  const kit::PasskeyKey k = kit::passkey_key("rp.test", "https://rp.test:8443").value();
  return Signer{std::move(id), PasskeyP256{k.spki(), k.rp_id, k.origin}};
}

std::string message_of(const tovik::Result<SignerSet>& r) { return r ? "(a set)" : r.error().message(); }

TEST(SpkiPoint, TakesOnlyAnUncompressedP256Key) {
  // An uncompressed P-256 key is 91 bytes in this form: 26 of DER header, then a 65-byte point
  // that starts with 0x04. spki_point returns the tail from byte 26.
  const std::string spki = kit::passkey_key("a", "b").value().spki();
  ASSERT_TRUE(spki_point(spki));
  EXPECT_EQ(*spki_point(spki), spki.substr(26));
  std::string compressed = spki;
  // 0x02 marks a compressed point. The length stays 91, so the refusal has to come from this byte.
  compressed[26] = '\x02';
  EXPECT_FALSE(spki_point(compressed));
  std::string other_curve = spki;
  // Byte 24 lies in the header, so one differing header byte is enough for a refusal though the
  // point is whole.
  other_curve[24] = '\x08';
  EXPECT_FALSE(spki_point(other_curve));
  EXPECT_FALSE(spki_point(spki.substr(0, 90)));
  EXPECT_FALSE(spki_point(spki + '\0'));
  EXPECT_FALSE(spki_point(""));
}

TEST(PlainText, RefusesWhiteSpaceControlsAndLength) {
  EXPECT_TRUE(plain_text("https://rp.test:8443"));
  EXPECT_TRUE(plain_text("r\xc3\xa9seau.test"));
  EXPECT_TRUE(plain_text(std::string(256, 'a')));
  EXPECT_FALSE(plain_text(std::string(257, 'a')));
  EXPECT_FALSE(plain_text(""));
  // Besides ASCII blanks and controls: the no-break space (c2 a0), the em space (e2 80 83), the C1
  // control c2 85, and ff, which UTF-8 does not allow. The literals are split before b because a
  // hex escape would take b in as one more digit.
  for (const char* bad : {"a b", "a\tb",
                          "a\xc2\xa0"
                          "b",
                          "a\xe2\x80\x83"
                          "b",
                          "a\x7f", "a\xc2\x85", "a\x01", "\xff"}) {
    EXPECT_FALSE(plain_text(bad)) << bad;
  }
}

TEST(SignerFromJson, ChecksInOrderWithExactMessages) {
  // 32 bytes encode to 44 characters, the last one padding, so the case that cuts the text to 43
  // leaves base64 without its padding.
  const std::string good_ed = base64::encode(key32());
  const std::string spki = kit::passkey_key("a", "b").value().spki();
  const std::string good_pk = base64::encode(spki);
  std::string compressed = spki;
  compressed[26] = '\x03';
  const std::string p384_like = base64::encode(spki.substr(0, 90) + "xx");
  // The message for a bad id leaves the id out, while the later ones quote it. An unknown kind is
  // quoted with escapes, so a quote inside it cannot be taken for the end.
  struct Case {
    SignerJson json;
    const char* message;
  } cases[] = {
      {{"a b", "ed25519", good_ed, {}, {}}, "a signer's id is not a plain name"},
      {{"nul", "ed25519", good_ed, {}, {}}, "a signer's id is not a plain name"},
      // The key is decoded before the kind is looked at.
      {{"a", "rsa", "not base64!", {}, {}}, "signer a's public key is not base64"},
      {{"a", "ed25519", good_ed.substr(0, 43), {}, {}}, "signer a's public key is not base64"},
      {{"a", "ed25519", base64::encode(key32() + "x"), {}, {}},
       "signer a's public key is not an Ed25519 key"},
      {{"a", "ed25519", base64::encode(key32().substr(1)), {}, {}},
       "signer a's public key is not an Ed25519 key"},
      {{"a", "Ed25519", good_ed, {}, {}}, "signer a is of an unknown kind \"Ed25519\""},
      {{"a", "a\"b", good_ed, {}, {}}, "signer a is of an unknown kind \"a\\\"b\""},
      {{"p", "passkey-p256", good_ed, "rp", "o"}, "signer p's public key is not a P-256 key"},
      {{"p", "passkey-p256", base64::encode(compressed), "rp", "o"},
       "signer p's public key is not a P-256 key"},
      {{"p", "passkey-p256", p384_like, "rp", "o"}, "signer p's public key is not a P-256 key"},
      {{"p", "passkey-p256", good_pk, {}, "o"}, "passkey p names no relying party or origin"},
      {{"p", "passkey-p256", good_pk, "rp", {}}, "passkey p names no relying party or origin"},
      {{"p", "passkey-p256", good_pk, "", "o"}, "passkey p names no relying party or origin"},
      {{"p", "passkey-p256", good_pk, "rp", "https://x y"}, "passkey p names no relying party or origin"},
      {{"p", "passkey-p256", good_pk, "rp", "https://x\ty"}, "passkey p names no relying party or origin"},
      {{"p", "passkey-p256", good_pk, "rp", "https://x\xc2\xa0y"},
       "passkey p names no relying party or origin"},
      {{"p", "passkey-p256", good_pk, std::string(257, 'r'), "o"},
       "passkey p names no relying party or origin"},
  };
  for (const Case& c : cases) {
    const auto r = Signer::from_json(c.json);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message(), c.message);
  }
  // The decoder's own error stands under the message.
  const auto bad = Signer::from_json({"a", "ed25519", "!!!!", {}, {}});
  ASSERT_NE(bad.error().cause(), nullptr);
}

TEST(SignerFromJson, AcceptsBothKindsAndDropsStrayPasskeyMembers) {
  // An Ed25519 signer is given rp and o as well. They are dropped, so it equals one made without
  // them and writes neither back.
  const auto e = Signer::from_json({"a-b_c.d", "ed25519", base64::encode(key32()), "rp", "o"}).value();
  EXPECT_EQ(e, ed("a-b_c.d"));
  const SignerJson back = e.to_json();
  EXPECT_EQ(back.kind, "ed25519");
  EXPECT_FALSE(back.rp_id);
  EXPECT_FALSE(back.origin);

  const Signer p = passkey("p");
  const auto read = Signer::from_json(p.to_json()).value();
  EXPECT_EQ(read, p);
}

TEST(SignerSetMake, KeepsOneToEightDistinctIds) {
  EXPECT_EQ(message_of(SignerSet::make({})), "a signer set holds no signer");
  std::vector<Signer> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(ed("s" + std::to_string(i)));
  EXPECT_EQ(message_of(SignerSet::make(nine)), "a signer set holds more than 8 signers");
  nine.pop_back();
  EXPECT_EQ(SignerSet::make(nine).value().signers().size(), 8u);
  EXPECT_EQ(message_of(SignerSet::make({ed("a"), ed("b"), ed("a")})), "signer a twice");
  EXPECT_EQ(SignerSet::make({ed("a"), ed("A")}).value().signers().size(), 2u);
}

TEST(SignerSetWith, AddsRemovesAndRefuses) {
  const SignerSet one = SignerSet::make({ed("a")}).value();
  const SignerSet two = one.with({KeyAction::Add{passkey("b")}}).value();
  ASSERT_EQ(two.signers().size(), 2u);
  EXPECT_EQ(two.signers()[1].id, "b");
  EXPECT_EQ(one.signers().size(), 1u);  // the original is unchanged
  // The id alone decides. The key differs, yet a is refused, so Add cannot replace a signer's key
  // in place.
  EXPECT_EQ(one.with({KeyAction::Add{ed("a", 'z')}}).error().message(), "signer a is in the set already");
  EXPECT_EQ(one.with({KeyAction::Remove{"b"}}).error().message(), "signer b is not in the set");
  EXPECT_EQ(one.with({KeyAction::Remove{"a"}}).error().message(), "the last signer cannot be removed");
  // Cancel is a KeyAction too, and with answers it with an error rather than an unchanged set.
  EXPECT_EQ(one.with({KeyAction::Cancel{std::string(32, 'a')}}).error().message(),
            "a cancel changes no signer set");

  const SignerSet four = SignerSet::make({ed("a"), ed("b"), ed("c"), ed("d")}).value();
  // Removal keeps the order of the rest: a, b, c, d less b is a, c, d.
  const SignerSet three = four.with({KeyAction::Remove{"b"}}).value();
  ASSERT_EQ(three.signers().size(), 3u);
  EXPECT_EQ(three.signers()[0].id, "a");
  EXPECT_EQ(three.signers()[1].id, "c");
  EXPECT_EQ(three.signers()[2].id, "d");

  std::vector<Signer> eight;
  for (int i = 0; i < 8; ++i) eight.push_back(ed("s" + std::to_string(i)));
  EXPECT_EQ(SignerSet::make(eight).value().with({KeyAction::Add{ed("x")}}).error().message(),
            "a signer set holds more than 8 signers");
}

// Found by fuzzing: a change could make a signers.json over its own read
// limit, which the next start refuses, leaving the folder without signers.
TEST(SignerSetWith, RefusesASetThatSignersJsonCouldNotHold) {
  const kit::PasskeyKey k = kit::passkey_key("rp.test", "https://rp.test").value();
  // Eight passkeys with two names of 256 characters each keep to the limits on count and name, yet
  // write more than the file may hold. Hence the check on the written size.
  const auto long_passkey = [&](std::string id, std::size_t length) {
    return Signer{std::move(id), PasskeyP256{k.spki(), std::string(length, 'r'), std::string(length, 'o')}};
  };
  std::vector<Signer> six;
  // The 91-byte key takes 124 base64 characters, so with two names of 200 an entry writes about
  // 650 bytes. Six entries and their frame come to about 3,900, still within the limit.
  for (int i = 0; i < 6; ++i) six.push_back(long_passkey("p" + std::to_string(i), 200));
  const SignerSet set = SignerSet::make(six).value();
  ASSERT_LE(set.to_json().value().size(), signers_file_limit);

  // q alone adds over 750 bytes, which is too much although seven signers are within the count.
  const auto grown = set.with({KeyAction::Add{long_passkey("q", 256)}});
  ASSERT_FALSE(grown);
  EXPECT_EQ(grown.error().message(),
            fmt::format("the changed signer set would be over {} bytes", signers_file_limit));

  // A change that fits is still made, and its file reads back as the set.
  const SignerSet added = set.with({KeyAction::Add{ed("e")}}).value();
  EXPECT_EQ(SignerSet::parse(added.to_json().value()).value(), added);
  EXPECT_EQ(set.with({KeyAction::Remove{"p0"}}).value().signers().size(), 5u);
}

TEST(SignerSetToJson, WritesTheTenLineFormForOneKey) {
  const std::string key = base64::encode(key32());
  // Compared byte for byte: two-space steps, a fixed order of members, no rp_id or origin for an
  // Ed25519 key, and no line feed after the last brace.
  const std::string expected =
      "{\n"
      "  \"version\": 1,\n"
      "  \"signers\": [\n"
      "    {\n"
      "      \"id\": \"a\",\n"
      "      \"kind\": \"ed25519\",\n"
      "      \"public_key\": \"" +
      key +
      "\"\n"
      "    }\n"
      "  ]\n"
      "}";
  EXPECT_EQ(SignerSet::make({ed("a")}).value().to_json().value(), expected);
}

TEST(SignerSetToJson, WritesPasskeysWithAllFiveMembersAndEscapes) {
  Signer p = passkey("p");
  // The origin now ends in a quote and a backslash. Written unescaped, the quote would end the
  // string early and the text could not be read back.
  std::get<PasskeyP256>(p.key).origin = "https://o\"\\";
  const std::string text = SignerSet::make({ed("a"), p}).value().to_json().value();
  const std::string spki = base64::encode(std::get<PasskeyP256>(p.key).spki);
  EXPECT_NE(
      text.find(
          "    },\n    {\n      \"id\": \"p\",\n      \"kind\": \"passkey-p256\",\n      \"public_key\": \"" +
          spki +
          "\",\n      \"rp_id\": \"rp.test\",\n      \"origin\": \"https://o\\\"\\\\\"\n    }\n  ]\n}"),
      std::string::npos)
      << text;
}

// Doubled braces are literal ones to fmt. The values go in unescaped, so callers must pass text
// with no quote or backslash.
std::string signer_object(std::string_view id, std::string_view kind, std::string_view key) {
  return fmt::format(R"({{"id":"{}","kind":"{}","public_key":"{}"}})", id, kind, key);
}

std::string set_text(const std::vector<std::string>& objects, int version = 1) {
  return fmt::format(R"({{"version":{},"signers":[{}]}})", version, fmt::join(objects, ","));
}

TEST(SignerSetParse, ReadsWhatToJsonWrites) {
  const SignerSet set = SignerSet::make({ed("a"), passkey("b"), ed("c", 'q')}).value();
  EXPECT_EQ(SignerSet::parse(set.to_json().value()).value(), set);
  const SignerSet legacy = SignerSet::from_update_pub(key32()).value();
  const std::string text = legacy.to_json().value();
  EXPECT_TRUE(text.starts_with("{\n"));
  EXPECT_TRUE(text.ends_with("}"));
  EXPECT_NE(text.find("\"phone-service\""), std::string::npos);
  EXPECT_EQ(SignerSet::parse(text).value(), legacy);
}

TEST(SignerSetParse, RecordForms) {
  const std::string key = base64::encode(key32());
  // Members in any order, unknown ones skipped, the array form, null passkey members.
  const std::string text = R"({"note":{"x":[1]},"signers":[["a","ed25519",")" + key +
                           R"(",null,null],{"public_key":")" + key +
                           R"(","kind":"ed25519","id":"b","rp_id":null}],"version":1})";
  // In the array form the members stand by position: id, kind, public_key, rp_id, origin.
  const SignerSet s = SignerSet::parse(text).value();
  ASSERT_EQ(s.signers().size(), 2u);
  EXPECT_EQ(s.signers()[1], ed("b"));
  EXPECT_EQ(SignerSet::parse(R"([1,[{"id":"a","kind":"ed25519","public_key":")" + key + R"("}]])").value(),
            SignerSet::make({ed("a")}).value());
}

TEST(SignerSetParse, FailsInOrderWithExactMessages) {
  const std::string key = base64::encode(key32());
  const std::string good = signer_object("a", "ed25519", key);
  std::vector<std::string> nine;
  // Eight sound signers and a ninth whose key cannot be decoded: the count is checked before the
  // keys, so the case reports more than 8.
  for (int i = 0; i < 8; ++i) nine.push_back(signer_object("s" + std::to_string(i), "ed25519", key));
  nine.push_back(signer_object("bad", "ed25519", "not base64"));
  // Where a case has two faults, the message shows which check comes first: version 0 wins over a
  // key that is not base64, and signer b's key wins over the bad id of the signer after it.
  const std::pair<std::string, std::string> cases[] = {
      {"", "signers.json is not valid"},
      {"{", "signers.json is not valid"},
      {set_text({good}) + "\n{}", "signers.json is not valid"},
      {R"({"version":1})", "signers.json is not valid"},
      {R"({"version":1,"version":1,"signers":[]})", "signers.json is not valid"},
      {R"({"version":-1,"signers":[]})", "signers.json is not valid"},
      {R"({"version":1.0,"signers":[]})", "signers.json is not valid"},
      {set_text({R"({"id":"a","kind":"ed25519"})"}), "signers.json is not valid"},
      {set_text({R"({"id":"a","kind":"ed25519","public_key":7})"}), "signers.json is not valid"},
      {set_text({good}, 2), "signers.json is of another version"},
      {set_text({signer_object("a", "ed25519", "!")}, 0), "signers.json is of another version"},
      {set_text(nine), "signers.json holds more than 8 signers"},
      {set_text({}), "a signer set holds no signer"},
      {set_text({good, signer_object("b", "ed25519", "!"), signer_object("c d", "ed25519", key)}),
       "signer b's public key is not base64"},
      {set_text({good, good}), "signer a twice"},
      {set_text({signer_object("a", "ed25519", key.substr(0, 43))}), "signer a's public key is not base64"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(message_of(SignerSet::parse(text)), message) << text;
  EXPECT_EQ(SignerSet::parse(set_text({good, signer_object("A", "ed25519", key)})).value().signers().size(),
            2u);
  // The reader's own error, with its place in the text, is the cause.
  const auto bad = SignerSet::parse("{\n  \"version\": 1,\n  ]");
  ASSERT_NE(bad.error().cause(), nullptr);
  EXPECT_NE(bad.error().cause()->message().find("line 3 column"), std::string::npos)
      << bad.error().to_string();
}

TEST(SignerSetParse, SizeLimit) {
  std::string text = set_text({signer_object("a", "ed25519", base64::encode(key32()))});
  // Blanks after the last brace are valid JSON but count towards the size, so they can bring the
  // text to exactly 4096 and then one over.
  text += std::string(4096 - text.size(), ' ');
  EXPECT_TRUE(SignerSet::parse(text));
  text += ' ';
  EXPECT_EQ(message_of(SignerSet::parse(text)), "signers.json is over 4096 bytes");
}

TEST(UpdatePub, HoldsExactlyOneRawKey) {
  const SignerSet s = SignerSet::from_update_pub(key32()).value();
  ASSERT_EQ(s.signers().size(), 1u);
  // update.pub is just the 32 key bytes, so the id is a fixed one.
  EXPECT_EQ(s.signers()[0], ed("phone-service"));
  EXPECT_EQ(message_of(SignerSet::from_update_pub(key32().substr(1))), "update.pub is not an Ed25519 key");
  EXPECT_EQ(message_of(SignerSet::from_update_pub("")), "update.pub is not an Ed25519 key");
}

TEST_F(Folder, ReadsUpdatePubWhenSignersJsonIsNoFile) {
  // A directory of that name is no regular file, so read passes over it and turns to update.pub.
  fs::create_directory(dir / "signers.json");
  put("update.pub", key32());
  EXPECT_EQ(SignerSet::read(dir).value().signers()[0].id, "phone-service");

  // 33 bytes fail in the bounded read, whose message has the full path. 31 bytes pass it and fail
  // the key check, whose message has the bare name.
  put("update.pub", key32() + "x");
  EXPECT_EQ(message_of(SignerSet::read(dir)), (dir / "update.pub").string() + " is too large");
  put("update.pub", key32().substr(1));
  EXPECT_EQ(message_of(SignerSet::read(dir)), "update.pub is not an Ed25519 key");

  fs::remove(dir / "update.pub");
  const auto missing = SignerSet::read(dir);
  // The message says which file, and the platform's failure stays beneath it, so a caller can tell
  // a missing file from other errors.
  EXPECT_EQ(missing.error().message(), "cannot open " + (dir / "update.pub").string());
  ASSERT_NE(missing.error().cause(), nullptr);
  EXPECT_EQ(tovik::platform::failure_of(*missing.error().cause()), tovik::platform::Failure::not_found);
}

TEST_F(Folder, ReadsSignersJsonBeforeUpdatePub) {
  const SignerSet set = SignerSet::make({ed("a"), passkey("b")}).value();
  put("signers.json", set.to_json().value());
  // This key is filled with u, so the set returned shows which file was read.
  put("update.pub", key32('u'));
  EXPECT_EQ(SignerSet::read(dir).value(), set);
  // A damaged signers.json is an error, never a fall back to update.pub.
  put("signers.json", "{}");
  EXPECT_EQ(message_of(SignerSet::read(dir)), "signers.json is not valid");
  // Blanks alone are not valid JSON either, so this message shows that the size is checked before
  // the text is parsed.
  put("signers.json", std::string(4097, ' '));
  EXPECT_EQ(message_of(SignerSet::read(dir)), (dir / "signers.json").string() + " is too large");
}

TEST_F(Folder, ReadBoundedTakesUpToItsLimit) {
  put("f", std::string(4096, 'x'));
  // A file exactly as long as the limit is read whole; one byte more is an error, not a text cut
  // short.
  EXPECT_EQ(read_bounded(dir / "f", 4096).value().size(), 4096u);
  EXPECT_EQ(read_bounded(dir / "f", 4095).error().message(), (dir / "f").string() + " is too large");
  put("empty", "");
  EXPECT_EQ(read_bounded(dir / "empty", 0).value(), "");
}

}  // namespace
}  // namespace tovik_update::signing
