/*
 * Turns session JSON into a Session, and a Perf back into JSON. open_session reads the file,
 * parses it and hands the value to Session::parse, which insists on the build and the start but
 * lets a bad perf go. Each Perf parsed here passes through Perf::bounded, and Perf::json then
 * writes the fields as they are, without checking them again.
 */
#include "update/crash/session.hpp"

#include <algorithm>
#include <limits>

#include "base/utf8.hpp"
#include "update/crash/files.hpp"
#include "update/crash/json.hpp"
#include "update/crash/text.hpp"

namespace tovik_update::crash {

using tovik_json::Object;
using tovik_json::Value;

namespace {

bool control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Only a character that decodes as a control is left out; bytes that do not decode are kept as
// they stand.
std::string without_controls(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t length = 1;
    const auto c = tovik::utf8::decode(text.substr(i), length);
    if (!c || !control(*c)) out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

// A number above 4294967295 counts as missing; a plain cast would turn 4294967296 into 0.
std::optional<std::uint32_t> u32_member(const Value& object, std::string_view name) {
  const auto n = u64_member(object, name);
  if (!n || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

const std::string* string_member(const Value& object, std::string_view name) {
  const Value* v = object.find_last(name);
  return v != nullptr ? v->string() : nullptr;
}

// All or nothing: one missing or ill-typed member gives no Perf at all, while a value that is
// merely too large, such as a width of 20000, is accepted and lowered to 16384.
std::optional<Perf> parse_perf(const Value& value) {
  const std::string* gpu = string_member(value, "gpu");
  const std::string* tier = string_member(value, "tier");
  const auto width = u32_member(value, "width");
  const auto height = u32_member(value, "height");
  const auto minutes = u32_member(value, "minutes");
  const auto p50 = u32_member(value, "p50_us");
  const auto p95 = u32_member(value, "p95_us");
  const auto p99 = u32_member(value, "p99_us");
  if (!gpu || !tier || !width || !height || !minutes || !p50 || !p95 || !p99) return std::nullopt;
  return Perf::bounded({*gpu, *tier, *width, *height, *minutes, *p50, *p95, *p99});
}

}  // namespace

Perf Perf::bounded(Perf perf) {
  // Controls go before the cut, so they do not use up any of the 200 characters.
  perf.gpu = std::string(first_chars(without_controls(perf.gpu), 200));
  std::string tier;
  for (const char c : perf.tier) {
    // The limit counts kept letters, not characters read: "high-1 ultra" gives "highultr".
    if (tier.size() == 8) break;
    if (ascii_letter(c)) tier += c;
  }
  perf.tier = std::move(tier);
  perf.width = std::min<std::uint32_t>(perf.width, 16384);
  perf.height = std::min<std::uint32_t>(perf.height, 16384);
  perf.minutes = std::min<std::uint32_t>(perf.minutes, 100000);
  perf.p50_us = std::min<std::uint32_t>(perf.p50_us, 60000000);
  perf.p95_us = std::min<std::uint32_t>(perf.p95_us, 60000000);
  perf.p99_us = std::min<std::uint32_t>(perf.p99_us, 60000000);
  return perf;
}

Value Perf::json(const Perf& perf) {
  Object members;
  // Nothing here sorts the members, so a new one must be pushed at its alphabetical place.
  members.push_back({"gpu", Value(perf.gpu)});
  members.push_back({"height", Value(std::uint64_t{perf.height})});
  members.push_back({"minutes", Value(std::uint64_t{perf.minutes})});
  members.push_back({"p50_us", Value(std::uint64_t{perf.p50_us})});
  members.push_back({"p95_us", Value(std::uint64_t{perf.p95_us})});
  members.push_back({"p99_us", Value(std::uint64_t{perf.p99_us})});
  members.push_back({"tier", Value(perf.tier)});
  members.push_back({"width", Value(std::uint64_t{perf.width})});
  return Value(std::move(members));
}

std::optional<Session> Session::parse(const Value& value) {
  const std::string* build = string_member(value, "build");
  const auto started_ms = u64_member(value, "started_ms");
  if (build == nullptr || !started_ms) return std::nullopt;
  Session session{std::string(first_chars(*build, 64)), *started_ms, std::nullopt};
  // A "perf" that is not an object is skipped, and an object that parse_perf refuses assigns
  // nothing; both leave the session without perf.
  if (const Value* perf = value.find_last("perf"); perf != nullptr && perf->object() != nullptr) {
    session.perf = parse_perf(*perf);
  }
  return session;
}

std::optional<Session> open_session(const std::filesystem::path& crash_folder) {
  const auto bytes = read_small(crash_folder / "session.json", max_session_file_bytes);
  if (!bytes) return std::nullopt;
  const auto value = parse_canonical(*bytes);
  if (!value) return std::nullopt;
  return Session::parse(*value);
}

}  // namespace tovik_update::crash
