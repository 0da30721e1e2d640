/*
 * Turns stored signer descriptions into checked signer sets, and sets back into text. Bytes are
 * bounded in size, read into unchecked JSON records, and converted one signer at a time; the
 * one-key file takes a shorter way. Both ways, and each change to a set, end in the same final
 * check of count and distinct ids. A change copies the signers into a new set and is measured as
 * text before it is handed out. Nothing here writes to disk.
 */
#include "update/signing/signers.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/utf8.hpp"
#include "platform/files.hpp"
#include "update/signing/base64.hpp"
#include "update/store/names.hpp"

namespace tovik_update::signing {
namespace {

using tovik::Error;
using tovik::Result;

// SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 }, BIT STRING of 66 bytes }.
constexpr std::string_view p256_spki_header =
    "\x30\x59\x30\x13\x06\x07\x2a\x86\x48\xce\x3d\x02\x01\x06\x08\x2a\x86\x48\xce\x3d\x03\x01\x07\x03\x42"
    "\x00";

// Covers the controls up to 0x1f, then 0x7f to 0x9f. The plain space, 0x20, is not caught here;
// plain_text refuses it through the white space test.
bool control(char32_t c) { return c <= 0x1f || (c >= 0x7f && c <= 0x9f); }

struct SetJson {
  std::uint64_t version = 0;
  std::vector<SignerJson> signers;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("SetJson", required("version", &SetJson::version),
                              required("signers", &SetJson::signers));
  }
};

// A changed set is written to signers.json: one that the file's own read
// would refuse as too large would leave the folder without signers at the
// next start, so such a change is refused instead. Pretty-printing can make
// even a smaller set longer than the compact file it came from.
Result<SignerSet> fitting(Result<SignerSet> changed) {
  if (!changed) return changed;
  const std::string text = TRY(changed->to_json());
  // The pretty text is what gets measured, with the same limit and comparison as parse: 4096 bytes
  // still fit, 4097 do not.
  if (text.size() > signers_file_limit)
    return tovik::fail("the changed signer set would be over {} bytes", signers_file_limit);
  return changed;
}

}  // namespace

std::optional<std::string> spki_point(std::string_view spki) {
  // The size is tested first, which keeps spki[26] in range. The point starts at offset 26, so 91
  // bytes leave 65: the 04 marker and two 32-byte coordinates. Whether the point lies on the curve
  // is not tested here.
  if (spki.size() != 91 || !spki.starts_with(p256_spki_header) || spki[26] != '\x04') return std::nullopt;
  return std::string(spki.substr(26));
}

bool plain_text(std::string_view text) {
  // The limit counts bytes, not characters: 128 two-byte characters fill it.
  if (text.empty() || text.size() > 256) return false;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t length = 0;
    const auto c = tovik::utf8::decode(text.substr(i), length);
    if (!c || control(*c) || tovik::utf8::is_white_space(*c)) return false;
    // decode reports how many bytes the character took, so a two-byte character moves i by 2 and
    // the next round starts on a character boundary.
    i += length;
  }
  return true;
}

Result<std::string> read_bounded(const std::filesystem::path& path, std::uint64_t limit) {
  return tovik::platform::read_capped(
      path, static_cast<std::size_t>(limit), tovik::platform::Longer::fail,
      {.cannot_read = "cannot open {path}", .too_long = "{path} is too large"});
}

Result<Signer> Signer::from_json(SignerJson json) {
  // The id is checked before anything else because the later messages print it as it is.
  if (!plain_name(json.id)) return tovik::fail("a signer's id is not a plain name");
  auto key = base64::decode(json.public_key);
  if (!key) {
    return tovik::fail(
        Error(fmt::format("signer {}'s public key is not base64", json.id)).caused_by(key.error()));
  }
  if (json.kind == "ed25519") {
    // An Ed25519 key is stored raw, with no header, so its length is the only thing to test. An
    // rp_id or origin given with this kind is dropped.
    if (key->size() != 32) return tovik::fail("signer {}'s public key is not an Ed25519 key", json.id);
    return Signer{std::move(json.id), Ed25519{std::move(*key)}};
  }
  if (json.kind == "passkey-p256") {
    // The point is extracted only as a test. The signer keeps the whole 91 bytes, which to_json
    // needs, and verification extracts the point again.
    if (!spki_point(*key)) return tovik::fail("signer {}'s public key is not a P-256 key", json.id);
    // Both members are optional in the record, so their presence must be tested before they are
    // dereferenced.
    if (!json.rp_id || !json.origin || !plain_text(*json.rp_id) || !plain_text(*json.origin)) {
      return tovik::fail("passkey {} names no relying party or origin", json.id);
    }
    return Signer{std::move(json.id),
                  PasskeyP256{std::move(*key), std::move(*json.rp_id), std::move(*json.origin)}};
  }
  return tovik::fail("signer {} is of an unknown kind {}", json.id, tovik_json::quote(json.kind));
}

