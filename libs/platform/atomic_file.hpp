#pragma once

// Files that readers see whole: the new content goes to a sibling temporary,
// is flushed to the disk with its metadata, and is renamed over the target,
// so a reader (or a crash) meets either the old content or the new, never a
// mixture.

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace tovik::platform {

// The sibling temporary of `target`: the extension of its file name replaced
// by "partial" ("current.json" -> "current.partial", "a.tar.gz" ->
// "a.tar.partial"), or "partial" added to a name without one.
std::filesystem::path partial_path(const std::filesystem::path& target);

enum class Access {
  shared,    // mode 0644 for a new file
  private_,  // mode 0600, also forced on a temporary left by an earlier write
};

// Whether the new content is flushed to the disk before the rename. `skip`
// keeps readers from ever meeting half a file but not a crash from losing the
// new content: for files rewritten often on a thread that must not wait for
// the disk (the window's test-hook snapshot, every 200 ms on the frame).
enum class Sync {
  to_disk,
  skip,
};

// Replaces `target` with `bytes`: creates partial_path(target) new, in place
// of whatever held that name (open_file's Open::fresh; parent folders are not
// created), writes every byte, flushes data and metadata (unless `sync` is
// skip), renames it over `target` and closes it. The error is the system I/O
// error of the first step that failed, without a message of its own; the
// temporary is left behind then (the next write replaces it) and `target` is
// unchanged.
Status write_atomic(const std::filesystem::path& target, std::string_view bytes,
                    Access access = Access::shared, Sync sync = Sync::to_disk);

}  // namespace tovik::platform
