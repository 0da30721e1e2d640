#include "launcher/install/progress.hpp"

#include <vector>

#include "update/store/body.hpp"

namespace tovik_launcher::install {

using tovik_update::saturating_add;

std::uint64_t download_size(const tovik_update::Entry& entry) { return entry.packed.value_or(entry.size); }

tovik::Status download_all(const tovik_update::http::Client& client, const std::filesystem::path& root,
                           std::span<const tovik_update::Entry> listed, std::span<const std::uint64_t> bases,
                           ProgressLine& line) {
  return tovik_update::download_all(
      client, root, listed,
      {.received = [&](std::size_t i, std::uint64_t count) { line.report(saturating_add(bases[i], count)); },
       .verified = [&](std::size_t i) { line.report(saturating_add(bases[i], download_size(listed[i]))); }});
}

tovik::Status download_all(const tovik_update::http::Client& client, const std::filesystem::path& root,
                           std::span<const tovik_update::Entry> listed, const tovik::Sender<Event>& events) {
  std::vector<std::uint64_t> bases;
  std::uint64_t total = 0;
  for (const tovik_update::Entry& entry : listed) {
    bases.push_back(total);
    // A signed manifest may still list sizes that add up past what a count
    // holds: the bar stops full rather than wrap to a small total.
    total = saturating_add(total, download_size(entry));
  }
  events.send(Progress{0, total});
  ProgressLine line(events, total);
  return download_all(client, root, listed, bases, line);
}

}  // namespace tovik_launcher::install
