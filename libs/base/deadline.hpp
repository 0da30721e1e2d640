#pragma once

// A deadline is an absolute instant on the steady clock that the caller owns
// and passes down unchanged, so one deadline can bound a chain of waits
// through every layer. Code that is handed a deadline never picks a wait of
// its own and never turns a deadline back into a span.

#include <chrono>

#include "base/error.hpp"

namespace tovik {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// The error of a deadline that passed (Kind::deadline_elapsed).
Error deadline_elapsed();

}  // namespace tovik
