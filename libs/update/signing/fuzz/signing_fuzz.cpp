// libFuzzer target: what the update signers' files and the portal's signed
// statements bring in. The input is up to four parts split at NUL bytes
// (which no JSON text holds): a signer file (signers.json, or update.pub when
// 32 raw bytes), a statement, its assertion and a pack. Whatever is accepted
// must write back to what reads the same, and a signer set changed by a key
// statement must still be a file the next start can read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/test_support/fuzz.hpp"
#include "json/parse.hpp"
#include "update/signing/base64.hpp"
#include "update/signing/release.hpp"
#include "update/signing/signers.hpp"
#include "update/signing/signing.hpp"

namespace {

using tovik::test_support::require;

namespace signing = tovik_update::signing;
namespace base64 = tovik_update::base64;

std::vector<std::string_view> parts_of(std::string_view bytes, std::size_t most) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < most) {
    const std::size_t nul = bytes.find('\0');
    if (nul == std::string_view::npos) break;
    parts.push_back(bytes.substr(0, nul));
    bytes.remove_prefix(nul + 1);
  }
  parts.push_back(bytes);
  parts.resize(most);
  return parts;
}

// The strict decoders promise one spelling per byte string.
void check_base64(std::string_view text) {
  if (const auto bytes = base64::decode(text)) require(base64::encode(*bytes) == text);
  if (const auto bytes = base64::decode_url(text)) require(base64::encode_url(*bytes) == text);
}

// What a set writes must read back as itself. A changed set is written, so
// it must also fit the file's own cap; a set only read never is.
void check_written(const signing::SignerSet& set, bool changed) {
  const auto text = set.to_json();
  require(text.has_value());
  if (!changed && text->size() > signing::signers_file_limit) return;
  const auto again = signing::SignerSet::parse(*text);
  require(again.has_value() && *again == set);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> parts = parts_of(bytes, 4);
  const std::string_view signer_file = parts[0];
  const std::string_view statement = parts[1];
  const std::string_view assertion = parts[2];
  const std::string_view pack = parts[3];

  auto set = signing::SignerSet::parse(signer_file);
  if (!set) set = signing::SignerSet::from_update_pub(signer_file);
  if (set) {
    require(!set->signers().empty() && set->signers().size() <= signing::max_signers);
    check_written(*set, false);
  }

  if (const auto key = signing::KeyStatement::parse(statement)) {
    require(signing::lower_hex(key->nonce));
    if (set) {
      if (const auto changed = set->with(key->action)) check_written(*changed, true);
    }
  }

  if (const auto release = signing::ReleaseStatement::parse(statement)) {
    require(release->files.size() <= signing::max_release_files);
    require(release->pack.path.starts_with('/'));
    if (const auto manifest = signing::released_manifest(*release, pack)) {
      require(manifest->build == release->build);
    }
  }

  if (set) {
    if (const auto signer = signing::verify(*set, statement, assertion)) {
      require(set->find(*signer) != nullptr);
    }
    if (const auto latest = tovik_json::parse(statement)) {
      (void)signing::names_statement(*latest);
      if (const auto path = signing::portal_path(*latest, "pack")) require(path->starts_with('/'));
      (void)signing::legacy_manifest(*latest, pack, assertion, signing::legacy_keys(*set));
    }
  }

  check_base64(assertion);
  if (const auto point = signing::spki_point(pack)) require(point->size() == 65 && (*point)[0] == '\x04');
  return 0;
}
