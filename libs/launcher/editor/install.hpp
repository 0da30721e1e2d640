#pragma once

// The world editor's own store under <root>/editor, laid out like the
// game's: the editor pack of the running game build, downloaded on a worker
// and checked before each start.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/channel.hpp"
#include "base/error.hpp"
#include "json/value.hpp"
#include "launcher/context.hpp"
#include "launcher/editor/channel.hpp"
#include "launcher/folder/folder.hpp"
#include "launcher/install/event.hpp"

namespace tovik_launcher::editor {

// <root>/editor: store/, packs/ and builds/ of the editor.
inline constexpr std::string_view editor_folder = "editor";
// The editor's release document on the portal, beside latest.json.
inline constexpr std::string_view release_document = "editor.json";
// The release document is small; anything larger is not one.
inline constexpr std::uint64_t max_release_document_bytes = 16'384;

// <root>/editor.
std::filesystem::path store_root(const folder::Folder& folder);

// The download worker: fetches /<platform>/editor.json, installs its pack
// and sends Progress events, then exactly one Installed or Failed.
void fetch(folder::Folder folder, folder::Running running, tovik::Sender<install::Event> events,
           Context context);

// Verifies, downloads and lays out the editor pack that `document` offers,
// under the install lock; the installed build's name.
tovik::Result<std::string> install_pack(const folder::Folder& folder, const folder::Running& running,
                                        const tovik_json::Value& document,
                                        const tovik::Sender<install::Event>& events, const Context& context);

// The editor program of `build` when a complete editor of that build is laid
// out (every file there with its manifest size; contents are not hashed).
std::optional<std::filesystem::path> installed(const folder::Folder& folder, std::string_view build);

}  // namespace tovik_launcher::editor
