#pragma once

// Bodies of store entries served from memory, and the checks that a store
// download leaves no file and no thread of its own behind.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/sha256.hpp"
#include "base/test_support/wait.hpp"
#include "platform/process_id.hpp"
#include "update/store/bodies.hpp"
#include "update/store/tests/test_bytes.hpp"

namespace tovik_update::testing_bodies {

inline std::size_t threads_now() { return tovik::platform::own_thread_count().value(); }

// The count a call must come back to. A sanitizer's runtime may start a
// helper thread of its own along with the process's first thread and keep
// it (ThreadSanitizer does), so one thread is started and joined first for
// that helper to be counted already.
inline std::size_t threads_before() {
  std::thread([] {}).join();
  return threads_now();
}

// Waits, up to a generous bound, for the process to be back to `count`
// threads: a thread stuck on a queue nobody drains never gets there.
inline bool back_to(std::size_t count) {
  return tovik::test_support::wait_until([&] { return threads_now() <= count; },
                                         std::chrono::steady_clock::now() + std::chrono::seconds(20));
}

// Bodies served from memory; a body may be swapped for other bytes, or cut
// with a connection reset after some bytes.
struct Bodies {
  std::map<std::string, std::string> by_hash;
  std::map<std::string, std::pair<std::string, std::size_t>> scripted;  // body, reset after

  Entry add(std::string path, const std::string& data) {
    Entry e{std::move(path), tovik::Sha256::hex_of(data), data.size(), std::nullopt};
    by_hash[e.sha256] = testing_bytes::gzip(data);
    return e;
  }

  OpenBody open() const {
    auto self = std::make_shared<Bodies>(*this);
    return [self](const Entry& e) -> tovik::Result<ByteReader> {
      auto body = std::make_shared<testing_bytes::MemoryBody>();
      if (auto s = self->scripted.find(e.sha256); s != self->scripted.end()) {
        body->bytes = s->second.first;
        body->fail_at = s->second.second;
      } else {
        body->bytes = self->by_hash.at(e.sha256);
      }
      body->step = 16 * 1024;
      return ByteReader([body](std::span<std::uint8_t> out) { return body->read(out); });
    };
  }
};

inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  if (!std::filesystem::exists(folder)) return out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<std::string> hashes_of(std::span<const Entry> entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries) out.push_back(e.sha256);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace tovik_update::testing_bodies
