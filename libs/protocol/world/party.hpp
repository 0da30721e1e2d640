/*
 * Groups the party roster, combat events and chat lines of a snapshot as value records with no
 * links enforced between them. Members, events and messages carry 64-bit ids, but nothing here
 * checks that an id in one record occurs in another. CombatEvent and ChatMessage each have a
 * `sequence` of their own, and neither record orders itself or drops repeats, so that is left to
 * whoever holds the lists.
 */
#pragma once

// The party, the combat log and the chat lines of a world snapshot.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "protocol/world/effects.hpp"

namespace tovik_protocol::gameplay {

// The ability number of a combat event that names none.
constexpr std::uint16_t no_event_ability = 65535;

// Both members may be missing, so an empty object still yields a present Away in PartyMember's
// `aw`, which is not equal to none.
struct Away {
  std::string a;
  bool o = false;

  bool operator==(const Away&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("Away", defaulted("a", &Away::a), defaulted("o", &Away::o));
  }
};

struct PartyMember {
  std::uint64_t id = 0;
  std::string name;
  std::uint16_t health = 0;
  std::uint16_t max_health = 0;
  bool leader = false;
  std::uint8_t class_ = 0;
  std::uint8_t spec = 0;
  bool filler = false;
  // Read by `effects::json_read` like the effects of an Enemy, so the short form [kind, remaining]
  // leaves the dispel class at 0.
  std::vector<effects::Effect> fx;
  std::uint64_t tg = 0;
  std::optional<Away> aw;

  bool operator==(const PartyMember&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using P = PartyMember;
    // The first six members are required, so an array may stop after `class`. An array that
    // carries `aw` needs all ten elements before it.
    return tovik_json::record("PartyMember", required("id", &P::id), required("name", &P::name),
                              required("health", &P::health), required("max_health", &P::max_health),
                              required("leader", &P::leader), required("class", &P::class_),
                              defaulted("spec", &P::spec), defaulted("filler", &P::filler),
                              defaulted("fx", &P::fx), defaulted("tg", &P::tg), defaulted("aw", &P::aw));
  }
};

struct CombatEvent {
  std::uint64_t sequence = 0;
  std::uint64_t source = 0;
  std::uint64_t target = 0;
  // Unsigned and 16 bits wide, so it cannot be negative and holds at most 65535.
  std::uint16_t damage = 0;
  std::uint8_t outcome = 0;
  std::uint8_t school = 0;
  bool heal = false;
  // Starts at the marker 65535, so 0 remains an ability number of its own; compare with
  // `no_event_ability`, not with zero.
  std::uint16_t ability = no_event_ability;
  std::uint16_t oh = 0;
  bool ab = false;
  bool kb = false;
  std::uint8_t sx = 0;

  bool operator==(const CombatEvent&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using C = CombatEvent;
    return tovik_json::record(
        "CombatEvent", required("sequence", &C::sequence), required("source", &C::source),
        required("target", &C::target), required("damage", &C::damage), required("outcome", &C::outcome),
        required("school", &C::school), defaulted("heal", &C::heal), defaulted("ability", &C::ability),
        defaulted("oh", &C::oh), defaulted("ab", &C::ab), defaulted("kb", &C::kb), defaulted("sx", &C::sx));
  }
};

struct ChatMessage {
  std::uint64_t sequence = 0;
  std::uint64_t speaker = 0;
  std::string name;
  std::string text;
  std::uint8_t channel = 0;
  std::uint8_t kind = 0;
  std::uint8_t tg = 0;  // a u64 in PartyMember, a u8 here

  bool operator==(const ChatMessage&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using C = ChatMessage;
    // The members up to `text` are required, so a line without a name or text must still send
    // them, as empty strings.
    return tovik_json::record("ChatMessage", required("sequence", &C::sequence),
                              required("speaker", &C::speaker), required("name", &C::name),
                              required("text", &C::text), defaulted("channel", &C::channel),
                              defaulted("kind", &C::kind), defaulted("tg", &C::tg));
  }
};

}  // namespace tovik_protocol::gameplay
