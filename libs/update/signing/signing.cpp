/*
 * Checks signatures over statements and reads the statements into typed values. The assertion
 * names a signer, the set supplies that signer's key, and the kind of key decides between a direct
 * Ed25519 check and the longer passkey check. The statement parsers bound the size, read a JSON
 * record, then test kind, version and each constrained field; they check no signature themselves.
 * For key statements the two halves are joined, with the signature checked before the text is
 * parsed.
 */
#include "update/signing/signing.hpp"

#include <algorithm>

#include "base/hex.hpp"
#include "base/sha256.hpp"
#include "update/signing/base64.hpp"
#include "update/signing/keys.hpp"
#include "update/store/names.hpp"

namespace tovik_update::signing {
namespace {

using tovik::Error;
using tovik::Result;

// These limits count decoded bytes, not the base64url text; decode_url applies them.
constexpr std::size_t authenticator_data_limit = 512;
constexpr std::size_t client_data_limit = 1024;
constexpr std::size_t ed25519_signature_limit = 64;
// The longest DER form of a P-256 signature: 2 bytes of sequence header and two integers of up to
// 2 + 33 bytes each, 72 in all. Shorter ones are normal, so this is an upper bound and not an
// exact size.
constexpr std::size_t passkey_signature_limit = 72;
// A 32-byte hash of the relying party id, 1 byte of flags and a 4-byte counter. The fixed offsets
// used in verify_passkey rely on this minimum.
constexpr std::size_t authenticator_data_minimum = 37;
constexpr unsigned char user_present = 0x01;
constexpr unsigned char user_verified = 0x04;

// The JSON forms, as the record reader gives them.
struct AssertionJson {
  std::string signer;
  // Optional because an Ed25519 assertion does without this member and the next; verify_passkey
  // insists on both.
  std::optional<std::string> authenticator_data;
  std::optional<std::string> client_data_json;
  std::string signature;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("AssertionJson", required("signer", &AssertionJson::signer),
                              optional("authenticator_data", &AssertionJson::authenticator_data),
                              optional("client_data_json", &AssertionJson::client_data_json),
                              required("signature", &AssertionJson::signature));
  }
};

struct ClientData {
  std::string type;
  // Still base64url text, and compared in that form.
  std::string challenge;
  std::string origin;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("ClientData", required("type", &ClientData::type),
                              required("challenge", &ClientData::challenge),
                              required("origin", &ClientData::origin));
  }
};

// One record serves all three actions. The last three members belong to one action each, so they
// are optional here, and KeyStatement::parse demands the one its action needs.
struct KeyJson {
  std::string kind;
  std::uint64_t version = 0;
  std::string action;
  std::string nonce;
  std::optional<SignerJson> signer;
  std::optional<std::string> id;
  std::optional<std::string> cancels;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("KeyJson", required("kind", &KeyJson::kind),
                              required("version", &KeyJson::version), required("action", &KeyJson::action),
                              required("nonce", &KeyJson::nonce), optional("signer", &KeyJson::signer),
                              optional("id", &KeyJson::id), optional("cancels", &KeyJson::cancels));
  }
};

// The "files" object of a release statement: names to hashes, read as a map,
// so a name given twice keeps its later value.
struct FileHashes {
  std::map<std::string, std::string> map;
};

tovik::Status json_read(const tovik_json::Value& value, FileHashes& out) {
  const tovik_json::Object* object = value.object();
  if (object == nullptr) return std::unexpected(tovik_json::invalid_type(value, "a map"));
  for (const tovik_json::Member& m : *object) {
    std::string hash;
    // A value that is not a string fails the whole statement instead of being skipped.
    TRY_VOID(tovik_json::read_into(m.value, hash));
    out.map.insert_or_assign(m.name, std::move(hash));
  }
  return {};
}

// built_at and files may be left out and then stay empty. The other members must be present, and
// parse tests their contents further.
struct ReleaseJson {
  std::string kind;
  std::uint64_t version = 0;
  std::string platform;
  std::string release;
  std::string build;
  std::string app;
  std::string built_at;
  PackHash pack;
  FileHashes files;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record(
        "ReleaseStatement", required("kind", &ReleaseJson::kind), required("version", &ReleaseJson::version),
        required("platform", &ReleaseJson::platform), required("release", &ReleaseJson::release),
        required("build", &ReleaseJson::build), required("app", &ReleaseJson::app),
        defaulted("built_at", &ReleaseJson::built_at), required("pack", &ReleaseJson::pack),
        defaulted("files", &ReleaseJson::files));
  }
};

bool sha256_text(std::string_view text) {
  // Upper-case digits are refused, so a digest has a single accepted spelling and can be compared
  // as text.
  return text.size() == 64 && std::ranges::all_of(text, tovik::hex::is_lower_digit);
}

