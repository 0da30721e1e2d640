#include <system_error>
#include <unordered_set>
#include <vector>

#include "launcher-choice/folder.hpp"
#include "launcher/install/install.hpp"
#include "launcher/install/lay_out.hpp"
#include "launcher/install/progress.hpp"
#include "launcher/install/work.hpp"
#include "launcher/words.hpp"
#include "platform/narrow_path.hpp"
#include "update/crash/crash.hpp"
#include "update/download.hpp"
#include "update/store/body.hpp"
#include "update/store/store.hpp"

namespace tovik_launcher::install {
namespace {

namespace fs = std::filesystem;
namespace names = tovik_launcher_choice::folder;
using tovik_update::Entry;

// Puts every damaged file of the running build back; the number put back.
// The lock goes when this returns, before the caller reports.
tovik::Result<std::uint64_t> put_back(const folder::Folder& folder, const folder::Running& running,
                                      const tovik::Sender<Event>& events, const Context& context) {
  const auto lock = TRY(exclusive(folder));
  if (!running.downloaded || running.manifest.entry(folder::game_program) == nullptr) {
    return tovik::fail("no downloaded game to repair: check for updates");
  }

  const std::vector<Entry>& files = running.manifest.files;
  std::vector<const Entry*> damaged;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!holds(running.dir / tovik::platform::path_from_text(files[i].path), files[i]))
      damaged.push_back(&files[i]);
    events.send(Checked{i + 1, files.size()});
  }
  // The window runs from that very file; it is never rewritten under itself.
  for (const Entry* entry : damaged) {
    if (entry->path == names::window_program) {
      return tovik::fail("the launcher itself is damaged: download the launcher folder again");
    }
  }

  std::uint64_t total = 0;
  for (const Entry* entry : damaged) total = tovik_update::saturating_add(total, download_size(*entry));
  events.send(Progress{0, total});

  // The damaged files whose content the store lacks, each content once,
  // downloaded together so that one file's disk work overlaps the next's
  // network; then every damaged file is put back in order.
  const fs::path game = folder.game();
  std::vector<Entry> listed;
  std::vector<std::uint64_t> bases;
  std::unordered_set<std::string> seen;
  std::uint64_t base = 0;
  for (const Entry* entry : damaged) {
    const fs::path store_file = tovik_update::stored(game, entry->sha256);
    if (seen.insert(entry->sha256).second &&
        !(tovik_update::is_stored(game, entry->sha256) && holds(store_file, *entry))) {
      tovik_update::discard(game, entry->sha256);
      listed.push_back(*entry);
      bases.push_back(base);
    }
    base = tovik_update::saturating_add(base, download_size(*entry));
  }
  tovik::Status downloaded;
  if (!listed.empty()) {
    ProgressLine line(events, total);
    downloaded = [&]() -> tovik::Status {
      const tovik_update::http::Client client = TRY(folder.client(context.portal));
      return download_all(client, game, listed, bases, line);
    }();
  }

  for (const Entry* entry : damaged) {
    const fs::path store_file = tovik_update::stored(game, entry->sha256);
    // Downloads land in order, so the first file whose content is still
    // missing is the one whose download failed: a failure of an earlier
    // file comes first, as if each were downloaded and put back in turn.
    if (!downloaded) {
      std::error_code ec;
      if (!fs::exists(fs::symlink_status(store_file, ec))) return tovik::fail(std::move(downloaded).error());
    }
    const fs::path relative = tovik::platform::path_from_text(entry->path);
    // A folder of the build replaced by a link would lead the files put
    // back out of the launcher folder.
    TRY_VOID(make_folders(running.dir, relative.parent_path()));
    const fs::path destination = running.dir / relative;
    // Never written through: the damaged file may still be a link into the
    // store, whose other builds would change with it.
    std::error_code ec;
    fs::remove(destination, ec);
    auto placed = place(store_file, destination);
    if (!placed) return tovik::fail(std::move(placed).error().context("cannot put " + entry->path + " back"));
  }
  if (!downloaded) return tovik::fail(std::move(downloaded).error());
  return damaged.size();
}

}  // namespace

bool repair_wanted(const folder::Folder& folder) {
  return tovik_update::crash::repair_wanted(folder.crashes());
}

void repair(folder::Folder folder, folder::Running running, tovik::Sender<Event> events, Context context) {
  auto repaired = put_back(folder, running, events, context);
  // Removed whatever the outcome: a failed repair is not started again on
  // its own at the next check; the player can press Repair.
  tovik_update::crash::repaired(folder.crashes());
  if (repaired) {
    events.send(Repaired{*repaired});
  } else {
    events.send(Failed{plain(repaired.error())});
  }
}

}  // namespace tovik_launcher::install
