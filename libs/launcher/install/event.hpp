#pragma once

// What the install, repair and world-editor download workers tell the
// interface thread: any number of Progress (and, for repair, Checked), then
// exactly one final Installed, Repaired, Paused or Failed, then the sender
// is dropped.

#include <cstdint>
#include <string>
#include <variant>

namespace tovik_launcher::install {

struct Progress {
  std::uint64_t done = 0;   // compressed bytes received so far
  std::uint64_t total = 0;  // compressed bytes to receive in all; done never exceeds it
  bool operator==(const Progress&) const = default;
};
struct Installed {
  std::string build;
  bool operator==(const Installed&) const = default;
};
struct Checked {
  std::uint64_t n = 0;  // counted from 1
  std::uint64_t of = 0;
  bool operator==(const Checked&) const = default;
};
struct Repaired {
  std::uint64_t count = 0;
  bool operator==(const Repaired&) const = default;
};
struct Paused {
  bool operator==(const Paused&) const = default;
};
struct Failed {
  std::string text;  // the player's words for the error (tovik_launcher::plain)
  bool operator==(const Failed&) const = default;
};

using Event = std::variant<Progress, Installed, Checked, Repaired, Paused, Failed>;

}  // namespace tovik_launcher::install