// Gives the 32 raw bytes, not hexadecimal, so the result can be compared with a slice of binary
// data or appended to a signed message.
std::string digest_bytes(std::string_view bytes) {
  const tovik::Sha256::Digest d = tovik::Sha256::of(bytes);
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

// Ties the signature to this signer and this statement. The relying party and origin compared
// against come from the stored key, not from the assertion. The signature covers the client data's
// hash, the client data holds the challenge, and the challenge is the statement's hash, so all of
// these checks are needed together.
tovik::Status verify_passkey(const PasskeyP256& key, std::string_view statement, const AssertionJson& a) {
  if (!a.authenticator_data) return tovik::fail("the assertion has no authenticator data");
  const std::string authenticator =
      TRY(decode_url(*a.authenticator_data, authenticator_data_limit, "authenticator data"));
  if (!a.client_data_json) return tovik::fail("the assertion has no client data");
  const std::string client = TRY(decode_url(*a.client_data_json, client_data_limit, "client data"));
  const std::string signature = TRY(decode_url(a.signature, passkey_signature_limit, "signature"));

  if (authenticator.size() < authenticator_data_minimum)
    return tovik::fail("the authenticator data is too short");
  // The length test above guarantees that the first 32 bytes and the flags byte after them exist.
  if (std::string_view(authenticator).substr(0, 32) != digest_bytes(key.rp_id)) {
    return tovik::fail("the assertion is for another relying party");
  }
  // The flags byte directly follows the hash. Both bits must be set: 0x05 passes, while 0x01 shows
  // presence but fails the verification test.
  const auto flags = static_cast<unsigned char>(authenticator[32]);
  if ((flags & user_present) == 0) return tovik::fail("the assertion was made with no one present");
  if ((flags & user_verified) == 0) return tovik::fail("the assertion was made with no user verification");

  auto client_data = tovik_json::from_text<ClientData>(client);
  if (!client_data)
    return tovik::fail(Error("the assertion's client data is not valid").caused_by(client_data.error()));
  if (client_data->type != "webauthn.get")
    return tovik::fail("the assertion is not a sign-in's ({})", client_data->type);
  // Compared as text without decoding: the 32-byte hash always encodes to 43 characters, with no
  // padding.
  if (client_data->challenge != base64::encode_url(digest_bytes(statement))) {
    return tovik::fail("the assertion signs another statement");
  }
  if (client_data->origin != key.origin) return tovik::fail("the assertion comes from another origin");

  // A Signer can also be built without from_json, so the stored key's form is tested again here.
  const auto point = spki_point(key.spki);
  if (!point) return tovik::fail("the signer's key is not a P-256 key");
  // WebAuthn signs the authenticator data followed by the hash of the client
  // data bytes as they came, never a re-serialised form.
  if (!keys::p256_verifies(*point, authenticator + digest_bytes(client), signature)) {
    return tovik::fail("the passkey's signature does not match");
  }
  return {};
}

}  // namespace

bool lower_hex(std::string_view text) {
  return text.size() == 32 && std::ranges::all_of(text, tovik::hex::is_lower_digit);
}

Result<std::string> decode_url(std::string_view text, std::size_t limit, std::string_view name) {
  // A cheap bound before any decoding. Base64url needs about 4 characters for 3 bytes, so data
  // within the limit never trips it: 64 bytes take 86 characters, and 128 are let through.
  if (text.size() > 2 * limit) return tovik::fail("the assertion's {} is too long", name);
  auto bytes = base64::decode_url(text);
  if (!bytes) {
    return tovik::fail(
        Error(fmt::format("the assertion's {} is not base64url", name)).caused_by(bytes.error()));
  }
  // The exact bound. With a limit of 64, a text of 100 characters passes the first test but
  // decodes to 75 bytes and is refused here.
  if (bytes->size() > limit) return tovik::fail("the assertion's {} is too long", name);
  return std::move(*bytes);
}

Result<std::string> verify(const SignerSet& set, std::string_view statement, std::string_view assertion) {
  if (assertion.size() > assertion_limit)
    return tovik::fail("the assertion is over {} bytes", assertion_limit);
  auto a = tovik_json::from_text<AssertionJson>(assertion);
  if (!a) return tovik::fail(Error("the assertion is not valid").caused_by(a.error()));
  // Up to this point the name is only a claim; it counts once the signature has been checked with
  // the key that the set holds for it.
  const Signer* signer = set.find(a->signer);
  if (signer == nullptr) return tovik::fail("{} is not a signer this launcher trusts", a->signer);

  // The kind of the signer found decides which proof counts; the members of
  // the other kind are never looked at.
  if (const auto* ed = std::get_if<Ed25519>(&signer->key)) {
    const std::string signature = TRY(decode_url(a->signature, ed25519_signature_limit, "signature"));
    // decode_url has already refused anything longer, so this catches the shorter ones.
    if (signature.size() != 64) return tovik::fail("the assertion's signature is not an Ed25519 signature");
    if (!keys::ed25519_verifies(ed->public_key, statement, signature)) {
      return tovik::fail("the signature of {} does not match", signer->id);
    }
  } else {
    TRY_VOID(verify_passkey(std::get<PasskeyP256>(signer->key), statement, *a));
  }
  // Copied out of the set, so the result does not depend on the set's lifetime.
  return signer->id;
}

