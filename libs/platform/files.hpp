#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/error.hpp"
#include "platform/fd.hpp"

namespace tovik::platform {

// What a capped read does with a file longer than its cap.
enum class Longer {
  fail,  // the read fails (see ReadWords)
  cut,   // the first max_bytes bytes, for readers that look only at a file's head
};

// The words of a capped read's two failures, for files whose messages are
// fixed elsewhere. "{path}" stands for the path as shown, "{max}" for the cap.
struct ReadWords {
  // The context over the system's error; empty leaves that error bare.
  std::string_view cannot_read = "cannot read {path}";
  // The whole error of a longer file (Longer::fail).
  std::string_view too_long = "{path} is over {max} bytes";
};

// Reads a file of at most `max_bytes` bytes, never holding more than
// max_bytes + 1 of them, so an oversized file costs no more memory than its
// cap. When the file cannot be opened or read the error is the system's own
// (system I/O kind, with its errno) under `words.cannot_read`; a longer file
// is `words.too_long`, a system I/O error with EFBIG.
Result<std::string> read_capped(const std::filesystem::path& path, std::size_t max_bytes,
                                Longer longer = Longer::fail, const ReadWords& words = {});

// read_capped of a file that must hold UTF-8 text; a file that does not is
// "{path} is not UTF-8 text", a system I/O error with EILSEQ. With
// Longer::cut, a character cut in two by the cap makes the text invalid.
Result<std::string> read_text(const std::filesystem::path& path, std::size_t max_bytes,
                              Longer longer = Longer::fail);

// How open_file opens a file.
enum class Open {
  read,      // an existing file, for reading
  update,    // an existing file, for reading and writing in place
  write,     // for writing, created when missing, its content kept
  truncate,  // for writing, created when missing, emptied
  append,    // for writing at its end, created when missing
  // A temporary: whatever holds its name goes first (a link goes, not what
  // it points at), and the file is created new, never through a link.
  fresh,
};

// The one way to open a file of the launcher folder. It never waits: a pipe,
// a device or a socket in the file's place is refused at once (a planted pipe
// would otherwise hold the opening thread up for good), and nothing is
// emptied before the type is known. The refusal is "{path} is a pipe, not a
// file" (a device, a socket, a folder), a system I/O error with ENXIO, the
// errno of a pipe without a reader; other failures are the system's own,
// without the path. `mode` is a created file's, before the umask.
// Close-on-exec, like every descriptor.
Result<UniqueFd> open_file(const std::filesystem::path& path, Open how, unsigned mode = 0644);

// Writes `bytes` to `path` directly, creating or truncating it (mode 0644;
// open_file's Open::truncate). For small marker files whose loss is harmless;
// durable files are written atomically instead.
Status write_plain(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tovik::platform
