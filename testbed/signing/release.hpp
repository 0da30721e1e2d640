#pragma once

// Whole signed releases for the testbed portal: a build's files, its pack
// (manifest), a release statement pinning the pack, the signer's assertion,
// and the latest.json that names them; also the older form (a pack with a
// detached Ed25519 signature) and signed signer changes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "testbed/portal/portal.hpp"
#include "testbed/signing/signing.hpp"

namespace tovik::testbed::signing {

struct BuildFile {
  std::string path;  // in the build folder
  std::string content;
};

struct ReleaseOptions {
  std::string platform = "pc";
  std::string release = "main";
  std::string build = "b1";
  std::uint64_t version = 1;
  std::string app = "pc-shell-1";
  std::vector<BuildFile> files;
};

// The pack as the portal serves it: every file with its SHA-256, size and
// gzip size.
std::string pack_of(const ReleaseOptions& options);

struct SignedRelease {
  ReleaseOptions options;
  std::string pack_path;  // "/<platform>/packs/<build>.json"
  std::string pack;
  std::string statement_path;
  std::string statement;
  std::string assertion_path;
  std::string assertion;
  // latest.json: "build", "version", "app", "statement", "assertion".
  std::string latest;
};
Result<SignedRelease> signed_release(const Signer& signer, ReleaseOptions options);

struct LegacyRelease {
  ReleaseOptions options;
  std::string pack_path;
  std::string pack;
  std::string signature_path;
  std::string signature;  // raw 64 bytes
  // latest.json: "build", "version", "app", "pack", "signature".
  std::string latest;
};
Result<LegacyRelease> legacy_release(const Ed25519Key& key, ReleaseOptions options);

struct SignedKeyChange {
  std::string statement_path;
  std::string statement;
  std::string assertion_path;
  std::string assertion;
};
// `name` tells announcements apart in the portal's paths.
Result<SignedKeyChange> key_change(const Signer& signer, std::string statement, std::string_view name = "k1");

// `latest` (a JSON object's text) with "key_statement" and "key_assertion"
// naming the change.
std::string announce(std::string_view latest, const SignedKeyChange& change);

// The world editor's release of a build: the same documents, kept apart
// from the game's under "/<platform>/editor/", its latest.json served as
// "/<platform>/editor.json" by publish_editor.
Result<SignedRelease> editor_release(const Signer& signer, ReleaseOptions options);

// Serves everything the release needs: documents, pack, the gzip store files,
// and latest.json at "/<platform>/latest.json".
void publish(Portal& portal, const SignedRelease& release);
// publish for an editor_release: its latest.json at "/<platform>/editor.json".
void publish_editor(Portal& portal, const SignedRelease& release);
void publish(Portal& portal, const LegacyRelease& release);
void publish(Portal& portal, const SignedKeyChange& change);

}  // namespace tovik::testbed::signing
