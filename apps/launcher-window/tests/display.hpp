#pragma once

// A virtual X display of the test's own, on a display number away from the
// ones other servers on the machine pick, so tests running in parallel never
// race for one.

#include <optional>
#include <string>

#include "testbed/display/display.hpp"

namespace tovik_launcher_window::testing {

using Screen = tovik::testbed::Screen;

class VirtualDisplay {
 public:
  // The server starts its pointer at the screen's centre, which a test may
  // want on or off the window.
  explicit VirtualDisplay(Screen screen = {}) {
    display_ = tovik::testbed::start_virtual_display(screen, "/dev/null");
    if (display_) name_ = display_->name;
  }
  ~VirtualDisplay() {
    if (display_) tovik::testbed::stop_virtual_display(*display_);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N", once the server is ready.
  const std::optional<std::string>& name() const { return name_; }

 private:
  std::optional<tovik::testbed::Display> display_;
  std::optional<std::string> name_;
};

}  // namespace tovik_launcher_window::testing
