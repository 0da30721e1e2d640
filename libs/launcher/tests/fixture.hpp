#pragma once

// A launcher folder in a temporary folder, with the Folder and Running
// records built by hand from it, so that the Launcher can be driven frame by
// frame without opening anything through the code under test.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/channel.hpp"
#include "base/test_support/temp_dir.hpp"
#include "base/test_support/wait.hpp"
#include "launcher/launcher.hpp"
#include "platform/files.hpp"
#include "update/http/http.hpp"
#include "update/signing/signers.hpp"
#include "update/store/manifest.hpp"

namespace tovik_launcher::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr std::string_view viewer_file = "tovik-viewer.exe";
inline constexpr std::string_view folder_app = "pc-shell-2";
// Nothing listens there: every portal call fails at once.
inline constexpr std::string_view closed_portal = "http://127.0.0.1:9";

inline void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The whole of a small file; a text that no test expects when it cannot be
// read.
inline std::string read_file(const fs::path& path) {
  return tovik::platform::read_capped(path, std::size_t{1} << 20).value_or("(unreadable)");
}

// A manifest of one file: the game client, or only a data file.
inline std::string manifest_text(std::string_view build, std::uint64_t version, bool lists_game) {
  return fmt::format(
      R"({{"build":"{}","version":{},"app":"{}","files":[{{"path":"{}","sha256":"{}","size":4}}]}})", build,
      version, folder_app, lists_game ? viewer_file : "data.pak", std::string(64, 'a'));
}

inline account::SignIn credentials(std::string username, std::string password = "", std::string token = "",
                                   std::string one_time = "") {
  return account::SignIn{.username = std::move(username),
                         .password = std::move(password),
                         .token = std::move(token),
                         .one_time = std::move(one_time)};
}

// The lines a launcher writes to standard error, shared with its workers.
struct Lines {
  std::mutex mutex;
  std::vector<std::string> lines;

  std::vector<std::string> taken() {
    const std::lock_guard lock(mutex);
    return lines;
  }
};

class LauncherFolder {
 public:
  LauncherFolder() { write_file(root() / "update.pub", std::string(32, '\x07')); }

  const fs::path& root() const { return dir_.path(); }
  fs::path game() const { return root() / "game"; }
  fs::path crashes() const { return game() / "crashes"; }

  folder::Folder folder(std::string portal = std::string(closed_portal)) const {
    folder::Folder f{
        .root = root(),
        .server = "127.0.0.1:9",
        .gateway = std::nullopt,
        .portal = portal,
        .site = portal,
        .platform = "test",
        .app = std::string(folder_app),
        .trust = "",
        .signers = tovik_update::signing::SignerSet::from_update_pub(std::string(32, '\x07')).value(),
    };
    f.portal_address = tovik_update::http::Portal::parse(portal);
    return f;
  }

  // The build b1 at version 5: downloaded (game/builds/b1) or the folder's
  // own (bundled); with the game client listed and present, or not.
  folder::Running running(bool game = true, bool downloaded = true) const {
    folder::Running r{
        .manifest = tovik_update::Manifest::parse(manifest_text("b1", 5, game)).value(),
        .dir = downloaded ? root() / "game" / "builds" / "b1" : root() / "bundled",
        .downloaded = downloaded,
    };
    fs::create_directories(r.dir);
    if (game) write_file(r.dir / viewer_file, "game");
    return r;
  }

  Context context() const {
    Context c;
    c.portal.deadlines.connect = 2s;
    c.diagnostics = [lines = lines_](std::string_view line) {
      const std::lock_guard lock(lines->mutex);
      lines->lines.emplace_back(line);
    };
    return c;
  }

  std::vector<std::string> lines() const { return lines_->taken(); }

  Launcher launcher(bool game = true, bool downloaded = true) const {
    return Launcher::from_parts(folder(), running(game, downloaded), context(), start);
  }

  // A made-up instant of the first frame.
  static constexpr Clock::time_point start = Clock::time_point(std::chrono::hours(1000));
  // A made-up moment by the system clock, which stamps the game's crash
  // records; frames that start no game may all share it.
  static constexpr std::chrono::system_clock::time_point wall =
      std::chrono::sys_days(std::chrono::year(2025) / 1 / 1);

 private:
  tovik::test_support::TempDir dir_{"launcher"};
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
};

// Takes every item of a queue until its worker is gone, waiting at most
// `limit` of real time; false when the worker is still there.
template <class T>
bool wait_for_end(tovik::Receiver<T>& receiver, std::chrono::milliseconds limit = 10s) {
  return tovik::test_support::wait_until(
      [&] { return std::holds_alternative<tovik::Gone>(receiver.try_receive()); },
      std::chrono::steady_clock::now() + limit);
}

}  // namespace tovik_launcher::testing