Result<ReleaseStatement> ReleaseStatement::parse(std::string_view bytes) {
  if (bytes.size() > release_statement_limit) {
    return tovik::fail("the release statement is over {} bytes", release_statement_limit);
  }
  auto read = tovik_json::from_text<ReleaseJson>(bytes);
  if (!read) return tovik::fail(Error("the release statement is not valid").caused_by(read.error()));
  ReleaseStatement s{std::move(read->kind),     read->version,          std::move(read->platform),
                     std::move(read->release),  std::move(read->build), std::move(read->app),
                     std::move(read->built_at), std::move(read->pack),  std::move(read->files.map)};
  if (s.kind != "release") return tovik::fail("the statement is not a release's");
  if (s.version != 1) return tovik::fail("the release statement is of another version");
  // The table points into s, which must therefore be filled before it and stay in place until the
  // loop ends.
  const std::pair<std::string_view, const std::string*> names[] = {
      {"platform", &s.platform}, {"release", &s.release}, {"build", &s.build}, {"app", &s.app}};
  for (const auto& [member, value] : names) {
    if (!plain_name(*value)) return tovik::fail("the release statement's {} is not plain", member);
  }
  // The leading slash is tested first, so substr(1) is in range even for "/" alone.
  if (!s.pack.path.starts_with('/') || !plain_path(std::string_view(s.pack.path).substr(1))) {
    return tovik::fail("the release statement's pack path is not plain");
  }
  if (!sha256_text(s.pack.sha256)) return tovik::fail("the release statement's pack hash is not a SHA-256");
  // Counts distinct names, since repeated ones were already merged while reading.
  if (s.files.size() > max_release_files) {
    return tovik::fail("the release statement hashes more than {} files", max_release_files);
  }
  for (const auto& [name, sha] : s.files) {
    if (!plain_name(name) || !sha256_text(sha)) {
      // The name may be the very part that failed, so it is quoted in the message.
      return tovik::fail("the release statement's {} is not a plain name and a SHA-256",
                         tovik_json::quote(name));
    }
  }
  return s;
}

Result<KeyStatement> KeyStatement::parse(std::string_view bytes) {
  if (bytes.size() > key_statement_limit)
    return tovik::fail("the key statement is over {} bytes", key_statement_limit);
  auto read = tovik_json::from_text<KeyJson>(bytes);
  if (!read) return tovik::fail(Error("the key statement is not valid").caused_by(read.error()));
  KeyJson& k = *read;
  if (k.kind != "key") return tovik::fail("the statement is not a key statement");
  if (k.version != 1) return tovik::fail("the key statement is of another version");
  // Tested before the action is looked at, because all three kinds of statement carry a nonce.
  if (!lower_hex(k.nonce)) return tovik::fail("the key statement's nonce is not {} hex digits", 32);
  if (k.action == "add") {
    if (!k.signer) return tovik::fail("the key statement adds no signer");
    // The signer goes through the same checks as one read from signers.json. Whether its id is
    // already taken is found out only when the action is applied to a set.
    Signer signer = TRY(Signer::from_json(std::move(*k.signer)));
    return KeyStatement{std::move(k.nonce), KeyAction{KeyAction::Add{std::move(signer)}}};
  }
  if (k.action == "remove") {
    if (!k.id || !plain_name(*k.id)) return tovik::fail("the key statement removes no signer");
    return KeyStatement{std::move(k.nonce), KeyAction{KeyAction::Remove{std::move(*k.id)}}};
  }
  if (k.action == "cancel") {
    // The value has the same form as a nonce and is handed on as the nonce of the Cancel action.
    if (!k.cancels || !lower_hex(*k.cancels)) return tovik::fail("the key statement cancels no change");
    return KeyStatement{std::move(k.nonce), KeyAction{KeyAction::Cancel{std::move(*k.cancels)}}};
  }
  return tovik::fail("the key statement's action {} is unknown", tovik_json::quote(k.action));
}

Result<SignedKeyStatement> SignedKeyStatement::verified(const SignerSet& set, std::string statement,
                                                        std::string assertion) {
  // The order matters: text that no signer in the set has signed is never given to the parser.
  std::string signer = TRY(verify(set, statement, assertion));
  KeyStatement parsed = TRY(KeyStatement::parse(statement));
  // Both strings are moved only here, after the two calls above have read them through views. The
  // bytes kept are thus the very ones that were verified.
  return SignedKeyStatement{std::move(parsed), std::move(signer), std::move(statement), std::move(assertion)};
}

}  // namespace tovik_update::signing
