/*
 * Turns a launcher folder on disk into the values the rest of the launcher works from.
 * Folder::open gathers launcher.json, the signers, an optional loopback portal and the realm
 * trust, and returns at the first failure. Running::find takes that opened Folder and reads either
 * a named pack file or the bundled one, which settles both the manifest and the build's directory.
 * Portal trouble is treated apart: a bad editor.json is passed over, and a bad portal address is
 * stored until client() is called.
 */
#include "launcher/folder/folder.hpp"

#include <system_error>

#include "base/decimal.hpp"
#include "json/parse.hpp"
#include "launcher-choice/folder.hpp"
#include "platform/files.hpp"
#include "realm-trust/trust.hpp"

namespace tovik_launcher::folder {
namespace {

namespace fs = std::filesystem;
namespace names = tovik_launcher_choice::folder;

constexpr std::string_view loopback_prefix = "http://127.0.0.1:";

// A repeated key means its last value, as every other reader of these
// files takes it.
const std::string* text_of(const tovik_json::Value& document, std::string_view key) {
  // Null covers a missing key and a value that is no string alike, so callers report both as the
  // key not being named.
  const tovik_json::Value* value = document.find_last(key);
  return value == nullptr ? nullptr : value->string();
}

std::string without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

tovik::Error names_no(std::string_view key) {
  return tovik::Error(fmt::format("{} names no {}", names::launcher_file, key));
}

// The manifest bytes of a pack file. One byte past the manifest's own cap
// is enough for its parser to refuse an oversized file in its own words,
// without this read ever holding more.
tovik::Result<std::string> read_pack(const fs::path& path) {
  return tovik::platform::read_capped(path, tovik_update::Manifest::max_bytes + 1,
                                      tovik::platform::Longer::cut, {.cannot_read = ""});
}

}  // namespace

// Longer::fail turns an oversized file into an error, where read_pack cuts it and leaves the
// refusal to the manifest parser.
tovik::Result<std::string> read_small(const fs::path& path) {
  return tovik::platform::read_capped(
      path, names::max_small_file_bytes, tovik::platform::Longer::fail,
      {.cannot_read = "cannot open {path}", .too_long = "{path} is too large"});
}

std::optional<std::string> local_portal(const fs::path& root) {
  const fs::path path = root / names::editor_file;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  const auto bytes = read_small(path);
  if (!bytes) return std::nullopt;
  const auto document = tovik_json::parse(*bytes);
  if (!document) return std::nullopt;
  const std::string* portal = text_of(*document, "portal");
  if (portal == nullptr || portal->size() <= loopback_prefix.size() ||
      !portal->starts_with(loopback_prefix)) {
    return std::nullopt;
  }
  std::string_view port = *portal;
  port.remove_prefix(loopback_prefix.size());
  while (port.ends_with('/')) port.remove_suffix(1);
  // The whole remainder must be a number that fits 16 bits: "+008080///" has lost its slashes by
  // now and gives 8080, while "65536" and "8080/x" give none.
  const std::optional<std::uint16_t> number = tovik::parse_decimal<std::uint16_t>(port, tovik::Plus::allowed);
  if (!number || *number == 0) return std::nullopt;
  // Rebuilt from the number, so that a sign, leading zeros or slashes never
  // reach the portal client.
  return fmt::format("{}{}", loopback_prefix, *number);
}

tovik::Result<Folder> Folder::open(const fs::path& root) {
  const std::string bytes = TRY(read_small(root / names::launcher_file));
  auto parsed = tovik_json::parse(bytes);
  if (!parsed) {
    return tovik::fail(
        std::move(parsed).error().context(fmt::format("{} is not valid", names::launcher_file)));
  }
  const tovik_json::Value& document = *parsed;

  // Read before any key is looked up, so a signer failure is reported ahead of a missing portal or
  // server.
  tovik_update::signing::SignerSet signers = TRY(tovik_update::signing::SignerSet::read(root));

  std::string portal;
  // A loopback portal wins over launcher.json's, whose "portal" key may then be absent.
  if (std::optional<std::string> local = local_portal(root)) {
    portal = std::move(*local);
  } else if (const std::string* written = text_of(document, "portal")) {
    portal = *written;
  } else {
    return tovik::fail(names_no("portal"));
  }

  const std::string* site = text_of(document, "site");
  // Without a "site" text the site follows whichever portal was chosen above, loopback included. A
  // site written as "" or "///" counts as given and ends up empty.
  std::string site_base = without_trailing_slashes(site != nullptr ? *site : portal);

  const std::string* server = text_of(document, "server");
  if (server == nullptr) return tovik::fail(names_no("server"));

  std::optional<std::string> gateway;
  // An empty gateway text means no gateway, unlike server, platform and app, which are kept even
  // when empty.
  if (const std::string* written = text_of(document, "gateway"); written != nullptr && !written->empty()) {
    gateway = *written;
  }

  const std::string* platform = text_of(document, "platform");
  if (platform == nullptr) return tovik::fail(names_no("platform"));

  const std::string* app = text_of(document, "app");
  if (app == nullptr) return tovik::fail(names_no("app"));

  std::string trust = TRY(tovik_realm_trust::read_trust(root / names::server_certificate_file));
  // Parsed before portal is moved into the result below. A failed parse is stored, not returned,
  // so open still succeeds.
  auto portal_address = tovik_update::http::Portal::parse(portal);
  return Folder{.root = root,
                .server = *server,
                .gateway = std::move(gateway),
                .portal = std::move(portal),
                .site = std::move(site_base),
                .platform = *platform,
                .app = *app,
                .trust = std::move(trust),
                .signers = std::move(signers),
                .portal_address = std::move(portal_address)};
}

fs::path Folder::game() const { return root / names::game_folder; }

fs::path Folder::builds() const { return game() / names::builds_folder; }

fs::path Folder::crashes() const { return game() / names::crashes_folder; }

tovik::Result<tovik_update::http::Client> Folder::client(const tovik_update::http::Options& options) const {
  if (!portal_address) return std::unexpected(portal_address.error());
  return tovik_update::http::Client{*portal_address, options};
}

tovik::Result<Running> Running::find(const Folder& folder, const std::optional<fs::path>& pack) {
  if (pack) {
    const std::string bytes = TRY(read_pack(*pack));
    tovik_update::Manifest manifest = TRY(tovik_update::Manifest::parse(bytes));
    // The build name becomes a path component here, so it must come from a parsed manifest: the
    // parser refuses names such as "../x".
    fs::path dir = folder.builds() / manifest.build;
    return Running{.manifest = std::move(manifest), .dir = std::move(dir), .downloaded = true};
  }
  const fs::path bundled = folder.root / names::bundled_folder;
  const std::string bytes = TRY(read_pack(bundled / names::bundled_pack_file));
  // Not a TRY, because the bundled manifest's parse error gets its file name added first; a read
  // error above goes out bare.
  auto manifest = tovik_update::Manifest::parse(bytes);
  if (!manifest) {
    return tovik::fail(std::move(manifest).error().context(
        fmt::format("{}/{}", names::bundled_folder, names::bundled_pack_file)));
  }
  return Running{.manifest = std::move(*manifest), .dir = bundled, .downloaded = false};
}

bool Running::has_game() const {
  // Both tests are needed: a file on disk that the manifest does not list is no game, nor is a
  // listed one that is missing. The error_code overload makes a failed lookup count as false
  // instead of throwing.
  if (manifest.entry(game_program) == nullptr) return false;
  std::error_code ec;
  return fs::is_regular_file(dir / game_program, ec);
}

}  // namespace tovik_launcher::folder
