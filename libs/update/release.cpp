#include "update/release.hpp"

#include "base/sha256.hpp"
#include "update/http.hpp"
#include "update/keys.hpp"

namespace tovik_update {
namespace {

using tovik::Result;

// A member is looked up only in an object; in anything else it is absent.
const tovik_json::Value* member(const tovik_json::Value& document, std::string_view name) {
  return document.object() != nullptr ? document.find(name) : nullptr;
}

// The member's text when it is a portal path: a non-empty string beginning
// with "/". Beyond that the portal decides what it names.
std::optional<std::string> portal_path(const tovik_json::Value& document, std::string_view name) {
  const tovik_json::Value* v = member(document, name);
  if (v == nullptr || v->string() == nullptr || !v->string()->starts_with('/')) return std::nullopt;
  return *v->string();
}

}  // namespace

Result<std::pair<Manifest, std::string>> manifest_signed_by(std::string_view portal,
                                                            const tovik_json::Value& latest,
                                                            const std::vector<std::string>& keys) {
  const auto pack_path = portal_path(latest, "pack");
  if (!pack_path) return tovik::fail("latest.json names no {}", "pack");
  std::string pack = TRY(http::get_limited(portal, *pack_path, signing::manifest_limit));
  const auto signature_path = portal_path(latest, "signature");
  if (!signature_path) return tovik::fail("latest.json names no {}", "signature");
  const std::string signature =
      TRY(http::get_limited(portal, *signature_path, signing::legacy_signature_limit));

  bool signed_by_one = false;
  for (const std::string& key : keys) {
    if (tovik_update::keys::ed25519_verifies(key, pack, signature)) {
      signed_by_one = true;
      break;
    }
  }
  if (!signed_by_one) return tovik::fail("the pack's signature does not match the app's key");

  Manifest manifest = TRY(Manifest::parse(pack));
  const tovik_json::Value* build = member(latest, "build");
  if (build == nullptr || build->string() == nullptr || *build->string() != manifest.build) {
    return tovik::fail("the pack is for build {}", manifest.build);
  }
  return std::pair<Manifest, std::string>{std::move(manifest), std::move(pack)};
}

}  // namespace tovik_update

namespace tovik_update::signing {

Result<VerifiedRelease> verified_release(std::string_view portal, const tovik_json::Value& latest,
                                         const SignerSet& set) {
  const auto statement_path = portal_path(latest, "statement");
  if (!statement_path) return tovik::fail("latest.json names no statement");
  const auto assertion_path = portal_path(latest, "assertion");
  if (!assertion_path) return tovik::fail("latest.json names no assertion");

  const std::string statement = TRY(http::get_limited(portal, *statement_path, release_statement_limit));
  const std::string assertion = TRY(http::get_limited(portal, *assertion_path, assertion_limit));
  // The signature is checked before anything in the statement is believed.
  std::string signer = TRY(verify(set, statement, assertion));
  ReleaseStatement release = TRY(ReleaseStatement::parse(statement));

  std::string pack = TRY(http::get_limited(portal, release.pack.path, manifest_limit));
  if (tovik::Sha256::hex_of(pack) != release.pack.sha256) {
    return tovik::fail("the pack is not the one the release statement signed");
  }
  Manifest manifest = TRY(Manifest::parse(pack));
  if (manifest.build != release.build) {
    return tovik::fail("the pack is for build {}, and the release statement for {}", manifest.build,
                       release.build);
  }
  return VerifiedRelease{std::move(manifest), std::move(pack), std::move(release), std::move(signer)};
}

Result<VerifiedPack> verified_pack(std::string_view portal, const tovik_json::Value& latest,
                                   const SignerSet& set) {
  if (member(latest, "statement") != nullptr) {
    VerifiedRelease r = TRY(verified_release(portal, latest, set));
    return VerifiedPack{std::move(r.manifest), std::move(r.pack_bytes), std::move(r.release)};
  }
  std::vector<std::string> keys;
  for (const Signer& s : set.signers()) {
    if (const auto* ed = std::get_if<Ed25519>(&s.key)) keys.push_back(ed->public_key);
  }
  if (keys.empty()) {
    return tovik::fail(
        "latest.json names no release statement, and this launcher takes only signed releases");
  }
  auto [manifest, pack] = TRY(manifest_signed_by(portal, latest, keys));
  return VerifiedPack{std::move(manifest), std::move(pack), std::nullopt};
}

std::optional<Result<SignedKeyStatement>> verified_key_statement(std::string_view portal,
                                                                 const tovik_json::Value& latest,
                                                                 const SignerSet& set) {
  const auto statement_path = portal_path(latest, "key_statement");
  const auto assertion_path = portal_path(latest, "key_assertion");
  if (!statement_path || !assertion_path) return std::nullopt;
  auto statement = http::get_limited(portal, *statement_path, key_statement_limit);
  if (!statement) return tovik::fail(std::move(statement).error());
  auto assertion = http::get_limited(portal, *assertion_path, assertion_limit);
  if (!assertion) return tovik::fail(std::move(assertion).error());
  return SignedKeyStatement::verified(set, std::move(*statement), std::move(*assertion));
}

}  // namespace tovik_update::signing
