// libFuzzer target: a developer's editor channel, editor.json, and the
// editor's marker editor-opened.txt, as a hand edit or another program may
// leave them. The input is split at the first NUL byte into the two files;
// without one the marker is left out. A channel must name a plain world whose
// place lies in the checkout's worlds folder, every text for the developer
// must be UTF-8 on one line, and the channel's world must show as the
// checkout itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "base/test_support/fuzz.hpp"
#include "base/test_support/temp_dir.hpp"
#include "base/utf8.hpp"
#include "launcher-choice/folder.hpp"
#include "launcher/editor/channel.hpp"
#include "launcher/editor/start.hpp"
#include "launcher/editor/watch.hpp"
#include "platform/files.hpp"
#include "update/store/names.hpp"

namespace {

using tovik::test_support::require;

namespace fs = std::filesystem;
namespace names = tovik_launcher_choice::folder;
namespace editor = tovik_launcher::editor;

const fs::path& root() {
  static const tovik::test_support::TempDir dir("tovik-editor-fuzz");
  return dir.path();
}

void check(std::string_view channel_text, std::optional<std::string_view> marker_text) {
  const fs::path& top = root();
  const fs::path marker = top / editor::opened_file;
  std::error_code ignored;
  fs::remove(marker, ignored);
  if (!tovik::platform::write_plain(top / names::editor_file, channel_text)) std::abort();
  if (marker_text && !tovik::platform::write_plain(marker, *marker_text)) std::abort();

  const editor::Loaded loaded = editor::load(top);
  require(loaded.has_value());
  if (const auto* failure = std::get_if<std::string>(&*loaded)) {
    require(tovik::utf8::valid(*failure));
    return;
  }
  const editor::Channel& channel = std::get<editor::Channel>(*loaded);
  require(tovik_update::plain_name(channel.world));
  require(!channel.map.empty());
  require(channel.own_world().parent_path() == channel.worlds());
  if (channel.pie_wsl) require(channel.pie_wsl->find('\n') == std::string::npos);
  require(tovik::utf8::valid(editor::as_wsl_sees_it(channel.map)));

  if (const auto line = editor::opened_line(channel, marker)) {
    require(marker_text.has_value());
    require(tovik::utf8::valid(*line) && !line->empty());
  }
  // The marker of the channel's own world shows the checkout, for a
  // checkout path the marker can carry (the marker is trimmed UTF-8).
  // A world named "<x>.json" is read from a marker as the world <x>.
  const std::string map = channel.map.string();
  if (!tovik::utf8::valid(map) || tovik::utf8::trim(map) != map || channel.world.ends_with(".json")) return;
  if (!tovik::platform::write_plain(marker, (channel.worlds() / channel.world).string())) std::abort();
  require(editor::opened_line(channel, marker) == editor::displayed(channel.map));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = bytes.find('\0');
  if (nul == std::string_view::npos) {
    check(bytes, std::nullopt);
  } else {
    check(bytes.substr(0, nul), bytes.substr(nul + 1));
  }
  return 0;
}
