#pragma once

// What the installer's tests share: readable events, generated contents,
// small file helpers and the store check that every test ends with.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/sha256.hpp"
#include "base/test_support/files.hpp"
#include "launcher/install/event.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace tovik_launcher::install {

inline void PrintTo(const Event& event, std::ostream* out) {
  struct Name {
    std::string operator()(const Progress& p) const {
      return fmt::format("Progress({}/{})", p.done, p.total);
    }
    std::string operator()(const Installed& i) const { return "Installed(" + i.build + ")"; }
    std::string operator()(const Checked& c) const { return fmt::format("Checked({}/{})", c.n, c.of); }
    std::string operator()(const Repaired& r) const { return fmt::format("Repaired({})", r.count); }
    std::string operator()(const Paused&) const { return "Paused"; }
    std::string operator()(const Failed& f) const { return "Failed(" + f.text + ")"; }
  };
  *out << std::visit(Name{}, event);
}

namespace testing_support {

namespace fs = std::filesystem;
using tovik::test_support::bytes_of;
using tovik::test_support::put;

inline std::string read(const fs::path& path) { return tovik::platform::read_capped(path, 1 << 24).value(); }

inline std::vector<Event> drain(tovik::Receiver<Event>& rx) {
  std::vector<Event> events;
  while (true) {
    auto got = rx.try_receive();
    if (auto* event = std::get_if<Event>(&got)) {
      events.push_back(std::move(*event));
    } else {
      return events;
    }
  }
}

// The files of <game>/store that break its promise: a name that is not the
// SHA-256 of the bytes under it. A download's temporary ("<hash>.partial")
// promises nothing and is listed only when `temporaries` is false.
inline std::vector<std::string> unsound_store_files(const fs::path& game, bool temporaries) {
  std::vector<std::string> unsound;
  const auto entries = tovik::platform::folder_entries(game / "store");
  for (const fs::path& path : entries ? *entries : std::vector<fs::path>{}) {
    const std::string name = path.filename().string();
    if (temporaries && name.ends_with(".partial")) continue;
    // One that cannot be read (a folder of that name) keeps no promise either.
    const auto bytes = tovik::platform::read_capped(path, 1 << 24);
    if (!bytes || tovik::Sha256::hex_of(*bytes) != name) unsound.push_back(name);
  }
  return unsound;
}

}  // namespace testing_support
}  // namespace tovik_launcher::install
