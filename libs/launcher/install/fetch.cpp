#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "launcher-choice/folder.hpp"
#include "launcher-shell/contract.hpp"
#include "launcher-shell/shell.hpp"
#include "launcher/install/install.hpp"
#include "launcher/install/lay_out.hpp"
#include "launcher/install/progress.hpp"
#include "launcher/install/work.hpp"
#include "launcher/words.hpp"
#include "platform/folders.hpp"
#include "platform/narrow_path.hpp"
#include "platform/system_error.hpp"
#include "update/download.hpp"
#include "update/release.hpp"
#include "update/store/file.hpp"
#include "update/store/store.hpp"

namespace tovik_launcher::install {
namespace {

namespace fs = std::filesystem;
namespace names = tovik_launcher_choice::folder;
using tovik_update::Entry;
using tovik_update::Manifest;

// The portal's 503 may sit anywhere down the chain, under any context.
bool paused(const tovik::Error& error) {
  return tovik::find_payload_in_chain<tovik_update::http::Paused>(error) != nullptr;
}

std::optional<std::string> offered_build(const tovik_json::Value& latest) {
  const tovik_json::Value* build = latest.find_last("build");
  const std::string* text = build == nullptr ? nullptr : build->string();
  if (text == nullptr) return std::nullopt;
  return *text;
}

tovik::Status create_folder(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return tovik::fail(tovik::platform::system_error(ec));
  return {};
}

// Everything the checks of the verified release refuse, before anything is
// written.
tovik::Status acceptable(const tovik_update::signing::VerifiedPack& verified, const std::string& planned,
                         const folder::Folder& folder, const folder::Running& running) {
  const Manifest& manifest = verified.manifest;
  // latest.json is not signed; only a pack of the build it names may be laid
  // out, or a rolled-back or refused build could slip in under another name.
  if (manifest.build != planned) {
    return tovik::fail("the portal offers build {}, but its pack is build {}", planned, manifest.build);
  }
  if (refused(folder, manifest.build)) {
    return tovik::fail("build {} did not start on this computer before", manifest.build);
  }
  if (verified.release && verified.release->platform != folder.platform) {
    return tovik::fail("the release is for {}, not {}", verified.release->platform, folder.platform);
  }
  if (manifest.app != folder.app &&
      !(tovik_launcher_shell::contract_of(manifest.app) && tovik_launcher_shell::contract_of(folder.app))) {
    return tovik::fail("the pack needs another launcher");
  }
  const std::uint64_t floor = std::max(tovik_launcher_shell::bundled_version(folder.root),
                                       tovik_launcher_shell::highest(folder.game()));
  if (manifest.version < floor) {
    return tovik::fail("the portal offers build {} (version {}), older than this install's {}",
                       manifest.build, manifest.version, floor);
  }
  if (running.has_game() && running.manifest.version >= manifest.version) {
    return tovik::fail("the portal offers build {} (version {}), not newer than the running {}",
                       manifest.build, manifest.version, running.manifest.version);
  }
  for (const std::string_view program : {names::window_program, folder::game_program}) {
    if (manifest.entry(program) == nullptr) return tovik::fail("the pack has no {}", program);
  }
  return {};
}

// The entries whose content the store lacks, each content once; contents
// the running build already holds are copied in rather than downloaded.
std::vector<Entry> missing(const fs::path& game, const Manifest& manifest, const folder::Running& running) {
  std::vector<Entry> listed;
  std::unordered_set<std::string> hashes;
  for (const Entry& entry : manifest.files) {
    if (tovik_update::is_stored(game, entry.sha256)) continue;
    if (hashes.contains(entry.sha256)) continue;
    tovik_update::discard(game, entry.sha256);
    const auto same = std::ranges::find(running.manifest.files, entry.sha256, &Entry::sha256);
    if (same != running.manifest.files.end() &&
        tovik_update::adopt(game, entry, running.dir / tovik::platform::path_from_text(same->path))) {
      continue;
    }
    hashes.insert(entry.sha256);
    listed.push_back(entry);
  }
  return listed;
}

tovik::Status write_bookkeeping(const fs::path& game, const Manifest& manifest, std::string_view pack_bytes) {
  TRY_VOID(
      tovik_update::write_file(game / tovik_update::packs_folder / (manifest.build + ".json"), pack_bytes));
  // Build names are plain names, so they need no escaping inside a JSON text.
  TRY_VOID(tovik_update::write_file(
      game / names::current_file,
      fmt::format(R"({{"build":"{}","library":null,"pack":"{}/{}.json","version":{}}})", manifest.build,
                  tovik_update::packs_folder, manifest.build, manifest.version)));
  const std::uint64_t highest = std::max(manifest.version, tovik_launcher_shell::highest(game));
  TRY_VOID(tovik_update::write_file(game / names::highest_file, fmt::format(R"({{"version":{}}})", highest)));
  return {};
}

// The whole install under the lock; the lock goes when this returns, before
// the caller reports.
tovik::Result<std::string> install(const folder::Folder& folder, const folder::Running& running,
                                   const tovik_json::Value& latest, const std::string& planned,
                                   const tovik::Sender<Event>& events, const Context& context) {
  const auto lock = TRY(exclusive(folder));
  const tovik_update::http::Client client = TRY(folder.client(context.portal));
  const tovik_update::signing::VerifiedPack verified =
      TRY(tovik_update::signing::verified_pack(client, latest, folder.signers));
  TRY_VOID(acceptable(verified, planned, folder, running));
  const Manifest& manifest = verified.manifest;

  const fs::path game = folder.game();
  for (const std::string_view name :
       {tovik_update::store_folder, tovik_update::packs_folder, names::builds_folder}) {
    TRY_VOID(create_folder(game / name));
  }

  const std::vector<Entry> listed = missing(game, manifest, running);
  TRY_VOID(download_all(client, game, listed, events));

  TRY_VOID(lay_out(game, folder.builds(), manifest));
  TRY_VOID(write_bookkeeping(game, manifest, verified.pack_bytes));

  // The next start of the new build follows again, so a failure here only
  // delays the folder's new files.
  (void)follow(folder, folder.builds() / manifest.build, manifest);

  std::vector<Manifest> kept{manifest};
  if (running.downloaded) kept.push_back(running.manifest);
  std::vector<const Manifest*> keep;
  for (const Manifest& m : kept) keep.push_back(&m);
  tovik_update::collect(game, keep);
  collect_builds(folder.builds(), kept);
  return manifest.build;
}

}  // namespace

void fetch(folder::Folder folder, folder::Running running, tovik_json::Value latest,
           tovik::Sender<Event> events, Context context) {
  const std::string planned = offered_build(latest).value_or(std::string());
  // A name the system takes for the running build's folder is that build.
  if (running.downloaded && tovik::platform::same_name(planned, running.manifest.build)) {
    repair(std::move(folder), std::move(running), std::move(events), std::move(context));
    return;
  }
  auto installed = install(folder, running, latest, planned, events, context);
  if (installed) {
    events.send(Installed{std::move(*installed)});
  } else if (paused(installed.error())) {
    events.send(Paused{});
  } else {
    events.send(Failed{plain(installed.error())});
  }
}

}  // namespace tovik_launcher::install
