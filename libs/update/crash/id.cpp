/*
 * Keeps one random identifier in a file of the game folder, returning the stored one while it is
 * well formed and otherwise replacing it with a fresh one from random_hex.
 */
#include "update/crash/id.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <vector>

#include "base/hex.hpp"
#include "base/utf8.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"
#include "platform/system_error.hpp"
#include "update/crash/files.hpp"

namespace tovik_update::crash {

namespace fs = std::filesystem;
using tovik::Error;
using tovik::fail;

namespace {

bool is_identifier(std::string_view text) {
  return text.size() == 32 && std::ranges::all_of(text, tovik::hex::is_digit);
}

}  // namespace

tovik::Result<std::string> random_hex(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (!tovik::platform::random_bytes(bytes)) return fail("no system randomness");
  return tovik::hex::encode(bytes);
}

tovik::Result<std::string> install_id(const fs::path& game_folder) {
  const fs::path file = game_folder / "install-id";
  // A stored identifier is 32 digits; a little room for white space around it.
  constexpr std::size_t max_install_id_file_bytes = 64;
  // A failed read, a file over the cap and malformed text all fall through to a new identifier, so
  // a damaged file is not an error.
  if (auto bytes = read_small(file, max_install_id_file_bytes)) {
    const std::string text = tovik::utf8::lossy(*bytes);
    const std::string_view trimmed = tovik::utf8::trim(text);
    if (is_identifier(trimmed)) return std::string(trimmed);
  }
  std::string id = TRY(random_hex(16));
  std::error_code error;
  fs::create_directories(game_folder, error);
  if (error) return fail(tovik::platform::system_error(error));
  // The identifier is returned only after it is stored; otherwise the next call would produce a
  // different one. With its newline it takes 33 bytes, within the read cap.
  TRY_VOID(tovik::platform::write_plain(file, id + "\n"));
  return id;
}

}  // namespace tovik_update::crash
