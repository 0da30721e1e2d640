// libFuzzer target: the game folder's files that the shell reads and writes
// before it starts a window build. The input is split at NUL bytes into
// game/current.json, game/attempts and game/refused; a missing part leaves its
// file out. A choice must name a build that may become a folder name below
// game/builds, that is not refused, and whose start count the chooser wrote
// back between 1 and 3; a build counted out must be refused and forgotten.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/test_support/fuzz.hpp"
#include "base/test_support/temp_dir.hpp"
#include "base/utf8.hpp"
#include "launcher-choice/choice.hpp"
#include "launcher-choice/folder.hpp"
#include "platform/files.hpp"
#include "update/store/names.hpp"

namespace {

using tovik::test_support::parts_of;
using tovik::test_support::require;

namespace fs = std::filesystem;
namespace names = tovik_launcher_choice::folder;
namespace choice = tovik_launcher_choice;

const fs::path& game() {
  static const tovik::test_support::TempDir dir("tovik-choice-fuzz");
  return dir.path();
}

std::optional<std::string> text_of(const fs::path& path) {
  auto text = tovik::platform::read_capped(path, 4 * names::max_small_file_bytes);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// A pack manifest every plain "pack" value of the seeds may name.
void lay_out(const std::vector<std::string_view>& parts) {
  const fs::path& top = game();
  std::error_code ignored;
  fs::remove_all(top, ignored);
  fs::create_directories(top / "packs", ignored);
  if (!tovik::platform::write_plain(top / "packs" / "b7.json", "{}")) std::abort();
  const fs::path files[] = {top / names::current_file, top / names::attempts_file, top / names::refused_file};
  for (std::size_t i = 0; i < std::size(files) && i < parts.size(); ++i) {
    if (!tovik::platform::write_plain(files[i], parts[i])) std::abort();
  }
}

// The refused list read back is the file cut into lines. A file past the
// head that is read, or with a "\r" (dropped before a line end), is read
// differently by design.
void check_refused(std::string_view written) {
  const std::vector<std::string> lines = choice::refused(game());
  std::string joined;
  for (const std::string& line : lines) {
    require(line.find('\n') == std::string::npos);
    joined += line;
    joined += '\n';
  }
  if (written.size() > names::max_small_file_bytes || written.find('\r') != std::string_view::npos) return;
  if (!tovik::utf8::valid(written)) {
    require(lines.empty());
    return;
  }
  std::string expected(written);
  if (!expected.empty() && !expected.ends_with('\n')) expected += '\n';
  require(joined == expected);
}

void check_choice() {
  const fs::path& top = game();
  const std::vector<std::string> refused_before = choice::refused(top);
  const std::optional<choice::Choice> chosen = choice::choose(top, 0);
  if (!chosen) {
    // Refused now when it was not before: current.json and attempts are gone.
    if (choice::refused(top).size() > refused_before.size()) {
      require(!fs::exists(top / names::current_file));
      require(!fs::exists(top / names::attempts_file));
    }
    return;
  }
  require(tovik_update::plain_name(chosen->build));
  for (const std::string& line : refused_before) require(line != chosen->build);
  const std::optional<std::string> attempts = text_of(top / names::attempts_file);
  require(attempts == fmt::format("{} 1\n", chosen->build) ||
          attempts == fmt::format("{} 2\n", chosen->build) ||
          attempts == fmt::format("{} 3\n", chosen->build));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> parts = parts_of(bytes);
  lay_out(parts);
  check_refused(parts.size() > 2 ? parts[2] : std::string_view());
  check_choice();
  return 0;
}
