/*
 * Reads editor.json into a Channel and works out where its world lies in the map checkout. load
 * validates the file's text but not the checkout; missing does that separately, so a channel can
 * be well formed while its folders are absent. The path methods build on each other, from worlds
 * to own_world to world_path, and those that choose between places look at the disk at each call,
 * so their answers follow a checkout that changes while the launcher runs.
 */
#include "launcher/editor/channel.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/error.hpp"
#include "base/utf8.hpp"
#include "json/parse.hpp"
#include "lang/format.hpp"
#include "launcher-choice/folder.hpp"
#include "platform/files.hpp"
#include "platform/narrow_path.hpp"
#include "update/store/names.hpp"

namespace tovik_launcher::editor {
namespace {

namespace fs = std::filesystem;
namespace names = tovik_launcher_choice::folder;

// Null covers both an absent key and a value that is no string, so the callers need one test for
// either.
const std::string* text_of(const tovik_json::Value& document, std::string_view key) {
  const tovik_json::Value* value = document.find_last(key);
  return value == nullptr ? nullptr : value->string();
}

tovik::Result<Channel> read_channel(const fs::path& path) {
  // One byte past the cap tells a file of exactly the cap from a longer one.
  const std::string bytes = TRY(tovik::platform::read_capped(
      path, names::max_small_file_bytes + 1, tovik::platform::Longer::cut, {.cannot_read = ""}));
  if (bytes.size() > names::max_small_file_bytes) return tovik::fail("it is too large");
  const tovik_json::Value document = TRY(tovik_json::parse(bytes));

  const std::string* map = text_of(document, "map");
  // An empty map is refused because worlds() would then be the relative path assets/world, looked
  // up from whatever folder the process runs in.
  if (map == nullptr || map->empty()) return tovik::fail("it names no map checkout");
  const std::string* world = text_of(document, "world");
  // The world becomes a file name below worlds(), so it has to be a plain name for the path to
  // stay in that folder.
  if (world == nullptr || !tovik_update::plain_name(*world)) return tovik::fail("it names no world");

  Channel channel{.map = tovik::platform::path_from_text(*map), .world = *world, .pie_wsl = std::nullopt};
  // The value goes on the editor's command line as one argument: a line
  // feed would end it early, and without a colon it names no WSL address.
  if (const std::string* pie = text_of(document, "pie_wsl");
      pie != nullptr && pie->find(':') != std::string::npos && pie->find('\n') == std::string::npos) {
    // A value that fails the test is left out and the channel still counts as valid, unlike a bad
    // map or world.
    channel.pie_wsl = *pie;
  }
  return channel;
}

// This and the two tests below take an error_code, so a path that cannot be examined does not
// throw. They follow symbolic links: a link whose target is gone counts as missing.
bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec));
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::status(path, ec));
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string displayed(const fs::path& path) { return tovik::platform::shown_path(path); }

fs::path Channel::worlds() const { return map / "assets" / "world"; }
fs::path Channel::props() const { return map / "assets" / "props"; }
fs::path Channel::characters() const { return map / "assets" / "characters"; }

fs::path Channel::own_world() const {
  // A world can be one file or a folder. With both harbor.json and a folder harbor present, the
  // file wins; a folder that is itself named harbor.json does not count.
  fs::path file = worlds() / (world + ".json");
  if (is_file(file)) return file;
  return worlds() / world;
}

fs::path Channel::world_path() const {
  fs::path own = own_world();
  if (present(own)) return own;
  fs::path stage = worlds() / stage_world;
  if (is_folder(stage)) return stage;
  return own;
}

// When the own place is missing, world_path can only exist by having fallen back to the stage
// world. A channel that names the stage world itself is therefore not on stage while that world
// exists.
bool Channel::on_stage() const { return !present(own_world()) && present(world_path()); }

std::optional<std::string> Channel::missing(const folder::Folder& folder) const {
  // Both messages below quote this command. It is to be run in WSL, so the launcher's folder is
  // written the way WSL names it.
  const std::string again =
      fmt::format("python3 scripts/map.py editor-channel --launcher \"{}\"", as_wsl_sees_it(folder.root));
  if (!is_folder(worlds())) {
    return tovik_lang::format("launcher.editor.there_is_no_map_checkout",
                              {{"display", displayed(map)}, {"again", again}});
  }
  if (!present(world_path())) {
    return tovik_lang::format(
        "launcher.editor.the_map_checkout_display_has",
        {{"display", displayed(map)}, {"world", world}, {"stage_world", stage_world}, {"again", again}});
  }
  return std::nullopt;
}

std::string as_wsl_sees_it(const fs::path& path) {
  std::string text = displayed(path);
  constexpr std::string_view verbatim = "\\\\?\\";
  if (text.size() > 3 && text.starts_with(verbatim)) text.erase(0, verbatim.size());
  if (text.size() >= 3 && ascii_letter(text[0]) && text[1] == ':' && text[2] == '\\') {
    std::string rest = text.substr(3);
    std::ranges::replace(rest, '\\', '/');
    // Setting this bit turns C (0x43) into c (0x63) and leaves c alone. It holds for letters only,
    // which the condition above has made sure of.
    const char drive = static_cast<char>(text[0] | 0x20);  // ASCII lower case
    return fmt::format("/mnt/{}/{}", drive, rest);
  }
  return text;
}

Loaded load(const fs::path& root) {
  const fs::path path = root / names::editor_file;
  std::error_code ec;
  // A file that cannot even be looked up counts as no channel. Failures after this point, in
  // reading or parsing, give the developer a text instead.
  if (const fs::file_status st = fs::status(path, ec); ec || !fs::exists(st)) return std::nullopt;
  auto channel = read_channel(path);
  if (channel) return std::move(*channel);
  return fmt::format(
      "{} is not a valid editor channel ({}). Write it again with python3 scripts/map.py editor-channel in "
      "WSL.",
      displayed(path), channel.error().to_string());
}

}  // namespace tovik_launcher::editor
