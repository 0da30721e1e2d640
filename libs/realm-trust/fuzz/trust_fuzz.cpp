// libFuzzer target: the realm trust files, which arrive in signed packs, and
// the trust blob made of them. The input is split at "TVKSPLIT" (which no
// certificate or deny list needs) into server.der, realm-ca.der and
// realm-deny.txt; a missing part leaves its file out. Whatever read_trust
// folds must decode to the same certificates (an empty file counting as
// none), and any blob that decodes must
// encode to one that decodes the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/test_support/fuzz.hpp"
#include "base/test_support/temp_dir.hpp"
#include "platform/files.hpp"
#include "realm-trust/trust.hpp"

namespace {

using tovik::test_support::require;

namespace fs = std::filesystem;
namespace realm = tovik_realm_trust;

constexpr std::string_view separator = "TVKSPLIT";

const fs::path& folder() {
  static const tovik::test_support::TempDir dir("tovik-trust-fuzz");
  return dir.path();
}

std::vector<std::string_view> parts_of(std::string_view bytes) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = bytes.find(separator);
    parts.push_back(bytes.substr(0, at));
    if (at == std::string_view::npos) break;
    bytes.remove_prefix(at + separator.size());
  }
  return parts;
}

bool same(const realm::Trust& a, const realm::Trust& b) {
  return a.denied == b.denied && a.legacy == b.legacy && a.root == b.root;
}

void check_blob(std::string_view blob) {
  const auto trust = realm::Trust::decode(blob);
  if (!trust) return;
  require(trust->denied.size() <= realm::max_denied_fingerprints);
  const auto again = realm::Trust::decode(realm::Trust::encode(*trust));
  require(again.has_value() && same(*again, *trust));
  (void)realm::Trust::verifier(*trust);
}

void check_files(const std::vector<std::string_view>& parts) {
  const fs::path& top = folder();
  const fs::path files[] = {top / "server.der", top / realm::realm_ca_file, top / realm::realm_deny_file};
  std::error_code ignored;
  for (const fs::path& file : files) fs::remove(file, ignored);
  for (std::size_t i = 0; i < std::size(files) && i < parts.size(); ++i) {
    if (!tovik::platform::write_plain(files[i], parts[i])) std::abort();
  }
  const auto blob = realm::read_trust(files[0]);
  if (!blob) return;
  const auto trust = realm::Trust::decode(*blob);
  // Two empty certificate files hold no certificate, which the blob refuses.
  if (parts[0].empty() && (parts.size() < 2 || parts[1].empty())) return;
  require(trust.has_value());
  // An empty certificate file is no certificate in the structured form.
  require(trust->legacy.value_or("") == parts[0]);
  require(trust->root.value_or("") == (parts.size() < 2 ? std::string_view() : parts[1]));
  check_blob(*blob);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_files(parts_of(bytes));
  check_blob(bytes);
  return 0;
}
