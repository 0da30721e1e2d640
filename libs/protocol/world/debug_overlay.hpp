/*
 * Declares the records of the debug block and how each maps to JSON. DebugInfo is the root and
 * holds up to four optional sections, one of which, TargetInfo, nests the aura, threat and player
 * records. The types are declared from the inside out because an optional needs its complete type.
 * In each json() function `required` members must be present, and `defaulted` ones fall back to
 * zero, false or empty.
 */
#pragma once

// The debug information the realm may attach to a world snapshot: the
// selected target, the character's own state, the server's load and the
// timing of the server tick.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace tovik_protocol::debug {

struct AuraInfo {
  std::uint8_t kind = 0;
  // The one member an aura may omit, which then reads as false.
  bool mark = false;
  std::uint8_t stacks = 0;
  std::uint64_t ticks = 0;
  std::uint64_t source = 0;

  bool operator==(const AuraInfo&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("AuraInfo", required("kind", &AuraInfo::kind),
                              defaulted("mark", &AuraInfo::mark), required("stacks", &AuraInfo::stacks),
                              required("ticks", &AuraInfo::ticks), required("source", &AuraInfo::source));
  }
};

// All three members are needed, so a row without a name fails the read, though an empty name is
// accepted.
struct ThreatRow {
  std::uint64_t id = 0;
  std::string name;
  std::uint32_t threat = 0;

  bool operator==(const ThreatRow&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("ThreatRow", required("id", &ThreatRow::id), required("name", &ThreatRow::name),
                              required("threat", &ThreatRow::threat));
  }
};

struct PlayerInfo {
  // The underscore is there because `class` is a C++ keyword. The JSON member is plain `class`, as
  // json() spells it.
  std::uint8_t class_ = 0;
  std::uint8_t spec = 0;
  std::string zone;
  std::int32_t y_mm = 0;
  bool marked = false;
  bool staff = false;
  // May be left out, unlike `marked` and `staff`, so false here can also mean that nothing was
  // sent.
  bool invisible = false;

  bool operator==(const PlayerInfo&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using P = PlayerInfo;
    return tovik_json::record("PlayerInfo", required("class", &P::class_), required("spec", &P::spec),
                              required("zone", &P::zone), required("y_mm", &P::y_mm),
                              required("marked", &P::marked), required("staff", &P::staff),
                              defaulted("invisible", &P::invisible));
  }
};

struct TargetInfo {
  std::uint64_t id = 0;
  std::string name;
  // Optional, so an absent value is not mistaken for 0.
  std::optional<std::uint16_t> spawn;
  // A plain string with a default: an absent species and an empty one cannot be told apart after
  // reading, and null is refused.
  std::string species;
  std::optional<std::uint16_t> pool;
  std::uint16_t level = 0;
  // Signed, while `max_health` is unsigned. Negative health can be read, but health above
  // 2147483647 fails even where the maximum would allow it, so take care with the types when
  // comparing the two.
  std::int32_t health = 0;
  std::uint32_t max_health = 0;
  std::uint16_t resource = 0;
  std::uint16_t max_resource = 0;
  // The list itself is required: a target without auras must send `[]`, as leaving it out fails
  // the read. The same holds for `threat`.
  std::vector<AuraInfo> auras;
  std::uint8_t ai = 0;
  std::optional<std::uint64_t> aggro;
  std::vector<ThreatRow> threat;
  std::int32_t leash_mm = 0;
  std::optional<std::uint32_t> from_start_mm;
  std::optional<std::uint64_t> respawn_ticks;
  // Exactly two numbers, while `at` in MeInfo takes three. The two members share a name but not a
  // shape.
  std::array<std::int32_t, 2> at{};
  // May be absent or null. If an object is given, the required members of PlayerInfo apply in
  // full.
  std::optional<PlayerInfo> player;

