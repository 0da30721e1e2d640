#pragma once

// The checks that stand between a portal's latest-release document and a
// build manifest to install, on bytes already fetched: whatever the portal
// served is handed in, nothing here touches the network. The release fetch
// (update/release.hpp) fetches, then calls these in order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "json/value.hpp"
#include "update/signing/signers.hpp"
#include "update/signing/signing.hpp"
#include "update/store/manifest.hpp"

namespace tovik_update::signing {

inline constexpr std::uint64_t manifest_limit = Manifest::max_bytes;
inline constexpr std::uint64_t legacy_signature_limit = 64;

// The text of member `name` of latest.json when it is a portal path: a
// non-empty string beginning with "/". Beyond that the portal decides what it
// names. A document that is not an object names nothing.
std::optional<std::string> portal_path(const tovik_json::Value& latest, std::string_view name);

// Whether latest.json has a "statement" member at all, which selects the
// signed-statement path whatever its value.
bool names_statement(const tovik_json::Value& latest);

// The Ed25519 keys of the set, in order: the keys of the legacy path.
std::vector<std::string> legacy_keys(const SignerSet& set);

// The legacy path: `pack` under its detached Ed25519 `signature`, tried
// against `keys` in order, then read, and its build matched against the
// document's "build".
tovik::Result<Manifest> legacy_manifest(const tovik_json::Value& latest, std::string_view pack,
                                        std::string_view signature, const std::vector<std::string>& keys);

struct SignedRelease {
  ReleaseStatement release;
  std::string signer;
};

// The release statement, once its assertion is checked: the signature comes
// before anything in the statement is believed.
tovik::Result<SignedRelease> signed_release(const SignerSet& set, std::string_view statement,
                                            std::string_view assertion);

// The manifest that `release` pins: `pack` must hash to the statement's pack
// hash and be for the statement's build.
tovik::Result<Manifest> released_manifest(const ReleaseStatement& release, std::string_view pack);

}  // namespace tovik_update::signing