SignerJson Signer::to_json() const {
  if (const auto* ed = std::get_if<Ed25519>(&key)) {
    return SignerJson{id, "ed25519", base64::encode(ed->public_key), std::nullopt, std::nullopt};
  }
  // With two kinds in the variant, whatever is not Ed25519 must be a passkey. A third kind would
  // make this get throw until it has its own branch.
  const auto& pk = std::get<PasskeyP256>(key);
  return SignerJson{id, "passkey-p256", base64::encode(pk.spki), pk.rp_id, pk.origin};
}

Result<SignerSet> SignerSet::make(std::vector<Signer> signers) {
  if (signers.empty()) return tovik::fail("a signer set holds no signer");
  if (signers.size() > max_signers)
    return tovik::fail("a signer set holds more than {} signers", max_signers);
  for (std::size_t i = 0; i < signers.size(); ++i) {
    // Each signer is compared with those before it. With the count already bounded to 8, that is
    // at most 28 comparisons.
    for (std::size_t j = 0; j < i; ++j) {
      if (signers[j].id == signers[i].id) return tovik::fail("signer {} twice", signers[i].id);
    }
  }
  return SignerSet(std::move(signers));
}

Result<SignerSet> SignerSet::parse(std::string_view bytes) {
  if (bytes.size() > signers_file_limit)
    return tovik::fail("{} is over {} bytes", "signers.json", signers_file_limit);
  auto json = tovik_json::from_text<SetJson>(bytes);
  if (!json) return tovik::fail(Error("signers.json is not valid").caused_by(json.error()));
  if (json->version != 1) return tovik::fail("signers.json is of another version");
  // Refuses an overlong list before any key is decoded; make repeats the test for its other
  // callers.
  if (json->signers.size() > max_signers)
    return tovik::fail("signers.json holds more than {} signers", max_signers);
  std::vector<Signer> signers;
  // One bad signer fails the whole file, so a set never comes back with entries silently missing.
  for (SignerJson& s : json->signers) signers.push_back(TRY(Signer::from_json(std::move(s))));
  return make(std::move(signers));
}

Result<SignerSet> SignerSet::from_update_pub(std::string_view bytes) {
  if (bytes.size() != 32) return tovik::fail("update.pub is not an Ed25519 key");
  // The raw key file carries no id, so the signer gets this fixed one. Assertions must use it to
  // be matched, and so must a removal.
  return make({Signer{"phone-service", Ed25519{std::string(bytes)}}});
}

Result<SignerSet> SignerSet::read(const std::filesystem::path& folder) {
  const std::filesystem::path json = folder / signers_file;
  std::error_code ec;
  // With ec, a failed query counts as false instead of throwing. Once signers.json is found to be
  // a file, a read or parse error is returned and update.pub is not tried.
  if (std::filesystem::is_regular_file(json, ec)) return parse(TRY(read_bounded(json, signers_file_limit)));
  return from_update_pub(TRY(read_bounded(folder / "update.pub", update_pub_limit)));
}

const Signer* SignerSet::find(std::string_view id) const {
  for (const Signer& s : signers_) {
    // The pointer leads into this set's own vector, so it must not outlive the set.
    if (s.id == id) return &s;
  }
  return nullptr;
}

Result<SignerSet> SignerSet::with(const KeyAction& action) const {
  if (const auto* add = std::get_if<KeyAction::Add>(&action.value)) {
    if (find(add->signer.id) != nullptr)
      return tovik::fail("signer {} is in the set already", add->signer.id);
    std::vector<Signer> next = signers_;
    next.push_back(add->signer);
    return fitting(make(std::move(next)));
  }
  if (const auto* remove = std::get_if<KeyAction::Remove>(&action.value)) {
    if (find(remove->id) == nullptr) return tovik::fail("signer {} is not in the set", remove->id);
    std::vector<Signer> next;
    for (const Signer& s : signers_) {
      if (s.id != remove->id) next.push_back(s);
    }
    // Tested here for a clearer message; make would refuse the empty list as well.
    if (next.empty()) return tovik::fail("the last signer cannot be removed");
    return fitting(make(std::move(next)));
  }
  // Only a cancel gets this far: it carries a nonce and no signer.
  return tovik::fail("a cancel changes no signer set");
}

Result<std::string> SignerSet::to_json() const {
  // The version written must stay the one that parse accepts.
  SetJson json{1, {}};
  for (const Signer& s : signers_) json.signers.push_back(s.to_json());
  // The record table fixes the members and their order; the tree writer
  // lays them out one a line.
  const tovik_json::Value tree = TRY(tovik_json::parse(tovik_json::to_json(json)));
  std::string out;
  tovik_json::write_pretty(out, tree);
  return out;
}

}  // namespace tovik_update::signing
