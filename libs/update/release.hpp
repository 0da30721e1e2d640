#pragma once

// From a portal's latest-release document to a build manifest that a trusted
// signer released, and to the signer change the document may announce: the
// fetches, each followed by the check of what it brought (signing/release.hpp).
// Everything is fetched into memory and checked; nothing is written.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "json/value.hpp"
#include "update/http/http.hpp"
#include "update/signing/release.hpp"
#include "update/signing/signers.hpp"
#include "update/signing/signing.hpp"
#include "update/store/manifest.hpp"

namespace tovik_update {

// The legacy path: the manifest named by "pack" with a detached Ed25519
// signature named by "signature", tried against `keys` (32 bytes each) in order.
tovik::Result<std::pair<Manifest, std::string>> manifest_signed_by(const http::Client& client,
                                                                   const tovik_json::Value& latest,
                                                                   const std::vector<std::string>& keys);

}  // namespace tovik_update

namespace tovik_update::signing {

struct VerifiedRelease {
  Manifest manifest;
  std::string pack_bytes;  // exactly as fetched
  ReleaseStatement release;
  std::string signer;
};

struct VerifiedPack {
  Manifest manifest;
  std::string pack_bytes;                   // exactly as fetched
  std::optional<ReleaseStatement> release;  // absent on the legacy path
};

// A "statement" member of any value selects the signed-statement path;
// otherwise the legacy path with the set's Ed25519 keys.
tovik::Result<VerifiedPack> verified_pack(const http::Client& client, const tovik_json::Value& latest,
                                          const SignerSet& set);

tovik::Result<VerifiedRelease> verified_release(const http::Client& client, const tovik_json::Value& latest,
                                                const SignerSet& set);

// Nothing when the document announces no signer change.
std::optional<tovik::Result<SignedKeyStatement>> verified_key_statement(const http::Client& client,
                                                                        const tovik_json::Value& latest,
                                                                        const SignerSet& set);

}  // namespace tovik_update::signing
