#pragma once

// The game session that the running game records in "session.json".

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "json/value.hpp"

namespace tovik_update::crash {

// How the game performed during a session, as the game measured it.
struct Perf {
  std::string gpu;
  std::string tier;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t minutes = 0;
  std::uint32_t p50_us = 0;
  std::uint32_t p95_us = 0;
  std::uint32_t p99_us = 0;

  // The values brought within their bounds: texts are cut (control
  // characters dropped from `gpu`, only ASCII letters kept in `tier`),
  // numbers lowered to their largest allowed value; nothing is refused.
  static Perf bounded(Perf perf);
  // The fields as an object of the same names, in canonical order.
  static tovik_json::Value json(const Perf& perf);

  bool operator==(const Perf&) const = default;
};

struct Session {
  std::string build;
  // When the session started, in milliseconds since the Unix epoch; it names
  // the session, and crash reports point back to it.
  std::uint64_t started_ms = 0;
  std::optional<Perf> perf;

  // A session from a "session.json" object or a session record; nothing when
  // "build" or "started_ms" is missing or of the wrong type. A "perf" that
  // does not fit is dropped and the session kept.
  static std::optional<Session> parse(const tovik_json::Value& value);

  bool operator==(const Session&) const = default;
};

// The largest "session.json" that is read.
inline constexpr std::size_t max_session_file_bytes = 1024;

// The session of `<crash_folder>/session.json` (read up to
// max_session_file_bytes); any failure gives nothing.
std::optional<Session> open_session(const std::filesystem::path& crash_folder);

}  // namespace tovik_update::crash
