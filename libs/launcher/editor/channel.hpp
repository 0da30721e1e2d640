#pragma once

// The world-editor channel of a developer's launcher folder: editor.json
// names the map checkout and the world to open there.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "launcher/folder/folder.hpp"

namespace tovik_launcher::editor {

// The world a new world is made from, in every map checkout.
inline constexpr std::string_view stage_world = "clearing";

struct Channel {
  std::filesystem::path map;  // the map checkout, as written
  std::string world;          // a plain name
  std::optional<std::string> pie_wsl;

  bool operator==(const Channel&) const = default;

  // <map>/assets/world.
  std::filesystem::path worlds() const;
  // <map>/assets/props and <map>/assets/characters.
  std::filesystem::path props() const;
  std::filesystem::path characters() const;
  // <worlds>/<world>.json when that is a file, else <worlds>/<world>.
  std::filesystem::path own_world() const;
  // The world's own place when it exists, else the stage world when that is
  // a folder, else the own place (which does not exist).
  std::filesystem::path world_path() const;
  // The own place is missing and the stage world stands in for it.
  bool on_stage() const;
  // None when the checkout holds what the editor needs; else what the
  // developer is to do, in their words.
  std::optional<std::string> missing(const folder::Folder& folder) const;
};

// The text by which WSL names a Windows path: a drive path becomes
// /mnt/<drive>/..., the verbatim prefix \\?\ is dropped, anything else is
// left as it is.
std::string as_wsl_sees_it(const std::filesystem::path& path);

// The path as shown to the developer, invalid UTF-8 replaced.
std::string displayed(const std::filesystem::path& path);

// No editor.json: none. Otherwise the channel, or the failure text that
// names the file and says how to write it again.
using Loaded = std::optional<std::variant<Channel, std::string>>;

Loaded load(const std::filesystem::path& root);

}  // namespace tovik_launcher::editor
