#include "launcher/reports/reports.hpp"

#include <system_error>

#include "launcher-shell/folder.hpp"

namespace tovik_launcher::reports {

bool switched_off(const std::filesystem::path& game) {
  std::error_code error;
  return std::filesystem::symlink_status(game / tovik_launcher_shell::folder::crash_reports_off_file, error)
             .type() != std::filesystem::file_type::not_found &&
         !error;
}

// Not built yet: sending crash files; they stay in the crash folder.
void send_at_start(std::string, std::filesystem::path, std::string, Context) {}

}  // namespace tovik_launcher::reports
