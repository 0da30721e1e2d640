#pragma once

// The world-editor channel of a developer's launcher folder: editor.json
// names the map checkout and the world to open there.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace tovik_launcher::editor {

struct Channel {
  std::filesystem::path map;  // the map checkout, as written
  std::string world;          // a plain name
  std::optional<std::string> pie_wsl;

  bool operator==(const Channel&) const = default;
};

// No editor.json: none. Otherwise the channel, or the failure text that
// names the file and says how to write it again.
using Loaded = std::optional<std::variant<Channel, std::string>>;

Loaded load(const std::filesystem::path& root);

}  // namespace tovik_launcher::editor
