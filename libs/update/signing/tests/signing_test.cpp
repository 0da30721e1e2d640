/*
 * Drives verify with a signer set, a statement and an assertion in JSON: the test kit signs and
 * the library checks. A good assertion gives the id of its signer, and the tables of bad ones
 * expect exact messages. Some pieces are altered before signing, which keeps the signature sound
 * and singles out the check on that piece; others are altered after it, which shows what is
 * checked earlier or what the signature covers. The two signers are made once and shared by the
 * tests, which do not change them.
 */
#include "update/signing/signing.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "update/signing/base64.hpp"
#include "update/signing/tests/kit_signers.hpp"

namespace tovik_update::signing {
namespace {

using testing::set_of;
namespace kit = testing::kit;
using kit::Assertion;

std::string message_of(const auto& result) {
  return result ? std::string("(success)") : result.error().message();
}

// Works on its own copy; bit 0 is the lowest, and at must lie within the text. flip(statement, 5,
// 3) turns the d of kind, 0x64, into l, 0x6c.
std::string flip(std::string bytes, std::size_t at, int bit = 0) {
  bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
  return bytes;
}

class Assertions : public ::testing::Test {
 protected:
  // Runs once, before the first test and before a fixture object exists, so the signers have to be
  // static. TearDownTestSuite deletes them after the last test.
  static void SetUpTestSuite() {
    ed_ = new kit::Signer(kit::ed25519_signer("ed").value());
    pk_ = new kit::Signer(kit::passkey_signer("pk", "corravel.test", "https://corravel.test:8443").value());
  }
  static void TearDownTestSuite() {
    delete ed_;
    delete pk_;
  }
  const kit::Signer& ed() const { return *ed_; }
  const kit::Signer& pk() const { return *pk_; }
  const kit::PasskeyKey& pk_key() const { return std::get<kit::PasskeyKey>(pk_->key); }
  SignerSet set() const { return set_of({ed(), pk()}); }

  // A passkey assertion over `statement` whose pieces `change` may alter
  // before the signature is made over them.
  std::string passkey_assertion(
      std::string_view over,
      const std::function<void(std::string& auth, std::string& client)>& change) const {
    std::string auth = kit::authenticator_data(pk_key().rp_id);
    std::string client = kit::client_data(kit::challenge_of(over), pk_key().origin);
    change(auth, client);
    // The signature is made last, over the changed pieces, so it matches them and a refusal comes
    // from the check on what changed.
    return kit::assertion_json({"pk", auth, client, kit::passkey_signature(pk_key(), auth, client).value()});
  }

  // Client data with a member that nothing reads, signed, and then one bit of
  // that member flipped: still valid JSON, but no longer what was signed.
  std::string signed_then_flipped_client_data() const {
    const std::string auth = kit::authenticator_data(pk_key().rp_id);
    std::string client =
        kit::client_data(kit::challenge_of(statement), pk_key().origin, "webauthn.get", R"("pad":"abc")");
    // Signed before the flip on the next line, which leaves type, challenge and origin as they
    // were. The signature check is then the one left to refuse it.
    const std::string signature = kit::passkey_signature(pk_key(), auth, client).value();
    client = flip(client, client.find("abc"));  // "abc" becomes "`bc"
    return kit::assertion_json({"pk", auth, client, signature});
  }

  const std::string statement = R"({"kind":"key","version":1})";

