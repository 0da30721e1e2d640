#include "launcher/editor/channel.hpp"

#include <system_error>

#include <fmt/format.h>

#include "base/error.hpp"
#include "json/parse.hpp"
#include "launcher-shell/folder.hpp"
#include "platform/files.hpp"
#include "update/store/names.hpp"

namespace tovik_launcher::editor {
namespace {

namespace fs = std::filesystem;
namespace names = tovik_launcher_shell::folder;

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
  if (map == nullptr || map->empty()) return tovik::fail("it names no map checkout");
  const std::string* world = text_of(document, "world");
  if (world == nullptr || !tovik_update::plain_name(*world)) return tovik::fail("it names no world");

  Channel channel{.map = *map, .world = *world, .pie_wsl = std::nullopt};
  // The value goes on the editor's command line as one argument: a line
  // feed would end it early, and without a colon it names no WSL address.
  if (const std::string* pie = text_of(document, "pie_wsl");
      pie != nullptr && pie->find(':') != std::string::npos && pie->find('\n') == std::string::npos) {
    channel.pie_wsl = *pie;
  }
  return channel;
}

}  // namespace

Loaded load(const fs::path& root) {
  const fs::path path = root / names::editor_file;
  std::error_code ec;
  if (const fs::file_status st = fs::status(path, ec); ec || !fs::exists(st)) return std::nullopt;
  auto channel = read_channel(path);
  if (channel) return std::move(*channel);
  return fmt::format(
      "{} is not a valid editor channel ({}). Write it again with python3 scripts/map.py editor-channel in "
      "WSL.",
      path.string(), channel.error().to_string());
}

}  // namespace tovik_launcher::editor
