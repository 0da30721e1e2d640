#pragma once

// What the launcher core takes from the program around it instead of from
// globals: the portal client's options (deadlines, trust) and the sink of
// its lines on standard error. The window program passes the defaults;
// tests pass a testbed CA, short deadlines and a sink they read.

#include <functional>
#include <string_view>

#include "update/http/http.hpp"

namespace tovik_launcher {

// One line, without its line feed. Called from the interface thread and
// from workers alike, so it must be safe on any thread.
using Diagnostics = std::function<void(std::string_view line)>;

// Writes each line and a line feed to standard error in one write.
Diagnostics standard_error();

struct Context {
  tovik_update::http::Options portal;
  Diagnostics diagnostics = standard_error();
};

}  // namespace tovik_launcher
