#pragma once

// The launcher folder opened into a Folder, and the build the running window
// belongs to. Both are plain values: every worker gets its own deep copy.
//
//   const Folder folder = TRY(Folder::open(root));
//   const Running running = TRY(Running::find(folder, pack_path));   // none: the bundled build
//   if (running.has_game()) ...

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "update/http/http.hpp"
#include "update/signing/signers.hpp"
#include "update/store/manifest.hpp"

namespace tovik_launcher::folder {

// The game client's program, in the folder of every build that carries the
// game.
inline constexpr std::string_view game_program = "tovik-viewer.exe";
// The game client's own settings in <root>/game, shared by the game and the
// world editor; the launcher only tells them where it is.
inline constexpr std::string_view viewer_settings_file = "viewer-settings.json";

struct Folder {
  std::filesystem::path root;
  std::string server;                  // the realm server's address, as written
  std::optional<std::string> gateway;  // the realm gateway, when one is named
  std::string portal;                  // the update portal as written (or editor.json's loopback portal)
  std::string site;                    // the website, never ending in '/'
  std::string platform;                // the platform name in portal paths
  std::string app;                     // the app contract of this folder
  std::string trust;                   // the realm trust blob, handed on unread
  tovik_update::signing::SignerSet signers;
  // `portal` read once as an address; an address the portal client cannot
  // use keeps its error here, which every portal call of a worker then
  // reports, while the folder itself still opens (the game stays playable).
  tovik::Result<tovik_update::http::Portal> portal_address =
      std::unexpected(tovik::Error("no portal address"));

  // Reads launcher.json, the signers, editor.json's loopback portal and the
  // realm trust, in that order; the first failure ends it: "cannot open {}",
  // "{} is too large", "launcher.json is not valid", "launcher.json names no
  // {}" (portal, server, platform, app), or the signers' and trust's own.
  static tovik::Result<Folder> open(const std::filesystem::path& root);

  // <root>/game/builds, the folder of downloaded builds.
  std::filesystem::path builds() const;
  // <root>/game.
  std::filesystem::path game() const;
  // <root>/game/crashes, the game client's crash folder.
  std::filesystem::path crashes() const;

  // The portal client for this folder with the caller's options, or the
  // error of its address.
  tovik::Result<tovik_update::http::Client> client(const tovik_update::http::Options& options) const;
};

struct Running {
  tovik_update::Manifest manifest;
  std::filesystem::path dir;  // game/builds/<build>, or bundled
  bool downloaded = false;    // named by a pack path

  // With a pack path: that manifest, read whole (its system error bare) and
  // parsed; dir is named after the manifest's build, whatever the pack file
  // is called. Without: bundled/pack.json, its parse error under the
  // context "bundled/pack.json".
  static tovik::Result<Running> find(const Folder& folder, const std::optional<std::filesystem::path>& pack);

  // The manifest lists "tovik-viewer.exe" and that file is in dir.
  bool has_game() const;
};

// The launcher folder's small files: at most max_small_file_bytes; the
// system's error under "cannot open {}", "{} is too large" past the cap.
tovik::Result<std::string> read_small(const std::filesystem::path& path);

// The loopback portal "http://127.0.0.1:{port}" named by <root>/editor.json,
// rebuilt from the parsed port; none for anything else. Never fails.
std::optional<std::string> local_portal(const std::filesystem::path& root);

}  // namespace tovik_launcher::folder
