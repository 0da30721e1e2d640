// Stand-ins, for this test program only, of the folder, install, account and
// editor functions that the launcher record calls and that are built
// beside it: just enough of their agreed behaviour for the record's tests.
// They go once the real ones are merged.

#include <charconv>
#include <fstream>
#include <system_error>

#include "launcher/account/sign_in.hpp"
#include "launcher/editor/channel.hpp"
#include "launcher/folder/folder.hpp"
#include "launcher/install/install.hpp"
#include "update/store/names.hpp"
#include "update/store/store.hpp"

namespace tovik_launcher {
namespace fs = std::filesystem;

namespace folder {

fs::path Folder::game() const { return root / "game"; }
fs::path Folder::builds() const { return game() / "builds"; }

// A portal address that did not parse into a usable one is handed on as its own error, before a
// client is built.
tovik::Result<tovik_update::http::Client> Folder::client(const tovik_update::http::Options& options) const {
  if (!portal_address) return std::unexpected(portal_address.error());
  return tovik_update::http::Client{*portal_address, options};
}

// True only when the manifest lists the viewer and the file is on disk. With the error code, a
// failed lookup counts as no game instead of throwing.
bool Running::has_game() const {
  std::error_code error;
  return manifest.entry("tovik-viewer.exe") != nullptr && fs::is_regular_file(dir / "tovik-viewer.exe", error);
}

}  // namespace folder

namespace install {
namespace {

// The number after the prefix: "pc-shell-3" and "pc-shell-+3" both give 3. Zero, trailing
// characters as in "pc-shell-3a", or a number past 32 bits give none.
std::optional<std::uint32_t> contract(std::string_view app) {
  constexpr std::string_view prefix = "pc-shell-";
  if (!app.starts_with(prefix)) return std::nullopt;
  app.remove_prefix(prefix.size());
  // from_chars accepts no plus sign, so a single one is dropped first.
  if (app.starts_with('+')) app.remove_prefix(1);
  std::uint32_t n = 0;
  const auto [end, error] = std::from_chars(app.data(), app.data() + app.size(), n);
  if (app.empty() || error != std::errc() || end != app.data() + app.size() || n == 0) return std::nullopt;
  return n;
}

}  // namespace

// The order of the checks decides the answer: nothing newer, then an app mismatch, then the
// refused list, and a fetch only when none of them applies.
Plan plan(const tovik_json::Value& latest, const folder::Folder& folder, const folder::Running& running) {
  const tovik_json::Value* build_value = latest.find("build");
  if (build_value == nullptr || build_value->string() == nullptr || !tovik_update::plain_name(*build_value->string())) {
    return Nothing{};
  }
  const std::string& build = *build_value->string();
  // Build and version are compared only when the game can run, so a folder without its viewer
  // fetches even the build its manifest names.
  if (running.has_game()) {
    if (build == running.manifest.build) return Nothing{};
    const tovik_json::Value* version = latest.find("version");
    if (version != nullptr && version->u64() != nullptr && *version->u64() <= running.manifest.version) {
      return Nothing{};
    }
  }
  const tovik_json::Value* app_value = latest.find("app");
  const std::string app = app_value != nullptr && app_value->string() != nullptr ? *app_value->string() : "";
  // Trailing slashes go so that the launcher's path, which brings its own, joins with exactly one.
  // A value that is not such a path leaves the portal's root.
  std::string address = folder.portal;
  while (address.ends_with('/')) address.pop_back();
  const tovik_json::Value* launcher = latest.find("launcher");
  if (launcher != nullptr && launcher->string() != nullptr && launcher->string()->starts_with('/')) {
    address += *launcher->string();
  } else {
    address += '/';
  }
  // Differing apps pass when both carry a number: 3 here and 4 in the answer still reaches the
  // fetch.
  if (app != folder.app && !(contract(app) && contract(folder.app))) return NewLauncher{address};
  for (const std::string& line : tovik_update::refused(folder.game())) {
    if (line != build) continue;
    // For a refused build the numbers do matter: 3 here against 4 asks for a new launcher, while 4
    // against 4 reports the refusal.
    if (contract(app) && (!contract(folder.app) || *contract(folder.app) < *contract(app))) {
      return NewLauncher{address};
    }
    return Refused{build};
  }
  return Fetch{build};
}

void tidy(const folder::Folder&, const folder::Running&) {}

void settled(const folder::Folder& folder) {
  std::error_code ignored;
  // A missing file is no error to remove, and a failed removal is ignored.
  fs::remove(folder.game() / "attempts", ignored);
}

}  // namespace install

namespace account {

// A missing file reads as empty text, so the username keeps its default and remember is false. No
// sign-in is ever returned.
std::pair<Settings, std::optional<SignIn>> remembered(const fs::path& game) {
  Settings settings;
  std::ifstream file(game / "launcher-settings.json");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto name = text.find(R"("username":")");
  if (name != std::string::npos) {
    // 12 is the length of the searched text, so start is the username's first character.
    const auto start = name + 12;
    settings.username = text.substr(start, text.find('"', start) - start);
  }
  settings.remember = text.find(R"("remember":true)") != std::string::npos;
  return {settings, std::nullopt};
}

// Saves the username and the flag, nothing else of the credentials, in the exact spacing that
// remembered() searches for. None means success.
std::optional<std::string> remember(const fs::path& game, const SignIn& credentials, bool remember) {
  std::error_code error;
  fs::create_directories(game, error);
  std::ofstream file(game / "launcher-settings.json");
  file << R"({"username":")" << credentials.username << R"(","remember":)" << (remember ? "true" : "false")
       << "}";
  // The flush brings out a buffered write's failure while it can still be reported; a file that
  // did not open fails here too.
  if (error || !file.flush()) return "the settings were not saved";
  return std::nullopt;
}

}  // namespace account

namespace editor {

Loaded load(const fs::path&) { return std::nullopt; }

}  // namespace editor

}  // namespace tovik_launcher