 private:
  static kit::Signer* ed_;
  static kit::Signer* pk_;
};

kit::Signer* Assertions::ed_ = nullptr;
kit::Signer* Assertions::pk_ = nullptr;

// statement is what verify is given, which in some cases is not what the assertion signs. name is
// printed when a case fails.
struct Case {
  const char* name;
  std::string statement;
  std::string assertion;
  std::string message;
};

TEST_F(Assertions, VerifyNamesTheSigner) {
  EXPECT_EQ(verify(set(), statement, kit::assertion(ed(), statement).value()).value(), "ed");
  EXPECT_EQ(verify(set(), statement, kit::assertion(pk(), statement).value()).value(), "pk");
  // The set is turned round here: a signer is found by its id, not its place.
  EXPECT_EQ(verify(set_of({pk(), ed()}), statement, kit::assertion(ed(), statement).value()).value(), "ed");
}

TEST_F(Assertions, Ed25519FailuresInOrder) {
  const std::string good = kit::sign(std::get<kit::Ed25519Key>(ed().key), statement).value();
  // Same id, another key: the lookup by id succeeds, and then the trusted key does not match the
  // signature.
  const kit::Signer impostor = kit::ed25519_signer("ed").value();
  // Puts text into the JSON as it stands, so cases can hold signatures that are not base64url.
  auto with_signature = [](std::string text) { return R"({"signer":"ed","signature":")" + text + "\"}"; };
  // 129 characters is no possible base64url length, being one over a multiple of 4, yet the
  // message is about length, so that check runs before decoding. 85 plus signs and an A make 86,
  // the length that 64 bytes encode to, which leaves the alphabet as the one fault. The signature
  // for eve cannot be decoded either, but the signer is looked up first. 63 bytes are within the
  // limit and fail the exact size instead.
  const Case cases[] = {
      {"wrong key", statement, kit::assertion(impostor, statement).value(),
       "the signature of ed does not match"},
      {"trailing line feed", statement + "\n", kit::assertion(ed(), statement).value(),
       "the signature of ed does not match"},
      {"flipped statement bit", flip(statement, 5, 3), kit::assertion(ed(), statement).value(),
       "the signature of ed does not match"},
      {"flipped signature bit", statement, kit::assertion_json({"ed", {}, {}, flip(good, 40, 7)}),
       "the signature of ed does not match"},
      {"63 bytes", statement, kit::assertion_json({"ed", {}, {}, good.substr(0, 63)}),
       "the assertion's signature is not an Ed25519 signature"},
      {"65 bytes", statement, kit::assertion_json({"ed", {}, {}, good + "x"}),
       "the assertion's signature is too long"},
      {"text too long", statement, with_signature(std::string(129, 'A')),
       "the assertion's signature is too long"},
      {"padded", statement, with_signature(base64::encode(good)),
       "the assertion's signature is not base64url"},
      {"standard alphabet", statement, with_signature(std::string(85, '+') + "A"),
       "the assertion's signature is not base64url"},
      {"unknown signer", statement, R"({"signer":"eve","signature":"!"})",
       "eve is not a signer this launcher trusts"},
      {"signer by case", statement, R"({"signer":"ED","signature":"!"})",
       "ED is not a signer this launcher trusts"},
      {"not JSON", statement, R"({"signer":"ed",)", "the assertion is not valid"},
      {"no signature", statement, R"({"signer":"ed"})", "the assertion is not valid"},
      {"trailing text", statement, kit::assertion(ed(), statement).value() + "x",
       "the assertion is not valid"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(message_of(verify(set(), c.statement, c.assertion)), c.message) << c.name;

  EXPECT_NE(verify(set(), statement, R"({"signer":"ed",)").error().cause(), nullptr);
  EXPECT_NE(verify(set(), statement, with_signature("a=")).error().cause(), nullptr);
}

TEST_F(Assertions, Ed25519IgnoresWebAuthnMembers) {
  Assertion a = kit::assertion_parts(ed(), statement).value();
  a.authenticator_data = "short";
  a.client_data_json = "not json";
  EXPECT_EQ(verify(set(), statement, kit::assertion_json(a)).value(), "ed");
  std::string text = kit::assertion(ed(), statement).value();
  // Position 1 is right after the opening brace. The value == would fail if it were decoded, so
  // this shows that it is not.
  text.insert(1, R"("authenticator_data":"==","client_data_json":null,"other":[1,2],)");
  EXPECT_EQ(verify(set(), statement, text).value(), "ed");
  // Still a record: a member of the wrong type fails the reader.
  text = kit::assertion(ed(), statement).value();
  text.insert(1, R"("client_data_json":7,)");
  EXPECT_EQ(message_of(verify(set(), statement, text)), "the assertion is not valid");
}

TEST_F(Assertions, AssertionSizeLimit) {
  std::string text = kit::assertion(ed(), statement).value();
  // The new member takes 9 characters besides its blanks: 7 up to the value's opening quote, then
  // the closing quote and a comma. Taking 9 off the blanks lands on exactly 4096.
  text.insert(1, R"("pad":")" + std::string(4096 - text.size() - 9, ' ') + "\",");
  ASSERT_EQ(text.size(), 4096u);
  EXPECT_EQ(verify(set(), statement, text).value(), "ed");
  text.insert(1, " ");
  EXPECT_EQ(message_of(verify(set(), statement, text)), "the assertion is over 4096 bytes");
}

TEST_F(Assertions, PasskeyFailuresInOrder) {
  const std::string good = kit::assertion(pk(), statement).value();
  const Assertion parts = kit::assertion_parts(pk(), statement).value();
  // The change comes after signing and the old signature is kept. A message about something else
  // thus shows a check that runs before the signature is verified.
  auto with = [&](const std::function<void(Assertion&)>& change) {
    Assertion a = parts;
    change(a);
    return kit::assertion_json(a);
  };
  // Shares id, relying party and origin with pk but has its own key, so the checks before the
  // signature pass.
  const kit::Signer other = kit::passkey_signer("pk", "corravel.test", "https://corravel.test:8443").value();
  const std::string challenge = kit::challenge_of(statement);
  const std::string origin = pk_key().origin;
  auto client_is = [&](std::string text) {
    return passkey_assertion(statement, [text](std::string&, std::string& client) { client = text; });
  };
  // Authenticator data is a 32-byte hash of the relying party's id, one byte of flags and a 4-byte
  // counter, 37 bytes together. Byte 32 is thus the flags: 0x01 for a user present, 0x04 for a
  // user verified.
  auto flags_are = [&](char flags) {
    return passkey_assertion(statement, [flags](std::string& auth, std::string&) { auth[32] = flags; });
  };

  // 513 bytes encode to 684 characters, so they pass the limit on text and fail the one on bytes;
  // 1025 characters fail the first. YR holds 12 bits for one byte, and R, value 17, leaves 0001 in
  // the four spare bits, where YQ would leave zeros. That case has empty authenticator data too,
  // so the 37-byte minimum is checked after the client data is decoded. Flags 0x00 lack both bits,
  // and presence is reported first.
  const Case cases[] = {
      {"no authenticator data", statement, with([](Assertion& a) { a.authenticator_data.reset(); }),
       "the assertion has no authenticator data"},
      {"null authenticator data", statement,
       R"({"signer":"pk","authenticator_data":null,"client_data_json":"","signature":""})",
       "the assertion has no authenticator data"},
      {"authenticator data over 512 bytes", statement,
       with([](Assertion& a) { a.authenticator_data = std::string(513, 'a'); }),
       "the assertion's authenticator data is too long"},
      {"authenticator data text over 1024", statement,
       R"({"signer":"pk","authenticator_data":")" + std::string(1025, 'A') + R"(","signature":""})",
       "the assertion's authenticator data is too long"},
      {"authenticator data padded", statement,
       R"({"signer":"pk","authenticator_data":"AA==","client_data_json":"","signature":""})",
       "the assertion's authenticator data is not base64url"},
      {"no client data", statement, with([](Assertion& a) { a.client_data_json.reset(); }),
       "the assertion has no client data"},
      {"client data over 1024 bytes", statement,
       with([](Assertion& a) { a.client_data_json = std::string(1025, '{'); }),
       "the assertion's client data is too long"},
      {"client data non-zero trailing bits", statement,
       R"({"signer":"pk","authenticator_data":"","client_data_json":"YR","signature":""})",
       "the assertion's client data is not base64url"},
      {"signature over 72 bytes", statement, with([](Assertion& a) { a.signature = std::string(73, '0'); }),
       "the assertion's signature is too long"},
      {"authenticator data of 36 bytes", statement,
       with([](Assertion& a) { a.authenticator_data->resize(36); }), "the authenticator data is too short"},
      {"another relying party", statement,
       passkey_assertion(
           statement, [](std::string& auth, std::string&) { auth = kit::authenticator_data("other.test"); }),
       "the assertion is for another relying party"},
      {"flipped relying-party hash bit", statement,
       with([](Assertion& a) { a.authenticator_data = flip(*a.authenticator_data, 3); }),
       "the assertion is for another relying party"},
      {"flags 0x01", statement, flags_are(0x01), "the assertion was made with no user verification"},
      {"flags 0x04", statement, flags_are(0x04), "the assertion was made with no one present"},
      {"flags 0x00", statement, flags_are(0x00), "the assertion was made with no one present"},
      {"client data not JSON", statement, client_is("{\"type\":"),
       "the assertion's client data is not valid"},
      {"client data without origin", statement,
       client_is(R"({"type":"webauthn.get","challenge":")" + challenge + "\"}"),
       "the assertion's client data is not valid"},
      {"a create, not a get", statement, client_is(kit::client_data(challenge, origin, "webauthn.create")),
       "the assertion is not a sign-in's (webauthn.create)"},
      {"challenge with padding", statement, client_is(kit::client_data(challenge + "=", origin)),
       "the assertion signs another statement"},
      {"challenge in standard base64", statement,
       client_is(kit::client_data(base64::encode(std::string(32, '\xff')), origin)),
       "the assertion signs another statement"},
      {"statement with a trailing line feed", statement + "\n", good,
       "the assertion signs another statement"},
      {"origin with a trailing slash", statement, client_is(kit::client_data(challenge, origin + "/")),
       "the assertion comes from another origin"},
      {"wrong key", statement, kit::assertion(other, statement).value(),
       "the passkey's signature does not match"},
      {"flipped counter bit", statement,
       with([](Assertion& a) { a.authenticator_data = flip(*a.authenticator_data, 36); }),
       "the passkey's signature does not match"},
      {"flipped ignored flag bit", statement,
       with([](Assertion& a) { a.authenticator_data = flip(*a.authenticator_data, 32, 6); }),
       "the passkey's signature does not match"},
      {"flipped client data bit", statement, signed_then_flipped_client_data(),
       "the passkey's signature does not match"},
      {"flipped signature bit", statement, with([](Assertion& a) { a.signature = flip(a.signature, 12); }),
       "the passkey's signature does not match"},
      {"a plain Ed25519 signature", statement, with([&](Assertion& a) {
         // At 64 bytes this is under the limit of 72, so it reaches the signature check and fails
         // there.
         a.signature = kit::sign(std::get<kit::Ed25519Key>(ed().key), statement).value();
       }),
       "the passkey's signature does not match"},
  };
  // Byte 36, the counter's last, and bit 6 of the flags are not checked for their value. The
  // signature covers them, so flipping one is still refused.
  for (const Case& c : cases)
    EXPECT_EQ(message_of(verify(set(), c.statement, c.assertion)), c.message) << c.name;
  EXPECT_NE(verify(set(), statement, client_is("{")).error().cause(), nullptr);
}

TEST_F(Assertions, PasskeyFlagsAndLengthsThatPass) {
  // Each value has both 0x01 and 0x04 set. The other bits, such as 0x40 in 0x45, make no
  // difference.
  for (const unsigned char flags : {0x05, 0x45, 0x07, 0xff}) {
    const std::string a = passkey_assertion(statement, [&](std::string& auth, std::string&) {
      auth = kit::authenticator_data(pk_key().rp_id, flags);
    });
    EXPECT_EQ(verify(set(), statement, a).value(), "pk") << int(flags);
  }
  // Bytes after the counter (attested data, extensions) are not examined.
  const std::string longer = passkey_assertion(
      statement, [](std::string& auth, std::string&) { auth += std::string(512 - 37, '\x99'); });
  // 475 bytes after the first 37 make 512, the largest size accepted.
  EXPECT_EQ(verify(set(), statement, longer).value(), "pk");
  // Client data members come in any order; unknown ones are skipped.
  const std::string reordered = passkey_assertion(statement, [&](std::string&, std::string& client) {
    client = R"({"origin":")" + pk_key().origin + R"(","crossOrigin":false,"other":{"a":[1]},"challenge":")" +
             kit::challenge_of(statement) + R"(","type":"webauthn.get"})";
  });
  EXPECT_EQ(verify(set(), statement, reordered).value(), "pk");
}

TEST_F(Assertions, PasskeyWithABrokenKeyInTheSet) {
  Signer broken = testing::trusted(pk());
  // 0x02 makes the point a compressed one. SignerSet::make takes the key as it is, so verify has
  // to check it again before use.
  std::get<PasskeyP256>(broken.key).spki[26] = '\x02';
  const SignerSet s = SignerSet::make({broken}).value();
  // The assertion itself is sound, and the message names the trusted key as the fault, not the
  // signature.
  EXPECT_EQ(message_of(verify(s, statement, kit::assertion(pk(), statement).value())),
            "the signer's key is not a P-256 key");
}

}  // namespace
}  // namespace tovik_update::signing
