/*
 * Reads paths out of the latest-release document and turns pack bytes into a manifest once they
 * are tied to a signer. On the legacy route, legacy_manifest checks the pack's own signature with
 * the keys from legacy_keys. On the other, signed_release yields a checked statement, whose hash
 * and build released_manifest holds the pack to. Both routes parse the pack only after the
 * signature or hash matches, then compare builds.
 */
#include "update/signing/release.hpp"

#include "base/sha256.hpp"
#include "update/signing/keys.hpp"

namespace tovik_update::signing {
namespace {

// A member is looked up only in an object; in anything else it is absent.
const tovik_json::Value* member(const tovik_json::Value& document, std::string_view name) {
  return document.object() != nullptr ? document.find(name) : nullptr;
}

}  // namespace

std::optional<std::string> portal_path(const tovik_json::Value& latest, std::string_view name) {
  const tovik_json::Value* v = member(latest, name);
  if (v == nullptr || v->string() == nullptr || !v->string()->starts_with('/')) return std::nullopt;
  return *v->string();
}

// With "statement": 5, verified_pack still takes the signed route and verified_release then fails,
// so a malformed statement does not fall back to the legacy route.
bool names_statement(const tovik_json::Value& latest) { return member(latest, "statement") != nullptr; }

std::vector<std::string> legacy_keys(const SignerSet& set) {
  std::vector<std::string> keys;
  for (const Signer& s : set.signers()) {
    if (const auto* ed = std::get_if<Ed25519>(&s.key)) keys.push_back(ed->public_key);
  }
  return keys;
}

tovik::Result<Manifest> legacy_manifest(const tovik_json::Value& latest, std::string_view pack,
                                        std::string_view signature, const std::vector<std::string>& keys) {
  // Stays false for an empty key list, so having no keys means refusal.
  bool signed_by_one = false;
  for (const std::string& key : keys) {
    if (keys::ed25519_verifies(key, pack, signature)) {
      signed_by_one = true;
      break;
    }
  }
  if (!signed_by_one) return tovik::fail("the pack's signature does not match the app's key");

  Manifest manifest = TRY(Manifest::parse(pack));
  // The signature covers the pack but not the document, so this comparison catches a document that
  // names another build.
  const tovik_json::Value* build = member(latest, "build");
  if (build == nullptr || build->string() == nullptr || *build->string() != manifest.build) {
    return tovik::fail("the pack is for build {}", manifest.build);
  }
  return manifest;
}

tovik::Result<SignedRelease> signed_release(const SignerSet& set, std::string_view statement,
                                            std::string_view assertion) {
  std::string signer = TRY(verify(set, statement, assertion));
  ReleaseStatement release = TRY(ReleaseStatement::parse(statement));
  return SignedRelease{std::move(release), std::move(signer)};
}

tovik::Result<Manifest> released_manifest(const ReleaseStatement& release, std::string_view pack) {
  // The hash ties these bytes to the statement, so the pack needs no signature of its own. That
  // holds only if the release came through signed_release; a statement merely parsed proves
  // nothing.
  if (tovik::Sha256::hex_of(pack) != release.pack.sha256) {
    return tovik::fail("the pack is not the one the release statement signed");
  }
  Manifest manifest = TRY(Manifest::parse(pack));
  if (manifest.build != release.build) {
    return tovik::fail("the pack is for build {}, and the release statement for {}", manifest.build,
                       release.build);
  }
  return manifest;
}

}  // namespace tovik_update::signing
