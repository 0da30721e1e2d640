#pragma once

// The launcher folder whose shell a newer build replaces, as the window
// opened it: its record, and the launcher.json it was read from.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/folder/folder.hpp"

namespace tovik_launcher::install::testing_follow {

inline constexpr std::string_view old_launcher_json =
    R"({"server":"old:1","portal":"https://old.example","platform":"win","app":"pc-shell-1"})";

inline folder::Folder old_folder(const std::filesystem::path& root) {
  return folder::Folder{
      .root = root,
      .server = "old:1",
      .gateway = std::nullopt,
      .portal = "https://old.example",
      .site = "https://old.example",
      .platform = "win",
      .app = "pc-shell-1",
      .trust = "",
      .signers = tovik_update::signing::SignerSet::from_update_pub(std::string(32, 'k')).value()};
}

}  // namespace tovik_launcher::install::testing_follow
