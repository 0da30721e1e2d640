#pragma once

// The update signers a launcher folder trusts, and their files: signers.json
// (the set, pretty-printed) and the older update.pub (one raw Ed25519 key).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "json/record.hpp"

namespace tovik_update::signing {

struct Ed25519 {
  std::string public_key;  // 32 raw bytes
  bool operator==(const Ed25519&) const = default;
};

struct PasskeyP256 {
  std::string spki;  // 91-byte DER SubjectPublicKeyInfo, uncompressed point
  std::string rp_id;
  std::string origin;
  bool operator==(const PasskeyP256&) const = default;
};

using SignerKey = std::variant<Ed25519, PasskeyP256>;

// One signer as JSON holds it, before any check.
struct SignerJson {
  std::string id;
  std::string kind;
  std::string public_key;
  std::optional<std::string> rp_id;
  std::optional<std::string> origin;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("SignerJson", required("id", &SignerJson::id),
                              required("kind", &SignerJson::kind),
                              required("public_key", &SignerJson::public_key),
                              optional("rp_id", &SignerJson::rp_id).omitted_when_empty(),
                              optional("origin", &SignerJson::origin).omitted_when_empty());
  }
};

struct Signer {
  std::string id;
  SignerKey key;

  static tovik::Result<Signer> from_json(SignerJson json);
  SignerJson to_json() const;
  bool operator==(const Signer&) const = default;
};

// The change a key statement asks for.
struct KeyAction {
  struct Add {
    Signer signer;
    bool operator==(const Add&) const = default;
  };
  struct Remove {
    std::string id;
    bool operator==(const Remove&) const = default;
  };
  struct Cancel {
    std::string nonce;
    bool operator==(const Cancel&) const = default;
  };
  std::variant<Add, Remove, Cancel> value;
  bool operator==(const KeyAction&) const = default;
};

// In the launcher folder, beside the build folders.
inline constexpr std::string_view signers_file = "signers.json";
inline constexpr std::size_t max_signers = 8;
inline constexpr std::uint64_t signers_file_limit = 4096;
inline constexpr std::uint64_t update_pub_limit = 32;

// 1 to 8 signers with distinct ids, in the order of the file or of the changes
// that built it. Never changed in place.
class SignerSet {
 public:
  static tovik::Result<SignerSet> make(std::vector<Signer> signers);
  static tovik::Result<SignerSet> parse(std::string_view bytes);
  static tovik::Result<SignerSet> from_update_pub(std::string_view bytes);
  // <folder>/signers.json when it is a file, else <folder>/update.pub.
  static tovik::Result<SignerSet> read(const std::filesystem::path& folder);

  tovik::Result<SignerSet> with(const KeyAction& action) const;
  // The text of signers.json.
  tovik::Result<std::string> to_json() const;

  const std::vector<Signer>& signers() const { return signers_; }
  // The first signer with this id, compared byte for byte.
  const Signer* find(std::string_view id) const;
  bool operator==(const SignerSet&) const = default;

 private:
  explicit SignerSet(std::vector<Signer> signers) : signers_(std::move(signers)) {}
  std::vector<Signer> signers_;
};

// The 65 bytes from the 04 on when `spki` is exactly a P-256 SubjectPublicKeyInfo
// with an uncompressed point.
std::optional<std::string> spki_point(std::string_view spki);

// 1 to 256 bytes of UTF-8 without white space or control characters.
bool plain_text(std::string_view text);

// A whole file of at most `limit` bytes.
tovik::Result<std::string> read_bounded(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace tovik_update::signing
