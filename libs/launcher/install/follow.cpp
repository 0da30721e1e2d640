#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "json/parse.hpp"
#include "json/record.hpp"
#include "json/write.hpp"
#include "lang/format.hpp"
#include "launcher-choice/folder.hpp"
#include "launcher-shell/contract.hpp"
#include "launcher/install/install.hpp"
#include "launcher/install/lay_out.hpp"
#include "launcher/install/work.hpp"
#include "launcher/words.hpp"
#include "platform/files.hpp"
#include "platform/narrow_path.hpp"
#include "platform/system_error.hpp"
#include "realm-trust/trust.hpp"
#include "update/store/file.hpp"

namespace tovik_launcher::install {
namespace {

namespace fs = std::filesystem;
namespace names = tovik_launcher_choice::folder;
using tovik_launcher_shell::contract_of;

// Where a build carries the files that belong to the launcher folder.
constexpr std::string_view pack_folder_prefix = "launcher/";
constexpr std::string_view folder_json_name = "folder.json";
using names::shell_program;
constexpr std::string_view new_suffix = ".new";
constexpr std::string_view old_suffix = ".old";

constexpr std::size_t max_folder_json_bytes = 4096;
constexpr std::size_t max_address_bytes = 256;

struct FolderJson {
  std::string server;
  std::string portal;
  std::string platform;
  std::optional<std::string> gateway;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record(
        "FolderJson", required("server", &FolderJson::server), required("portal", &FolderJson::portal),
        required("platform", &FolderJson::platform), defaulted("gateway", &FolderJson::gateway));
  }
};

// A file of the build that belongs to the launcher folder, checked against
// what the manifest signed; none when the build carries no such file.
// `too_large` is the whole error of a file over `max_bytes`.
tovik::Result<std::optional<std::string>> read_pack_file(const fs::path& build,
                                                         const tovik_update::Manifest& manifest,
                                                         std::string_view name, std::size_t max_bytes,
                                                         const std::string& too_large) {
  const std::string path = std::string(pack_folder_prefix) + std::string(name);
  const tovik_update::Entry* entry = manifest.entry(path);
  if (entry == nullptr) return std::nullopt;
  const fs::path file = build / path;
  if (!holds(file, *entry)) return tovik::fail("{} is not the file the pack signed", path);
  if (entry->size > max_bytes) return tovik::fail(too_large);
  return TRY(tovik::platform::read_capped(file, max_bytes));
}

// A character below U+0020 or from U+007F to U+009F; the latter range is
// C2 80 .. C2 9F in UTF-8.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

bool bad_address(std::string_view text) {
  return text.empty() || text.size() > max_address_bytes || has_control_character(text);
}

// A repeated key means its last value, as every reader of launcher.json
// takes it.
const std::string* text_member(const tovik_json::Object& object, std::string_view key) {
  for (auto it = object.rbegin(); it != object.rend(); ++it) {
    if (it->name == key) return it->value.string();  // JSON text
  }
  return nullptr;
}

void remove_member(tovik_json::Object& object, std::string_view key) {
  std::erase_if(object, [&](const tovik_json::Member& m) { return m.name == key; });
}

void set_member(tovik_json::Object& object, std::string_view key, std::string value) {
  remove_member(object, key);
  object.push_back({std::string(key), tovik_json::Value(std::move(value))});
}

// Sets `key` unless it already holds exactly `value`; says whether it did.
bool update_member(tovik_json::Object& object, std::string_view key, const std::string& value) {
  const std::string* current = text_member(object, key);
  if (current != nullptr && *current == value) return false;
  set_member(object, key, value);
  return true;
}

// launcher.json is written with its keys sorted by their bytes at every
// level, and a repeated key keeps only the value its readers use (the
// last), so the file reads the same to every reader afterwards.
void sort_keys(tovik_json::Value& value) {
  if (tovik_json::Array* items = value.array()) {
    for (tovik_json::Value& item : *items) sort_keys(item);
    return;
  }
  tovik_json::Object* object = value.object();
  if (object == nullptr) return;
  tovik_json::Object kept;
  for (auto it = object->rbegin(); it != object->rend(); ++it) {
    const bool seen =
        std::ranges::any_of(kept, [&](const tovik_json::Member& m) { return m.name == it->name; });
    if (!seen) kept.push_back(std::move(*it));
  }
  std::ranges::sort(kept, {}, &tovik_json::Member::name);
  for (tovik_json::Member& member : kept) sort_keys(member.value);
  *object = std::move(kept);
}

bool is_library(std::string_view name) {
  constexpr std::string_view extension = ".dll";
  if (name.size() <= extension.size()) return false;
  return std::ranges::equal(name.substr(name.size() - extension.size()), extension,
                            [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool shell_is_newer(const std::string& folder_app, const std::string& build_app) {
  const std::optional<std::uint32_t> offered = contract_of(build_app);
  const std::optional<std::uint32_t> ours = contract_of(folder_app);
  return offered && (!ours || *ours < *offered);
}

fs::path with_suffix(const fs::path& target, std::string_view suffix) {
  fs::path path = target;
  path += std::string(suffix);
  return path;
}

tovik::Status rename_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return tovik::fail(tovik::platform::system_error(ec));
  return {};
}

// The shell is started straight from the launcher folder.
tovik::Status make_executable(const fs::path& path) {
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
  if (ec) return tovik::fail(tovik::platform::system_error(ec));
  return {};
}

tovik::Status replace_file(const fs::path& root, std::string_view name, std::string_view bytes,
                           const Rename& rename) {
  const fs::path target = root / tovik::platform::path_from_text(name);
  if (!target.has_filename()) return tovik::fail("no file name");
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(target, ec))) return tovik::fail("a directory is in the way");

  const fs::path fresh = with_suffix(target, new_suffix);
  const fs::path old = with_suffix(target, old_suffix);
  std::error_code ignored;
  TRY_VOID(tovik_update::write_file(fresh, bytes));
  if (name == shell_program) {
    if (auto made = make_executable(fresh); !made) {
      fs::remove(fresh, ignored);
      return made;
    }
  }
  auto placed = rename(fresh, target);
  if (placed) return {};
  // With no old file in the way, moving it aside cannot help: the first
  // failure is the one that says why.
  if (!fs::exists(fs::symlink_status(target, ec))) {
    fs::remove(fresh, ignored);
    return placed;
  }

  // A running program may refuse to be replaced but still let itself be
  // renamed; the .old file stays until it has ended.
  fs::remove(old, ignored);
  if (auto aside = rename(target, old); !aside) {
    fs::remove(fresh, ignored);
    return aside;
  }
  if (auto moved = rename(fresh, target); !moved) {
    // The folder must never lack the file it had: a shell that is gone
    // cannot start any window at all.
    (void)rename(old, target);
    fs::remove(fresh, ignored);
    return moved;
  }
  fs::remove(old, ignored);
  return {};
}

tovik::Error context_of(tovik::Error error, std::string message) {
  return std::move(error).context(std::move(message));
}

}  // namespace

