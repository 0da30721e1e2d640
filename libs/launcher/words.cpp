/*
 * Turns errors and exit codes into sentences for the player. plain searches an error chain for a
 * system I/O error and hands it to plain_io, which picks advice by the kind of failure; whatever
 * has no advice keeps its own text.
 */
#include "launcher/words.hpp"

#include <fmt/format.h>

#include "lang/format.hpp"
#include "lang/table.hpp"
#include "platform/system_error.hpp"

namespace tovik_launcher {
namespace {

// Codes below this are shown in decimal; the larger ones are the exception
// and status codes a crashed program ends with, which read better in hex.
constexpr std::uint32_t largest_decimal_exit_code = 65535;

}  // namespace

std::string text(std::string_view key) { return std::string(tovik_lang::text(key)); }

std::string plain_io(const tovik::Error& error) {
  using tovik::platform::Failure;
  switch (tovik::platform::failure_of(error)) {
    case Failure::in_use:
      return "another program is using a file of the game (often an antivirus scanning it, or the game "
             "still open): wait a moment and try again";
    case Failure::not_found:
      return "a file of the game is missing: press Check again to download it again";
    case Failure::access_denied:
      return std::string(tovik_lang::text("launcher.launcher.windows_refused_access_to_a"));
    case Failure::disk_full:
      return "the disk is full: free some space, then try again";
    default:
      return error.to_string();
  }
}

std::string plain(const tovik::Error& error) {
  // The pointer refers into error's chain, so it is used at once and not kept.
  if (const tovik::Error* io = tovik::find_kind(error, tovik::Kind::system_io)) return plain_io(*io);
  return error.to_string();
}

std::string closed_at_once(std::uint32_t code) {
  // The part brings its own leading space and brackets. 65535 gives " (code 65535)", and
  // 3221225477 gives " (code 0xC0000005)", padded to eight digits.
  const std::string code_part = code <= largest_decimal_exit_code ? fmt::format(" (code {})", code)
                                                                  : fmt::format(" (code 0x{:08X})", code);
  return tovik_lang::format("launcher.launcher.the_game_closed_as_it", {{"code", code_part}});
}

}  // namespace tovik_launcher
