#include "launcher/context.hpp"

#include <string>

#include "platform/fd.hpp"

namespace tovik_launcher {

Diagnostics standard_error() {
  return [](std::string_view line) {
    // One write for the line and its line feed, so that lines of two
    // threads never interleave.
    std::string out(line);
    out += '\n';
    (void)tovik::platform::write_all(tovik::platform::standard_error_fd, out);
  };
}

}  // namespace tovik_launcher
