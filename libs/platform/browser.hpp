#pragma once

// Web addresses handed to the desktop, which opens them in the player's
// browser.

#include <cstdint>
#include <string>
#include <vector>

namespace tovik::platform {

class BrowserStarter {
 public:
  BrowserStarter() = default;
  BrowserStarter(const BrowserStarter&) = delete;
  BrowserStarter& operator=(const BrowserStarter&) = delete;

  // Hands `url` to the desktop's opener of addresses (xdg-open on Linux),
  // run directly, never through a shell, and not waited for. Reports
  // nothing: the player sees the browser open, or not. The caller decides
  // which addresses are safe to open.
  void open(const std::string& url);

  // Collects the starters that have ended; never waits.
  void reap();

 private:
  // The system's handles of the starters still running.
  std::vector<std::intptr_t> starters_;
};

}  // namespace tovik::platform
