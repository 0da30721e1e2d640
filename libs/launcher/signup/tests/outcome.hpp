#pragma once

// Waiting for a job's one result as the card does: one non-blocking look a
// frame, under the job's lock.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "launcher/signup/jobs.hpp"

namespace tovik_launcher::signup::testing {

// The job's result; none when its channel closed without one.
inline std::optional<Done> outcome(const JobHandle& job,
                                   std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    tovik::Received<Done> got = [&] {
      const std::lock_guard lock(job->mutex);
      return job->receiver.try_receive();
    }();
    if (auto* done = std::get_if<Done>(&got)) return std::move(*done);
    if (std::holds_alternative<tovik::Gone>(got)) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the job never ended";
  return std::nullopt;
}

}  // namespace tovik_launcher::signup::testing
