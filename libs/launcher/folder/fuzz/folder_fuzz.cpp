// libFuzzer target: the launcher folder's own JSON files, as a player or a
// damaged disk may leave them. The input is split at NUL bytes (which no JSON
// text holds) into launcher.json, editor.json, signers.json, game/current.json,
// game/highest.json, bundled/pack.json and game/key-change.json; a missing part
// leaves its file out. Whatever opens must name places inside the folder, and
// the key-change record must write back to what reads the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/test_support/fuzz.hpp"
#include "base/test_support/temp_dir.hpp"
#include "launcher-choice/choice.hpp"
#include "launcher-choice/folder.hpp"
#include "launcher-shell/shell.hpp"
#include "launcher/folder/folder.hpp"
#include "launcher/keys/keys.hpp"
#include "platform/files.hpp"

namespace {

using tovik::test_support::parts_of;
using tovik::test_support::require;

namespace fs = std::filesystem;
namespace names = tovik_launcher_choice::folder;
using tovik_launcher::folder::Folder;

const fs::path& root() {
  static const tovik::test_support::TempDir dir("tovik-folder-fuzz");
  return dir.path();
}

// The folder as the input describes it; everything from the last input goes.
void lay_out(const std::vector<std::string_view>& parts) {
  const fs::path& top = root();
  const fs::path game = top / names::game_folder;
  std::error_code ignored;
  fs::remove_all(top, ignored);
  fs::create_directories(game / names::builds_folder, ignored);
  fs::create_directories(top / names::bundled_folder, ignored);
  if (!tovik::platform::write_plain(top / names::server_certificate_file, "certificate")) std::abort();
  const fs::path files[] = {top / names::launcher_file,
                            top / names::editor_file,
                            top / "signers.json",
                            game / names::current_file,
                            game / names::highest_file,
                            top / names::bundled_folder / names::bundled_pack_file,
                            tovik_launcher::keys::record_path(top)};
  for (std::size_t i = 0; i < std::size(files) && i < parts.size(); ++i) {
    if (!tovik::platform::write_plain(files[i], parts[i])) std::abort();
  }
}

// Below `folder` by names alone: nothing ".." or rooted may get out.
bool inside(const fs::path& folder, const fs::path& path) {
  const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != ".." && !relative.is_absolute();
}

void check_folder() {
  const fs::path& top = root();
  if (const auto local = tovik_launcher::folder::local_portal(top)) {
    require(local->starts_with("http://127.0.0.1:"));
    const auto portal = tovik_update::http::Portal::parse(*local);
    require(portal.has_value() && portal->port != 0);
  }
  const auto folder = Folder::open(top);
  if (!folder) return;
  require(!folder->site.ends_with('/'));
  if (const auto running = tovik_launcher::folder::Running::find(*folder, std::nullopt)) {
    require(running->dir == top / names::bundled_folder);
  }
}

void check_choice() {
  const fs::path& top = root();
  const fs::path game = top / names::game_folder;
  (void)tovik_launcher_shell::bundled_version(top);
  const std::uint64_t floor = tovik_launcher_shell::highest(game);
  if (const auto chosen = tovik_launcher_choice::choose(game, floor > 0 ? floor - 1 : 0)) {
    const fs::path builds = game / names::builds_folder;
    require(inside(builds, builds / chosen->build));
    require(fs::path(chosen->build).filename() == fs::path(chosen->build));
  }
  const auto start = tovik_launcher_shell::pick(top);
  require(inside(top, start.exe));
}

void check_key_record(std::string_view bytes) {
  const tovik_launcher::keys::Record record = tovik_launcher::keys::parse_record(bytes);
  std::string written;
  tovik_launcher::keys::serialize(written, record);
  require(tovik_launcher::keys::parse_record(written) == record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> parts = parts_of(bytes);
  lay_out(parts);
  check_folder();
  check_choice();
  check_key_record(parts.size() > 6 ? parts[6] : std::string_view());
  return 0;
}
