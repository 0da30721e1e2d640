/*
 * Starts xdg-open for a URL without waiting for it; open records the pid, and reap must run later
 * to collect finished starters, which stay zombies until then.
 */
#include "platform/browser.hpp"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tovik::platform {

void BrowserStarter::open(const std::string& url) {
  char program[] = "xdg-open";
  char* argv[] = {program, const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) == 0) starters_.push_back(pid);
}

void BrowserStarter::reap() {
  std::erase_if(starters_, [](std::intptr_t starter) {
    const auto pid = static_cast<pid_t>(starter);
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    // 0 means still running, so the pid is kept.
    return got == pid || got < 0;
  });
}

}  // namespace tovik::platform
