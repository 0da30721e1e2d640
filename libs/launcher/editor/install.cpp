/*
 * Fetches the world editor that matches the running game build, lays it out in a store of its own,
 * and tells later whether it is there. fetch is the worker's entry: it gets the release document,
 * hands it to install_pack and closes with one event, Installed or Failed. install_pack records
 * the pack's manifest only after the files are laid out, because installed starts from that record
 * and takes its absence to mean that there is no editor.
 */
#include "launcher/editor/install.hpp"

#include <algorithm>
#include <system_error>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "json/parse.hpp"
#include "launcher-choice/folder.hpp"
#include "launcher/install/install.hpp"
#include "launcher/install/lay_out.hpp"
#include "launcher/install/progress.hpp"
#include "launcher/words.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/narrow_path.hpp"
#include "platform/system_error.hpp"
#include "update/download.hpp"
#include "update/release.hpp"
#include "update/store/file.hpp"
#include "update/store/names.hpp"
#include "update/store/store.hpp"

namespace tovik_launcher::editor {
namespace {

namespace fs = std::filesystem;
namespace names = tovik_launcher_choice::folder;
using tovik_update::Entry;
using tovik_update::Manifest;

// A missing build, or one that is not a string, becomes the word none, so that the caller can
// compare it and quote it in its message like any other name.
std::string offered_build(const tovik_json::Value& document) {
  const tovik_json::Value* build = document.find_last("build");
  const std::string* text = build == nullptr ? nullptr : build->string();
  return text == nullptr ? std::string("none") : *text;
}

// A folder that already exists is no error, so a repeated install passes through here unchanged.
tovik::Status create_folder(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec)
    return tovik::fail(
        tovik::platform::system_error(ec).context(fmt::format("cannot create {}", displayed(path))));
  return {};
}

tovik::Status acceptable(const Manifest& manifest, const folder::Folder& folder,
                         const folder::Running& running) {
  // The pack's own build is signed where the document's "build" is not: an
  // editor laid out under another build's name would never count as this
  // build's editor.
  if (manifest.version != running.manifest.version || manifest.build != running.manifest.build) {
    return tovik::fail("the editor pack is build {} version {}, not the game's {} version {}", manifest.build,
                       manifest.version, running.manifest.build, running.manifest.version);
  }
  if (manifest.app != folder.app) return tovik::fail("the editor pack needs another launcher");
  // installed answers with the path of this program, so a pack without it would be downloaded in
  // full and still never count as an editor.
  if (manifest.entry(folder::game_program) == nullptr) {
    return tovik::fail("the editor pack has no {}", folder::game_program);
  }
  return {};
}

// The entries whose content the editor store lacks, each content once. A
// store file is checked before it is trusted: the laid-out editor is made of
// hard links to it, so damage to the editor's files in place is damage to
// the store too, and only a new download heals it.
std::vector<Entry> missing(const fs::path& root, const Manifest& manifest, const folder::Running& running) {
  // For three entries with contents a, a and b, where the running game has b, the first a is
  // listed, the second is skipped by its hash, and b is adopted from the game's folder: one
  // download remains.
  std::vector<Entry> listed;
  std::unordered_set<std::string> hashes;
  for (const Entry& entry : manifest.files) {
    if (hashes.contains(entry.sha256)) continue;
    const fs::path stored = tovik_update::stored(root, entry.sha256);
    const auto kind = tovik::platform::kind_of(stored);
    // A failed look at the stored file is treated like a missing one and leads on to adopting or
    // downloading. Anything present that is not a file with the right content is removed first.
    if (kind && *kind != tovik::platform::NameKind::missing) {
      if (*kind == tovik::platform::NameKind::file && install::holds(stored, entry)) continue;
      // A failed removal leaves the download to replace it by its rename.
      (void)tovik::platform::remove_tree(stored);
    }
    // The game and its editor can share content, so a file with the same hash in the running build
    // is tried before the network. If adopting it fails, the entry is listed for download after
    // all.
    const auto same = std::ranges::find(running.manifest.files, entry.sha256, &Entry::sha256);
    if (same != running.manifest.files.end() &&
        tovik_update::adopt(root, entry, running.dir / tovik::platform::path_from_text(same->path))) {
      continue;
    }
    hashes.insert(entry.sha256);
    listed.push_back(entry);
  }
  return listed;
}

}  // namespace

// install_pack writes here and installed reads here, so both must take the folder from this one
// place.
fs::path store_root(const folder::Folder& folder) { return folder.root / editor_folder; }

