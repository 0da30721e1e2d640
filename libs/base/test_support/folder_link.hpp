#pragma once

// Test support: a link to a folder, planted where the launcher must never
// follow one. Each system makes it its own way: a symbolic link on Linux; on
// Windows a junction, which needs no privilege; under Wine, which makes
// neither, a Linux symbolic link, which Wine shows as a reparse point.
//
//   if (!test_support::plant_folder_link(outside, store / "linked")) GTEST_SKIP() << "no link here";

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/test_support/files.hpp"
#include "base/test_support/wait.hpp"
#include "platform/process.hpp"

namespace tovik::test_support {

// Makes `link` a link to the folder `target`. True once a
// file put into `target` shows through `link`; false where no way worked.
inline bool plant_folder_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  namespace fs = std::filesystem;
  constexpr auto give_up_after = std::chrono::seconds(20);
  const fs::path probe = target / "link-probe";
  put(probe, "probe");
  auto leads_there = [&] {
    std::error_code ec;
    return fs::exists(link / probe.filename(), ec);
  };
  auto started = [&](const fs::path& program, std::vector<std::string> arguments) {
    platform::Command command;
    command.program = program;
    command.arguments = std::move(arguments);
    command.environment = platform::current_environment();
    command.working_folder = link.parent_path();
    // Wine loses the end of a Linux program, so the link itself is waited
    // for, not the program.
    if (!platform::start_process(command)) return false;
    return wait_until(leads_there, std::chrono::steady_clock::now() + give_up_after,
                      std::chrono::milliseconds(20));
  };
  std::error_code ec;
  fs::create_directory_symlink(target, link, ec);
  const std::string relative = target.lexically_relative(link.parent_path()).generic_string();
  bool planted = (!ec && leads_there()) || started("Z:/bin/ln", {"-s", relative, link.filename().string()});
  if (!planted) {
    const char* shell = std::getenv("COMSPEC");
    planted =
        shell != nullptr && started(shell, {"/c", "mklink", "/J", link.filename().string(), target.string()});
  }
  fs::remove(probe, ec);
  return planted;
}

}  // namespace tovik::test_support
