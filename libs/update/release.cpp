/*
 * Fetches what a latest-release document names and has the signing checks judge it before a
 * manifest is returned. verified_pack picks between two routes: verified_release when the document
 * names a statement, otherwise manifest_signed_by with the set's Ed25519 keys.
 * verified_key_statement stands apart and looks only for an announced signer change. The first
 * failed fetch or check ends a call with its error.
 */
#include "update/release.hpp"

namespace tovik_update {

using tovik::Result;

Result<std::pair<Manifest, std::string>> manifest_signed_by(const http::Client& client,
                                                            const tovik_json::Value& latest,
                                                            const std::vector<std::string>& keys) {
  const auto pack_path = signing::portal_path(latest, "pack");
  if (!pack_path) return tovik::fail("latest.json names no {}", "pack");
  std::string pack = TRY(http::get_limited(client, *pack_path, signing::manifest_limit));
  const auto signature_path = signing::portal_path(latest, "signature");
  if (!signature_path) return tovik::fail("latest.json names no {}", "signature");
  const std::string signature =
      TRY(http::get_limited(client, *signature_path, signing::legacy_signature_limit));

  Manifest manifest = TRY(signing::legacy_manifest(latest, pack, signature, keys));
  // The pack is moved out only after legacy_manifest has read it, so the caller gets the very
  // bytes whose signature matched.
  return std::pair<Manifest, std::string>{std::move(manifest), std::move(pack)};
}

}  // namespace tovik_update

namespace tovik_update::signing {

Result<VerifiedRelease> verified_release(const http::Client& client, const tovik_json::Value& latest,
                                         const SignerSet& set) {
  // Both paths are settled before the first fetch, so a document lacking either costs no request.
  const auto statement_path = portal_path(latest, "statement");
  if (!statement_path) return tovik::fail("latest.json names no statement");
  const auto assertion_path = portal_path(latest, "assertion");
  if (!assertion_path) return tovik::fail("latest.json names no assertion");

  const std::string statement = TRY(http::get_limited(client, *statement_path, release_statement_limit));
  const std::string assertion = TRY(http::get_limited(client, *assertion_path, assertion_limit));
  SignedRelease signed_by = TRY(signed_release(set, statement, assertion));

  // The path comes from the statement whose assertion was just checked, not from the document's
  // "pack" member, which this route never reads. A signed path does not fix what is served there,
  // so released_manifest still has to check the bytes.
  std::string pack = TRY(http::get_limited(client, signed_by.release.pack.path, manifest_limit));
  Manifest manifest = TRY(released_manifest(signed_by.release, pack));
  return VerifiedRelease{std::move(manifest), std::move(pack), std::move(signed_by.release),
                         std::move(signed_by.signer)};
}

Result<VerifiedPack> verified_pack(const http::Client& client, const tovik_json::Value& latest,
                                   const SignerSet& set) {
  if (names_statement(latest)) {
    VerifiedRelease r = TRY(verified_release(client, latest, set));
    return VerifiedPack{std::move(r.manifest), std::move(r.pack_bytes), std::move(r.release)};
  }
  const std::vector<std::string> keys = legacy_keys(set);
  // A set with no Ed25519 signer cannot take the legacy route and stops here, before anything is
  // fetched.
  if (keys.empty()) {
    return tovik::fail(
        "latest.json names no release statement, and this launcher takes only signed releases");
  }
  auto [manifest, pack] = TRY(manifest_signed_by(client, latest, keys));
  return VerifiedPack{std::move(manifest), std::move(pack), std::nullopt};
}

std::optional<Result<SignedKeyStatement>> verified_key_statement(const http::Client& client,
                                                                 const tovik_json::Value& latest,
                                                                 const SignerSet& set) {
  const auto statement_path = portal_path(latest, "key_statement");
  const auto assertion_path = portal_path(latest, "key_assertion");
  // A path that is not a string starting with "/" counts as absent too, and one path alone
  // announces nothing.
  if (!statement_path || !assertion_path) return std::nullopt;
  auto statement = http::get_limited(client, *statement_path, key_statement_limit);
  // A failed fetch comes back as a filled optional holding the error, which the caller can tell
  // from a document that announces nothing.
  if (!statement) return tovik::fail(std::move(statement).error());
  auto assertion = http::get_limited(client, *assertion_path, assertion_limit);
  if (!assertion) return tovik::fail(std::move(assertion).error());
  return SignedKeyStatement::verified(set, std::move(*statement), std::move(*assertion));
}

}  // namespace tovik_update::signing