  bool operator==(const TargetInfo&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using T = TargetInfo;
    // The order here sets the array positions and which absent member is named first. Defaulted
    // members stand between required ones, so an array cannot drop `spawn` without shifting all
    // that follows; it has to carry null there.
    return tovik_json::record(
        "TargetInfo", required("id", &T::id), required("name", &T::name), defaulted("spawn", &T::spawn),
        defaulted("species", &T::species), defaulted("pool", &T::pool), required("level", &T::level),
        required("health", &T::health), required("max_health", &T::max_health),
        required("resource", &T::resource), required("max_resource", &T::max_resource),
        required("auras", &T::auras), required("ai", &T::ai), defaulted("aggro", &T::aggro),
        required("threat", &T::threat), required("leash_mm", &T::leash_mm),
        defaulted("from_start_mm", &T::from_start_mm), defaulted("respawn_ticks", &T::respawn_ticks),
        required("at", &T::at), defaulted("player", &T::player));
  }
};

// Has no defaulted member: once a snapshot includes this section, all nine values must be in it.
struct MeInfo {
  bool marked = false;
  bool gm = false;
  std::array<std::int32_t, 3> at{};
  std::uint16_t facing = 0;
  std::int32_t health = 0;
  std::uint32_t max_health = 0;
  bool fighting = false;
  std::uint16_t hunted_by = 0;
  // A plain integer, so unlike the optional `aggro` of TargetInfo it cannot be left out or sent as
  // null.
  std::uint64_t selected = 0;

  bool operator==(const MeInfo&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using M = MeInfo;
    return tovik_json::record("MeInfo", required("marked", &M::marked), required("gm", &M::gm),
                              required("at", &M::at), required("facing", &M::facing),
                              required("health", &M::health), required("max_health", &M::max_health),
                              required("fighting", &M::fighting), required("hunted_by", &M::hunted_by),
                              required("selected", &M::selected));
  }
};

// The seven counters are required, the two texts are not and read as empty when absent. Each
// counter is a u32, so a negative number fails.
struct ServerInfo {
  std::uint32_t players = 0;
  std::uint32_t fighters = 0;
  std::uint32_t creatures = 0;
  std::uint32_t creatures_up = 0;
  std::uint32_t queue = 0;
  std::uint32_t inputs = 0;
  std::uint32_t tick_us = 0;
  std::string worker;
  std::string zone;

  bool operator==(const ServerInfo&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using S = ServerInfo;
    return tovik_json::record("ServerInfo", required("players", &S::players),
                              required("fighters", &S::fighters), required("creatures", &S::creatures),
                              required("creatures_up", &S::creatures_up), required("queue", &S::queue),
                              required("inputs", &S::inputs), required("tick_us", &S::tick_us),
                              defaulted("worker", &S::worker), defaulted("zone", &S::zone));
  }
};

struct TickPhases {
  std::uint32_t ticks = 0;
  // Needs exactly six entries, as does `worst_us`. Changing the size of either changes the
  // accepted format, and texts with the old number of entries would fail.
  std::array<std::uint32_t, 6> mean_us{};
  std::array<std::uint32_t, 6> worst_us{};
  std::uint32_t worst_tick_us = 0;

  bool operator==(const TickPhases&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using T = TickPhases;
    // All four members are required, so both arrays come together or the section fails.
    return tovik_json::record("TickPhases", required("ticks", &T::ticks), required("mean_us", &T::mean_us),
                              required("worst_us", &T::worst_us),
                              required("worst_tick_us", &T::worst_tick_us));
  }
};

// `{"tick":5}` is the smallest accepted text and leaves the four sections empty. A section that is
// present must be complete by its own rules: `{"tick":5,"me":{}}` fails on the missing `marked`,
// and the whole DebugInfo with it.
struct DebugInfo {
  std::uint64_t tick = 0;
  // Test each section before using it, since any combination of them may be present.
  std::optional<TargetInfo> target;
  std::optional<MeInfo> me;
  std::optional<ServerInfo> server;
  std::optional<TickPhases> phases;

  bool operator==(const DebugInfo&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("DebugInfo", required("tick", &DebugInfo::tick),
                              defaulted("target", &DebugInfo::target), defaulted("me", &DebugInfo::me),
                              defaulted("server", &DebugInfo::server),
                              defaulted("phases", &DebugInfo::phases));
  }
};

}  // namespace tovik_protocol::debug
