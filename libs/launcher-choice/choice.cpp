#include "launcher-choice/choice.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/decimal.hpp"
#include "base/utf8.hpp"
#include "json/parse.hpp"
#include "launcher-choice/folder.hpp"
#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/narrow_path.hpp"
#include "update/store/names.hpp"

namespace tovik_launcher_choice {
namespace {

namespace fs = std::filesystem;
namespace folder = tovik_launcher_choice::folder;

// Starts of one build without its window settling before it is refused.
constexpr std::uint32_t max_starts = 3;

// The head of a small file of the folder as text; nothing on any problem,
// since every read problem here means "no".
std::optional<std::string> small_text(const fs::path& path) {
  auto text = tovik::platform::read_text(path, folder::max_small_file_bytes, tovik::platform::Longer::cut);
  if (!text) return std::nullopt;
  return std::move(*text);
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

const std::string* string_member(const tovik_json::Value& document, std::string_view key) {
  const tovik_json::Value* v = document.find_last(key);
  return v == nullptr ? nullptr : v->string();
}

// The starts of `build` since its window last settled, from game/attempts.
// Anything but "<build> <count>" counts as no start at all.
std::uint32_t start_count(const fs::path& game, std::string_view build) {
  const std::optional<std::string> text = small_text(game / folder::attempts_file);
  if (!text) return 0;
  const std::string_view line = tovik::utf8::trim(*text);
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || !tovik::platform::same_name(line.substr(0, space), build)) return 0;
  return tovik::parse_decimal<std::uint32_t>(line.substr(space + 1), tovik::Plus::allowed).value_or(0);
}

void append_line(const fs::path& path, std::string_view text) {
  auto file = tovik::platform::open_file(path, tovik::platform::Open::append);
  if (!file) return;
  std::string line(text);
  line.push_back('\n');
  (void)tovik::platform::write_all(file->get(), line);
}

}  // namespace

std::optional<fs::path> plain_relative(std::string_view text) {
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
  // A leading separator is a root, or the start of a share or device prefix.
  if (separator(text.front())) return std::nullopt;
  const bool letter = (text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z');
  if (text.size() >= 2 && letter && text[1] == ':') return std::nullopt;  // a drive
  fs::path out;
  bool first = true;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && !separator(text[end])) ++end;
    const std::string_view part = text.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    if (part == "..") return std::nullopt;
    if (part == ".") {
      if (first) return std::nullopt;
      continue;
    }
    // Joined as text: on Windows, /= (and += of a path) would take a part
    // such as "C:x" for a drive and drop or misplace what came before it.
    if (!first) out += fs::path::preferred_separator;
    out += tovik::platform::path_from_text(part).native();
    first = false;
  }
  return out;
}

std::optional<Choice> choose(const fs::path& game, std::uint64_t floor) {
  const std::optional<std::string> text = small_text(game / folder::current_file);
  if (!text) return std::nullopt;
  const tovik::Result<tovik_json::Value> document = tovik_json::parse(*text);
  if (!document) return std::nullopt;

  // The build becomes a folder name below game/builds: anything but a plain
  // name could lead out of it, and a rooted one replaces the whole path.
  const std::string* build = string_member(*document, "build");
  if (build != nullptr && !tovik_update::plain_name(*build)) build = nullptr;
  const tovik_json::Value* version_value = document->find_last("version");
  const std::uint64_t* version = version_value ? version_value->u64() : nullptr;
  const std::string* pack_text = string_member(*document, "pack");
  if (pack_text == nullptr) return std::nullopt;
  const std::optional<fs::path> pack = plain_relative(*pack_text);
  if (!pack) return std::nullopt;
  if (build == nullptr || version == nullptr) return std::nullopt;
  if (*version <= floor) return std::nullopt;
  // The build becomes a folder, so its name compares as the system compares
  // folder names: on Windows a refused "B7" refuses "b7".
  const std::vector<std::string> refused_builds = refused(game);
  if (std::ranges::any_of(refused_builds,
                          [&](const std::string& r) { return tovik::platform::same_name(r, *build); }))
    return std::nullopt;

  Choice choice{.build = *build, .pack = game / *pack, .library = std::nullopt};
  if (const std::string* library = string_member(*document, "library")) {
    const std::optional<fs::path> relative = plain_relative(*library);
    if (!relative) return std::nullopt;
    choice.library = game / *relative;
  }
  if (!is_file(choice.pack)) return std::nullopt;
  if (choice.library && !is_file(*choice.library)) return std::nullopt;

  const std::uint32_t count = start_count(game, choice.build);
  if (count >= max_starts) {
    refuse(game, choice.build);
    return std::nullopt;
  }
  (void)tovik::platform::write_plain(game / folder::attempts_file,
                                     fmt::format("{} {}\n", choice.build, count + 1));
  return choice;
}

void refuse(const fs::path& game, std::string_view build) {
  append_line(game / folder::refused_file, build);
  // A file, never a folder: an empty folder by that name is not ours to take.
  (void)tovik::platform::remove_file(game / folder::current_file);
  (void)tovik::platform::remove_file(game / folder::attempts_file);
}

std::vector<std::string> refused(const fs::path& game) {
  const std::string text = small_text(game / folder::refused_file).value_or("");
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    const bool ended = end != std::string::npos;
    if (!ended) end = text.size();
    std::string_view line(text.data() + at, end - at);
    if (ended && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    at = end + 1;
  }
  return lines;
}

}  // namespace tovik_launcher_choice
