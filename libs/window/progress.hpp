#pragma once
#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>
#include "client/smoothing.hpp"
namespace tovik_window::ui {
// The eased state of the play panel's progress bar, kept from frame to frame.
struct Progress {
  std::optional<std::pair<std::size_t, std::size_t>> phase;  // variant indexes of update and editor being eased
  std::optional<std::chrono::steady_clock::time_point> last_step;
  tovik_client::smoothing::ShownProgress eased;
};
}
