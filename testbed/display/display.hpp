#pragma once

// A virtual X display (Xvfb) for the window tests and the demo's headless
// road. On Windows the server runs in the testbed host (a Linux program,
// testbed/host) and Wine's window system draws on it: the display is the
// host's, reached by its name like any other.
//
//   auto display = start_virtual_display({.width = 1280, .height = 1024}, "/dev/null");
//   ... run the window with DISPLAY=display->name ...
//   stop_virtual_display(*display);

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tovik::testbed {

// The server's screen, always at the 24-bit depth that the window's
// pictures need.
struct Screen {
  int width = 1280;
  int height = 1024;
};

struct Display {
  std::string name;  // ":N"
  pid_t pid = -1;
  // On Windows, the testbed host's number for the server it runs.
  std::uint64_t remote = 0;
};

// Starts Xvfb on a display number of its own and waits until it is ready;
// its output goes to `log` (on Windows, nowhere). Gives up when `stop` turns true (if given).
std::optional<Display> start_virtual_display(Screen screen, const std::filesystem::path& log,
                                             const std::atomic<bool>* stop = nullptr);

// Ends the server and waits for it.
void stop_virtual_display(const Display& display);

}  // namespace tovik::testbed