tovik::Result<Followed> follow(const folder::Folder& folder, const fs::path& build,
                               const tovik_update::Manifest& manifest, const Rename& rename) {
  const fs::path launcher_path = folder.root / names::launcher_file;
  const std::string launcher_bytes = TRY(folder::read_small(launcher_path));
  const std::string launcher_invalid = fmt::format("{} is not valid", names::launcher_file);
  auto parsed = tovik_json::parse(launcher_bytes);
  if (!parsed) return tovik::fail(context_of(std::move(parsed).error(), launcher_invalid));
  tovik_json::Value launcher = std::move(*parsed);
  tovik_json::Object* object = launcher.object();
  if (object == nullptr) return tovik::fail(launcher_invalid);

  Followed followed;

  const std::optional<std::string> folder_json =
      TRY(read_pack_file(build, manifest, folder_json_name, max_folder_json_bytes,
                         fmt::format("{} is too large", folder_json_name)));
  if (folder_json) {
    auto read = tovik_json::from_text<FolderJson>(*folder_json);
    if (!read) return tovik::fail(context_of(std::move(read).error(), "the pack's folder.json is not valid"));
    const FolderJson& pack = *read;
    if (pack.platform != folder.platform) return tovik::fail("the pack's folder is for another platform");
    if (!pack.portal.starts_with("http://") && !pack.portal.starts_with("https://")) {
      return tovik::fail("the pack's portal is not an http address");
    }
    for (const auto& [key, value] : {std::pair{"server", &pack.server}, std::pair{"portal", &pack.portal}}) {
      if (bad_address(*value)) return tovik::fail("the pack's folder.json names no {}", key);
      if (update_member(*object, key, *value)) followed.changed.emplace_back(key);
    }
    if (pack.gateway && bad_address(*pack.gateway)) {
      return tovik::fail("the pack's folder.json names a bad gateway");
    }
    if (pack.gateway) {
      if (update_member(*object, "gateway", *pack.gateway)) followed.changed.emplace_back("gateway");
    } else if (text_member(*object, "gateway") != nullptr) {
      remove_member(*object, "gateway");
      followed.changed.emplace_back("gateway");
    }
  }

  std::vector<std::pair<std::string, std::string>> to_place;
  namespace trust = tovik_realm_trust;
  for (const std::string_view name :
       {names::server_certificate_file, trust::realm_ca_file, trust::realm_deny_file}) {
    std::optional<std::string> bytes = TRY(read_pack_file(build, manifest, name, trust::max_trust_file_bytes,
                                                          fmt::format("the pack's {} is too large", name)));
    if (!bytes) continue;
    // One byte past the new content is enough to tell the two apart.
    const auto current =
        tovik::platform::read_capped(folder.root / name, bytes->size() + 1, tovik::platform::Longer::cut);
    if (current && *current == *bytes) continue;
    // Placed, a deny list the folder cannot read would keep every window of
    // this folder from starting.
    if (name == trust::realm_deny_file) TRY_VOID(trust::read_deny_list(*bytes));
    to_place.emplace_back(std::string(name), std::move(*bytes));
  }

  followed.shell = shell_is_newer(folder.app, manifest.app);
  if (followed.shell) {
    for (const tovik_update::Entry& entry : manifest.files) {
      std::string_view path = entry.path;
      if (!path.starts_with(pack_folder_prefix)) continue;
      path.remove_prefix(pack_folder_prefix.size());
      if (path.find('/') != std::string_view::npos || !is_library(path)) continue;
      std::optional<std::string> bytes =
          TRY(read_pack_file(build, manifest, path, tovik_update::Manifest::max_file_size,
                             fmt::format("{} is too large", path)));
      to_place.emplace_back(std::string(path), std::move(*bytes));
    }
    std::optional<std::string> shell =
        TRY(read_pack_file(build, manifest, shell_program, tovik_update::Manifest::max_file_size,
                           fmt::format("{} is too large", shell_program)));
    if (!shell) return tovik::fail("the pack carries no launcher shell");
    to_place.emplace_back(std::string(shell_program), std::move(*shell));
    set_member(*object, "app", manifest.app);
  }

  for (const auto& [name, bytes] : to_place) {
    if (auto placed = replace_file(folder.root, name, bytes, rename); !placed) {
      return tovik::fail(context_of(std::move(placed).error(),
                                    fmt::format("cannot put the new {} in the launcher folder", name)));
    }
    if (name != shell_program && !is_library(name)) followed.changed.push_back(name);
  }

  if (followed.shell || !followed.changed.empty()) {
    sort_keys(launcher);
    std::string out;
    tovik_json::write(out, launcher);
    TRY_VOID(tovik_update::write_file(launcher_path, out));
  }
  return followed;
}