tovik::Result<std::string> install_pack(const folder::Folder& folder, const folder::Running& running,
                                        const tovik_json::Value& document,
                                        const tovik::Sender<install::Event>& events, const Context& context) {
  // This early test rests on the document's unsigned build and spares a download that would be
  // refused anyway. acceptable repeats the comparison on the signed manifest.
  const std::string offered = offered_build(document);
  if (offered != running.manifest.build) {
    return tovik::fail(
        "the editor on the update server is build {}, and the game is build {}: the editor opens only on the "
        "build it was tested with. Wait for the service to finish both, then press World editor again",
        offered, running.manifest.build);
  }
  // Held in a named variable so that it lasts until the return, over the check of the store, the
  // download, the layout and the clean-up. A temporary would give the lock up on this line.
  const auto lock = TRY(install::exclusive(folder));
  const tovik_update::http::Client client = TRY(folder.client(context.portal));
  const tovik_update::signing::VerifiedPack verified =
      TRY(tovik_update::signing::verified_pack(client, document, folder.signers));
  const Manifest& manifest = verified.manifest;
  // Nothing has been written to the editor's store up to here, so a pack that fails verification
  // or this test leaves an earlier editor as it was.
  TRY_VOID(acceptable(manifest, folder, running));

  const fs::path root = store_root(folder);
  const fs::path builds = root / names::builds_folder;
  // The folders must exist before missing runs, since it may already adopt files into the store.
  for (const fs::path& path :
       {root / tovik_update::store_folder, root / tovik_update::packs_folder, builds}) {
    TRY_VOID(create_folder(path));
  }

  const std::vector<Entry> listed = missing(root, manifest, running);
  TRY_VOID(install::download_all(client, root, listed, events));

  TRY_VOID(install::lay_out(root, builds, manifest));
  // If laying out fails, the method returns before this write, so a half-made build is not
  // recorded. The bytes are kept as they came because installed parses them again.
  TRY_VOID(tovik_update::write_file(root / tovik_update::packs_folder / (manifest.build + ".json"),
                                    verified.pack_bytes));
  // The clean-up keeps this one manifest and comes last: a failure further up returns before
  // anything of an earlier build is collected.
  const Manifest* const keep[] = {&manifest};
  tovik_update::collect(root, keep);
  install::collect_builds(builds, std::span<const Manifest>(&manifest, 1));
  return manifest.build;
}

void fetch(folder::Folder folder, folder::Running running, tovik::Sender<install::Event> events,
           Context context) {
  // The lambda is called on the spot, so that each early return ends in the same place below and
  // one closing event is sent whichever step failed.
  auto installed_build = [&]() -> tovik::Result<std::string> {
    constexpr std::string_view no_editor =
        "the update server has no editor for this build yet; check again later";
    // No client and no document are both told as "no editor yet", with the cause attached. A
    // document that arrives but does not parse gets its own text.
    auto client = folder.client(context.portal);
    if (!client) return tovik::fail(std::move(client).error().context(std::string(no_editor)));
    auto body = tovik_update::http::get_limited(
        *client, fmt::format("/{}/{}", folder.platform, release_document), max_release_document_bytes);
    if (!body) return tovik::fail(std::move(body).error().context(std::string(no_editor)));
    auto document = tovik_json::parse(*body);
    if (!document)
      return tovik::fail(
          std::move(document).error().context(fmt::format("the editor's {} is not valid", release_document)));
    return install_pack(folder, running, *document, events, context);
  }();
  if (installed_build) {
    events.send(install::Installed{std::move(*installed_build)});
  } else {
    events.send(install::Failed{plain(installed_build.error())});
  }
}

// Looks at presence and size and reads no content besides the manifest; contents are compared in
// missing during an install. None makes open_editor fetch the pack, so one absent file is enough
// to start a new install.
std::optional<fs::path> installed(const folder::Folder& folder, std::string_view build) {
  // The build goes into a file name and a folder name below, so anything but a plain name is
  // turned away first.
  if (!tovik_update::plain_name(build)) return std::nullopt;
  const fs::path root = store_root(folder);
  auto bytes = tovik::platform::read_capped(
      root / tovik_update::packs_folder / (std::string(build) + ".json"), Manifest::max_bytes);
  if (!bytes) return std::nullopt;
  auto manifest = Manifest::parse(*bytes);
  // The file's name alone does not prove which build it describes, so the manifest inside must
  // name the same one.
  if (!manifest || manifest->build != build) return std::nullopt;
  const fs::path dir = root / names::builds_folder / std::string(build);
  for (const Entry& entry : manifest->files) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(dir / tovik::platform::path_from_text(entry.path), ec);
    // An entry of 1000 bytes that is 999 bytes long on disk, or cannot be measured, rules out the
    // whole build.
    if (ec || size != entry.size) return std::nullopt;
  }
  fs::path program = dir / folder::game_program;
  std::error_code ec;
  // The loop covers only what the manifest lists, and acceptable is not run on it here, so the
  // program to be started is tested by itself.
  if (!fs::is_regular_file(fs::status(program, ec))) return std::nullopt;
  return program;
}

}  // namespace tovik_launcher::editor
