#pragma once

// The Progress events of one job's downloads. A store-file download reports
// its count every 1 MiB but owes no report at the end of a file, so a build
// of small files would show no progress at all: the job reports each
// finished file itself. The bar never goes back, so neither does `done`.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>

#include "base/channel.hpp"
#include "base/error.hpp"
#include "launcher/install/event.hpp"
#include "update/download.hpp"

namespace tovik_launcher::install {

class ProgressLine {
 public:
  ProgressLine(const tovik::Sender<Event>& events, std::uint64_t total) : events_(events), total_(total) {}

  // Sends `done` (at most the total) unless no more than that was sent.
  void report(std::uint64_t done) {
    done = std::min(done, total_);
    if (done <= sent_) return;
    sent_ = done;
    events_.send(Progress{done, total_});
  }

 private:
  const tovik::Sender<Event>& events_;
  std::uint64_t total_ = 0;
  std::uint64_t sent_ = 0;
};

// The bytes an entry costs on the bar: what travels, packed or not.
std::uint64_t download_size(const tovik_update::Entry& entry);

// Downloads `listed` into the store of `root` in order (the first failure
// fails the call); entry i's bytes start at `bases[i]` on `line`.
tovik::Status download_all(const tovik_update::http::Client& client, const std::filesystem::path& root,
                           std::span<const tovik_update::Entry> listed, std::span<const std::uint64_t> bases,
                           ProgressLine& line);

// Starts the bar at 0 of the size of `listed` and downloads them one after
// another on it.
tovik::Status download_all(const tovik_update::http::Client& client, const std::filesystem::path& root,
                           std::span<const tovik_update::Entry> listed, const tovik::Sender<Event>& events);

}  // namespace tovik_launcher::install
