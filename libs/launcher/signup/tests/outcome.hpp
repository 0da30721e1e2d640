#pragma once

// Waiting for a job's one result as the card does: one non-blocking look a
// frame, under the job's lock.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "base/test_support/wait.hpp"
#include "launcher/signup/jobs.hpp"

namespace tovik_launcher::signup::testing {

// The job's result; none when its channel closed without one.
inline std::optional<Done> outcome(const JobHandle& job,
                                   std::chrono::seconds limit = std::chrono::seconds(30)) {
  std::optional<Done> outcome;
  const bool ended = tovik::test_support::wait_until(
      [&] {
        tovik::Received<Done> got = [&] {
          const std::lock_guard lock(job->mutex);
          return job->receiver.try_receive();
        }();
        if (auto* done = std::get_if<Done>(&got)) outcome = std::move(*done);
        return outcome.has_value() || std::holds_alternative<tovik::Gone>(got);
      },
      std::chrono::steady_clock::now() + limit, std::chrono::milliseconds(10));
  if (!ended) ADD_FAILURE() << "the job never ended";
  return outcome;
}

}  // namespace tovik_launcher::signup::testing
