/*
 * Decides which window program to start and builds the command for it. pick() takes the higher of
 * the bundled and the highest installed version as a floor, asks choose() for a downloaded build
 * above it, and falls back to the bundled window. The resulting Start then goes to command(), or
 * to refuse(); its pack tells a downloaded build from the bundled one.
 */
#include "launcher-shell/shell.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "json/parse.hpp"
#include "launcher-choice/choice.hpp"
#include "launcher-choice/folder.hpp"
#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/narrow_path.hpp"

namespace tovik_launcher_shell {
namespace {

namespace fs = std::filesystem;
namespace choice = tovik_launcher_choice;
namespace folder = tovik_launcher_choice::folder;

fs::path current_folder() {
  std::error_code ec;
  fs::path here = fs::current_path(ec);
  if (ec || here.empty()) return ".";
  return here;
}

std::uint64_t version_in(const fs::path& file) {
  const tovik::Result<std::string> text =
      tovik::platform::read_text(file, folder::max_small_file_bytes, tovik::platform::Longer::cut);
  if (!text) return 0;
  const tovik::Result<tovik_json::Value> document = tovik_json::parse(*text);
  if (!document) return 0;
  const tovik_json::Value* version = document->find_last("version");
  // A missing file, broken JSON and a version of another type all end as 0, the lowest floor.
  const std::uint64_t* n = version == nullptr ? nullptr : version->u64();
  return n == nullptr ? 0 : *n;
}

// A path with a NUL byte would be cut short by the system and name another file.
bool is_file(const fs::path& path) {
  if (path.native().find('\0') != std::string::npos) return false;
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The last named component of `folder`, ignoring "." components.
std::optional<std::string> last_name(const fs::path& folder) {
  std::optional<std::string> last;
  for (const fs::path& part : folder) {
    if (part.empty() || part == ".") continue;
    last = tovik::platform::narrow_path(part);
  }
  // A path such as builds/b7/. still gives b7, while one that ends in ".." or consists of a root
  // alone names no build.
  if (!last || *last == ".." || tovik::platform::path_from_text(*last).has_root_directory())
    return std::nullopt;
  return last;
}

}  // namespace

fs::path root_of(const std::optional<fs::path>& exe) {
  if (!exe) return current_folder();
  std::error_code ec;
  // canonical() resolves symbolic links and fails when the file does not exist; the current folder
  // is used then.
  const fs::path canonical = fs::canonical(*exe, ec);
  if (ec) return current_folder();
  if (canonical.parent_path().empty() || canonical == canonical.root_path()) return current_folder();
  return canonical.parent_path();
}

std::uint64_t bundled_version(const fs::path& root) { return version_in(root / folder::launcher_file); }

std::uint64_t highest(const fs::path& game) { return version_in(game / folder::highest_file); }

Start fallback(const fs::path& root) {
  return Start{.exe = root / folder::bundled_folder / folder::window_program, .pack = std::nullopt};
}

Start pick(const fs::path& root) {
  const fs::path game = root / folder::game_folder;
  const std::uint64_t top = std::max(bundled_version(root), highest(game));
  // choose() wants a version strictly above the floor, so one is taken off to let the top version
  // itself run: top 15 gives floor 14. The test for 0 keeps the subtraction from wrapping to the
  // largest number.
  const std::uint64_t floor = top == 0 ? 0 : top - 1;
  if (const std::optional<choice::Choice> chosen = choice::choose(game, floor)) {
    fs::path exe = game / folder::builds_folder / chosen->build / folder::window_program;
    if (is_file(exe)) return Start{.exe = std::move(exe), .pack = chosen->pack};
    // The build was chosen but its window program is not there; refusing it keeps later starts
    // from choosing it again.
    choice::refuse(game, chosen->build);
  }
  return fallback(root);
}

tovik::platform::Command command(const fs::path& root, const Start& start,
                                 const std::vector<std::string>& args) {
  tovik::platform::Command c;
  c.program = start.exe;
  c.arguments = args;
  c.environment = tovik::platform::current_environment();
  tovik::platform::set_variable(c.environment, folder::root_variable, tovik::platform::narrow_path(root));
  // The environment is inherited, so a pack variable already set there would otherwise reach the
  // bundled window.
  tovik::platform::remove_variable(c.environment, folder::pack_variable);
  if (start.pack)
    tovik::platform::set_variable(c.environment, folder::pack_variable,
                                  tovik::platform::narrow_path(*start.pack));
  fs::path build_folder = start.exe.parent_path();
  if (!build_folder.empty()) c.working_folder = std::move(build_folder);
  return c;
}

void note(const fs::path& root, std::string_view message) {
  (void)tovik::platform::write_all(tovik::platform::standard_error_fd,
                                   fmt::format("{}: {}\n", folder::shell_name, message));
  // The error code keeps create_directories() from throwing; its result is ignored, as are those
  // of both writes.
  std::error_code ec;
  fs::create_directories(root / folder::game_folder, ec);
  (void)tovik::platform::write_plain(root / folder::game_folder / folder::error_file, message);
}

void refuse(const fs::path& root, const Start& start) {
  if (!start.pack) return;
  // pick() puts the program directly inside the build's folder, so that folder's name is the build
  // to refuse.
  const std::optional<std::string> build = last_name(start.exe.parent_path());
  if (!build || !tovik::utf8::valid(*build)) return;
  choice::refuse(root / folder::game_folder, *build);
}

}  // namespace tovik_launcher_shell
