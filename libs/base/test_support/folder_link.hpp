#pragma once

// Test support: a link to a folder or a file, planted where the launcher
// must never follow one. Each system makes it its own way: a symbolic link on Linux; on
// Windows a junction, which needs no privilege; under Wine, which makes
// neither, a Linux symbolic link, which Wine shows as a reparse point.
//
//   if (!test_support::plant_folder_link(outside, store / "linked")) GTEST_SKIP() << "no link here";

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "base/test_support/files.hpp"
#include "base/test_support/wait.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"

namespace tovik::test_support {

namespace link_detail {

// Makes `link` lead to `target` by the first way that works here, until
// `leads_there` says it does: the standard library's; for a folder then
// Linux's ln (Wine starts it) and a junction from the command shell's
// mklink.
inline bool plant(const std::filesystem::path& target, const std::filesystem::path& link, bool folder,
                  const std::function<bool()>& leads_there) {
  namespace fs = std::filesystem;
  constexpr auto give_up_after = std::chrono::seconds(20);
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
  if (folder) {
    fs::create_directory_symlink(target, link, ec);
  } else {
    fs::create_symlink(target, link, ec);
  }
  const std::string relative = target.lexically_relative(link.parent_path()).generic_string();
  if (!ec && leads_there()) return true;
  // A file link the standard library could not make is one this account may
  // not make: mklink would fail the same way, and under Wine a command shell
  // started beside other tests has been seen to stall the Wine server.
  if (!folder) return false;
  // Wine shows a Linux link to a folder as a folder link; one to a file it
  // shows as that file, and removing it through Wine removes the file.
  if (started("Z:/bin/ln", {"-s", relative, link.filename().string()})) return true;
  const char* shell = std::getenv("COMSPEC");
  return shell != nullptr &&
         started(shell, {"/c", "mklink", "/J", link.filename().string(), target.string()});
}

}  // namespace link_detail

// Makes `link` a link to the folder `target`. True once a
// file put into `target` shows through `link`; false where no way worked.
inline bool plant_folder_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  namespace fs = std::filesystem;
  const fs::path probe = target / "link-probe";
  put(probe, "probe");
  const bool planted = link_detail::plant(target, link, true, [&] {
    std::error_code ec;
    return fs::exists(link / probe.filename(), ec);
  });
  std::error_code ec;
  fs::remove(probe, ec);
  return planted;
}

// Makes `link` a symbolic link to the file `target`. True once `link` leads
// to it and the system sees a link; false where no way worked (Windows gives
// file links to privileged accounts only).
inline bool plant_file_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  const bool planted = link_detail::plant(target, link, false, [&] {
    std::error_code ec;
    return std::filesystem::exists(link, ec);
  });
  if (planted && platform::kind_of(link) == platform::NameKind::link) return true;
  std::error_code ec;
  std::filesystem::remove(link, ec);
  return false;
}

}  // namespace tovik::test_support
