/*
 * Builds releases and signer changes as strings in memory, then puts them on a test portal. Game
 * and editor releases share release_at, which renders the pack, pins its hash in a statement,
 * signs that statement and names both documents in the latest text. The legacy form signs the pack
 * itself. Nothing reaches the portal until a publish overload or publish_editor is given the
 * finished struct, whose paths and texts must stay together.
 */
#include "testbed/signing/release.hpp"

#include <fmt/format.h>

#include "base/sha256.hpp"

namespace tovik::testbed::signing {
namespace {

// Leaves the JSON object open after "app": the caller appends its own members, starting with a
// comma, and the closing brace.
std::string latest_head(const ReleaseOptions& o) {
  return fmt::format(R"({{"build":{},"version":{},"app":{})", json_string(o.build), o.version,
                     json_string(o.app));
}

// Where a release's documents live: "/<platform>" for the game's,
// "/<platform>/editor" for the world editor's of the same build.
std::string base_of(const ReleaseOptions& o, bool editor) {
  return editor ? fmt::format("/{}/editor", o.platform) : fmt::format("/{}", o.platform);
}

std::string pack_path_of(const ReleaseOptions& o, bool editor = false) {
  return fmt::format("{}/packs/{}.json", base_of(o, editor), o.build);
}

void publish_files(Portal& portal, const ReleaseOptions& o) {
  for (const BuildFile& f : o.files) portal.put_store_file(f.content);
}

}  // namespace

// "sha256" and "size" describe the plain content; only "packed" is measured on the gzip output.
// Without files the array is empty.
std::string pack_of(const ReleaseOptions& o) {
  std::vector<std::string> entries;
  for (const BuildFile& f : o.files) {
    entries.push_back(fmt::format(R"({{"path":{},"sha256":"{}","size":{},"packed":{}}})", json_string(f.path),
                                  Sha256::hex_of(f.content), f.content.size(), gzip(f.content).size()));
  }
  return fmt::format(R"({{"build":{},"version":{},"app":{},"files":[{}]}})", json_string(o.build), o.version,
                     json_string(o.app), fmt::join(entries, ","));
}

static Result<SignedRelease> release_at(const Signer& signer, ReleaseOptions options, bool editor) {
  SignedRelease r;
  r.pack_path = pack_path_of(options, editor);
  r.pack = pack_of(options);
  ReleaseSpec spec;
  spec.platform = options.platform;
  spec.release = options.release;
  spec.build = options.build;
  spec.app = options.app;
  spec.pack_path = r.pack_path;
  spec.pack_sha256 = Sha256::hex_of(r.pack);
  for (const BuildFile& f : options.files) {
    // Only files at the top of the build folder are pinned: "a.exe" is, "data/a.bin" is not. A
    // repeated path keeps the hash of its last entry seen.
    if (f.path.find('/') == std::string::npos) spec.files[f.path] = Sha256::hex_of(f.content);
    // Stops at 16 distinct names; later files are still in the pack, whose hash the statement
    // carries.
    if (spec.files.size() == 16) break;
  }
  r.statement = release_statement(spec);
  r.statement_path = fmt::format("{}/releases/{}/statement.json", base_of(options, editor), options.build);
  r.assertion = TRY(assertion(signer, r.statement));
  r.assertion_path = fmt::format("{}/releases/{}/assertion.json", base_of(options, editor), options.build);
  r.latest = latest_head(options) + fmt::format(R"(,"statement":{},"assertion":{}}})",
                                                json_string(r.statement_path), json_string(r.assertion_path));
  // Moved last, because every path and text above reads options.
  r.options = std::move(options);
  return r;
}

Result<SignedRelease> signed_release(const Signer& signer, ReleaseOptions options) {
  return release_at(signer, std::move(options), false);
}

Result<SignedRelease> editor_release(const Signer& signer, ReleaseOptions options) {
  return release_at(signer, std::move(options), true);
}

// There is no statement here: the signature covers the pack's bytes directly, and latest names the
// pack and its ".sig" file.
Result<LegacyRelease> legacy_release(const Ed25519Key& key, ReleaseOptions options) {
  LegacyRelease r;
  r.pack_path = pack_path_of(options);
  r.pack = pack_of(options);
  r.signature = TRY(sign(key, r.pack));
  r.signature_path = r.pack_path + ".sig";
  r.latest = latest_head(options) + fmt::format(R"(,"pack":{},"signature":{}}})", json_string(r.pack_path),
                                                json_string(r.signature_path));
  r.options = std::move(options);
  return r;
}

Result<SignedKeyChange> key_change(const Signer& signer, std::string statement, std::string_view name) {
  SignedKeyChange c;
  // Signs before the next line moves the statement away.
  c.assertion = TRY(assertion(signer, statement));
  c.statement = std::move(statement);
  c.statement_path = fmt::format("/keys/{}/statement.json", name);
  c.assertion_path = fmt::format("/keys/{}/assertion.json", name);
  return c;
}

std::string announce(std::string_view latest, const SignedKeyChange& change) {
  // Cuts at the last closing brace, the outer one of a JSON object, so that members can be added;
  // the format below closes it again.
  std::string out(latest.substr(0, latest.rfind('}')));
  // True when the opening brace is the last thing left besides white space. So "{}" gets no comma
  // before the new member, while {"build":"b1"} does.
  const bool empty = out.find_last_not_of(" \t\r\n") == out.find('{');
  out += fmt::format(R"({}"key_statement":{},"key_assertion":{}}})", empty ? "" : ",",
                     json_string(change.statement_path), json_string(change.assertion_path));
  return out;
}

void publish(Portal& portal, const SignedRelease& r) {
  publish_files(portal, r.options);
  portal.put(r.pack_path, r.pack);
  portal.put(r.statement_path, r.statement);
  portal.put(r.assertion_path, r.assertion);
  // Put last, after the documents it names.
  portal.put(fmt::format("/{}/latest.json", r.options.platform), r.latest);
}

void publish_editor(Portal& portal, const SignedRelease& r) {
  publish_files(portal, r.options);
  portal.put(r.pack_path, r.pack);
  portal.put(r.statement_path, r.statement);
  portal.put(r.assertion_path, r.assertion);
  portal.put(fmt::format("/{}/editor.json", r.options.platform), r.latest);
}

void publish(Portal& portal, const LegacyRelease& r) {
  publish_files(portal, r.options);
  portal.put(r.pack_path, r.pack);
  portal.put(r.signature_path, r.signature);
  portal.put(fmt::format("/{}/latest.json", r.options.platform), r.latest);
}

// Leaves latest.json alone: the text from announce has to be put on the portal separately.
void publish(Portal& portal, const SignedKeyChange& c) {
  portal.put(c.statement_path, c.statement);
  portal.put(c.assertion_path, c.assertion);
}

}  // namespace tovik::testbed::signing
