#include "launcher/install/install.hpp"

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "base/utf8.hpp"
#include "json/parse.hpp"
#include "launcher-choice/folder.hpp"
#include "launcher-shell/contract.hpp"
#include "platform/folders.hpp"
#include "platform/narrow_path.hpp"
#include "platform/system_error.hpp"
#include "update/store/names.hpp"
#include "update/store/store.hpp"

namespace tovik_launcher::install {
namespace {

namespace fs = std::filesystem;
namespace names = tovik_launcher_choice::folder;
using tovik_launcher_shell::contract_of;

const tovik_json::Value* member(const tovik_json::Value& document, std::string_view key) {
  return document.find_last(key);
}

std::string new_launcher_address(const tovik_json::Value& latest, const folder::Folder& folder) {
  std::string_view portal = folder.portal;
  while (portal.ends_with('/')) portal.remove_suffix(1);
  const tovik_json::Value* launcher = member(latest, "launcher");
  const std::string* path = launcher == nullptr ? nullptr : launcher->string();
  return std::string(portal) + (path != nullptr && path->starts_with('/') ? *path : std::string("/"));
}

// Whether game/current.json names a version at least `version`; anything
// unreadable names none.
bool current_at_least(const fs::path& game, std::uint64_t version) {
  const auto bytes = folder::read_small(game / names::current_file);
  if (!bytes) return false;
  const auto document = tovik_json::parse(*bytes);
  if (!document) return false;
  const tovik_json::Value* current = member(*document, "version");
  const std::uint64_t* n = current == nullptr ? nullptr : current->u64();
  return n != nullptr && *n >= version;
}

}  // namespace

tovik::Result<tovik::platform::FileLock> exclusive(const folder::Folder& folder) {
  const fs::path game = folder.game();
  std::error_code ec;
  fs::create_directories(game, ec);
  if (ec) return tovik::fail(tovik::platform::system_error(ec));
  std::optional<tovik::platform::FileLock> lock =
      TRY(tovik::platform::try_lock_file(game / names::install_lock_file));
  if (!lock) return tovik::fail(std::string(lock_held_message));
  return std::move(*lock);
}

Plan plan(const tovik_json::Value& latest, const folder::Folder& folder, const folder::Running& running) {
  const tovik_json::Value* build_value = member(latest, "build");
  const std::string* build = build_value == nullptr ? nullptr : build_value->string();
  if (build == nullptr || !tovik_update::plain_name(*build)) return Nothing{};

  if (running.has_game()) {
    // Names the system takes for one folder are one build: laid out, the
    // offered one would replace the running build's folder.
    if (tovik::platform::same_name(*build, running.manifest.build)) return Nothing{};
    const tovik_json::Value* version = member(latest, "version");
    const std::uint64_t* n = version == nullptr ? nullptr : version->u64();
    if (n != nullptr && *n <= running.manifest.version) return Nothing{};
  }

  const tovik_json::Value* app_value = member(latest, "app");
  const std::string* app_text = app_value == nullptr ? nullptr : app_value->string();
  const std::string app = app_text == nullptr ? std::string() : *app_text;
  const std::optional<std::uint32_t> offered = contract_of(app);
  const std::optional<std::uint32_t> ours = contract_of(folder.app);
  // Two shell contracts replace each other through the folder follow; any
  // other change of app needs a launcher this one cannot become.
  if (app != folder.app && !(offered && ours)) return NewLauncher{new_launcher_address(latest, folder)};

  if (refused(folder, *build)) {
    // A newer shell may start what this one could not.
    if (offered && (!ours || *ours < *offered)) return NewLauncher{new_launcher_address(latest, folder)};
    return Refused{*build};
  }
  return Fetch{*build};
}

bool refused(const folder::Folder& folder, std::string_view build) {
  const std::vector<std::string> names = tovik_update::refused(folder.game());
  return std::ranges::any_of(
      names, [&](const std::string& name) { return tovik::platform::same_name(name, build); });
}

void tidy(const folder::Folder& folder, const folder::Running& running) {
  if (running.downloaded) return;
  // Another window holding the lock may be installing right now: its new
  // current.json, packs and store files must not be swept away under it.
  const auto lock = exclusive(folder);
  if (!lock) return;
  const fs::path game = folder.game();
  if (current_at_least(game, running.manifest.version)) return;
  std::error_code ignored;
  fs::remove(game / names::current_file, ignored);
  tovik_update::collect(game, std::span<const tovik_update::Manifest* const>{});
  collect_builds(folder.builds(), {});
}

void settled(const folder::Folder& folder) {
  std::error_code ignored;
  fs::remove(folder.game() / names::attempts_file, ignored);
}

void collect_builds(const fs::path& builds, std::span<const tovik_update::Manifest> kept) {
  // Compared as the system compares names: on Windows "B1" is the folder of
  // a kept "b1".
  std::unordered_set<std::string> keep;
  for (const tovik_update::Manifest& manifest : kept) keep.insert(tovik::platform::name_key(manifest.build));
  const auto entries = tovik::platform::folder_entries(builds);
  if (!entries) return;
  for (const fs::path& path : *entries) {
    const std::string name = tovik::utf8::lossy(tovik::platform::narrow_path(path.filename()));
    if (keep.contains(tovik::platform::name_key(name))) continue;
    // A link goes as a link, never its target; a plain file is not a build
    // and stays.
    const auto kind = tovik::platform::kind_of(path);
    if (kind && (*kind == tovik::platform::NameKind::link || *kind == tovik::platform::NameKind::folder)) {
      (void)tovik::platform::remove_tree(path);
    }
  }
}

}  // namespace tovik_launcher::install
