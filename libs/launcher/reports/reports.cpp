#include "launcher/reports/reports.hpp"

#include <string_view>
#include <system_error>

#include "launcher-shell/folder.hpp"
#include "platform/files.hpp"

namespace tovik_launcher::reports {
namespace {

// Only the marker's existence is read; the words are for a player who finds it.
constexpr std::string_view crash_reports_off_text = "crash files stay on this PC\n";

}  // namespace

bool switched_off(const std::filesystem::path& game) {
  std::error_code error;
  return std::filesystem::symlink_status(game / tovik_launcher_shell::folder::crash_reports_off_file, error)
                 .type() != std::filesystem::file_type::not_found &&
         !error;
}

tovik::Status set_off(const std::filesystem::path& game, bool off) {
  const std::filesystem::path marker = game / tovik_launcher_shell::folder::crash_reports_off_file;
  std::error_code error;
  if (off) {
    std::filesystem::create_directories(game, error);
    if (error) return tovik::fail(tovik::Error::from_errno(error.value()));
    return tovik::platform::write_plain(marker, crash_reports_off_text);
  }
  std::filesystem::remove(marker, error);
  if (error) return tovik::fail(tovik::Error::from_errno(error.value()));
  return {};
}

// Not built yet: sending crash files; they stay in the crash folder.
void send_at_start(std::string, std::filesystem::path, std::string, Context) {}

}  // namespace tovik_launcher::reports