tovik::Result<Followed> follow(const folder::Folder& folder, const fs::path& build,
                               const tovik_update::Manifest& manifest) {
  return follow(folder, build, manifest, rename_file);
}

FollowedAtStart follow_at_start(folder::Folder folder, const folder::Running& running) {
  if (!running.downloaded) return FollowedAtStart{std::move(folder), std::nullopt};
  tovik::Result<Followed> followed = [&]() -> tovik::Result<Followed> {
    const auto lock = TRY(exclusive(folder));
    return follow(folder, running.dir, running.manifest);
  }();
  if (followed) {
    if (followed->changed.empty() && !followed->shell)
      return FollowedAtStart{std::move(folder), std::nullopt};
    auto reopened = folder::Folder::open(folder.root);
    return FollowedAtStart{reopened ? std::move(*reopened) : std::move(folder), std::nullopt};
  }
  // Only a build that needs a shell this folder lacks is worth a word to
  // the player; anything else the next start retries quietly.
  std::optional<std::string> notice;
  if (shell_is_newer(folder.app, running.manifest.app)) {
    notice =
        tovik_lang::format("launcher.install.could_not_update_itself", {{"error", plain(followed.error())}});
  }
  return FollowedAtStart{std::move(folder), std::move(notice)};
}

}  // namespace tovik_launcher::install
