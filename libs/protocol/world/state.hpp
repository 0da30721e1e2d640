/*
 * Gathers a whole world snapshot in State, a value that can be copied, compared and described to
 * the JSON layer. The smaller records here are positional arrays, so the order of the entries in
 * their json() is their wire format. Box holds the debug record outside State and supplies the
 * copying, comparing and reading that a bare unique_ptr would lack. State's own json() names the
 * keys and decides which of them a snapshot may leave out.
 */
#pragma once

// The world snapshot of the Gameplay and Status answers, with the small
// array records that only it carries.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "json/record.hpp"
#include "protocol/world/abilities.hpp"
#include "protocol/world/debug_overlay.hpp"
#include "protocol/world/dungeons.hpp"
#include "protocol/world/effects.hpp"
#include "protocol/world/enemies.hpp"
#include "protocol/world/kits.hpp"
#include "protocol/world/life.hpp"
#include "protocol/world/nearby.hpp"
#include "protocol/world/party.hpp"
#include "protocol/world/progression.hpp"
#include "protocol/world/stats.hpp"
#include "protocol/world/trade.hpp"

namespace tovik_protocol::gameplay {

// An optional record kept in an allocation of its own, so that a snapshot
// without it stays small. JSON null reads as none; copies are deep.
template <class T>
struct Box {
  // Null means that there is no record.
  std::unique_ptr<T> value;

  Box() = default;
  // Takes the record by value and moves it in, so a Box built this way holds one.
  explicit Box(T v) : value(std::make_unique<T>(std::move(v))) {}
  // Copies the record itself, so the two boxes share nothing; an empty box copies to an empty box.
  Box(const Box& other) : value(other.value ? std::make_unique<T>(*other.value) : nullptr) {}
  // Takes over the pointer and leaves the source empty, without copying a T.
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    // The new copy is complete before the old record is released, so if making it throws, this box
    // keeps what it had. The self test only saves a needless copy.
    if (this != &other) value = other.value ? std::make_unique<T>(*other.value) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  bool has_value() const { return value != nullptr; }
  // The box must hold a record, so check has_value() first; dereferencing an empty one is
  // undefined behaviour.
  const T& operator*() const { return *value; }
  // Gives a null pointer for an empty box, so using it to reach a member has the same precondition
  // as operator*.
  const T* operator->() const { return value.get(); }

  bool operator==(const Box& other) const {
    // Two empty boxes are equal, and an empty one differs from a full one. This test also keeps
    // the next line from dereferencing null.
    if (!value || !other.value) return !value && !other.value;
    // Compares the records and not their addresses; by address, a copy would differ from its
    // source.
    return *value == *other.value;
  }
};

// Being in the namespace of Box lets an unqualified json_read call find this overload through its
// argument. T needs a default constructor.
template <class T>
tovik::Status json_read(const tovik_json::Value& value, Box<T>& out) {
  // Null also clears a record that out held before the call.
  if (value.is_null()) {
    out.value.reset();
    return {};
  }
  // Reads into a fresh T, so a failed read leaves out as it was, and keys that are left out take
  // T's defaults and not values from the earlier record.
  auto inner = std::make_unique<T>();
  TRY_VOID(tovik_json::read_into(value, *inner));
  out.value = std::move(inner);
  return {};
}

// The elements of these records have no names on the wire; they are named by
// position.

struct QuestState {
  std::uint16_t v1 = 0;
  std::vector<std::int16_t> v2;

  bool operator==(const QuestState&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    // The entries follow the array's order: [3, [1, -2]] gives v1 = 3 and v2 = {1, -2}.
    return tovik_json::plain_tuple("QuestState", required("v1", &QuestState::v1),
                                   required("v2", &QuestState::v2));
  }
};

struct SharedQuest {
  std::uint16_t v1 = 0;
  std::string v2;

  bool operator==(const SharedQuest&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    // A number, then a string, both needed: [12, "abc"] gives v1 = 12 and v2 = "abc".
    return tovik_json::plain_tuple("SharedQuest", required("v1", &SharedQuest::v1),
                                   required("v2", &SharedQuest::v2));
  }
};

struct EscortStatus {
  std::uint16_t v1 = 0;
  std::uint64_t v2 = 0;
  std::uint16_t v3 = 0;
  std::uint16_t v4 = 0;
  std::uint8_t v5 = 0;
  std::uint8_t v6 = 0;

  bool operator==(const EscortStatus&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using E = EscortStatus;
    // All six elements are needed. v1, v3 and v4 share a type, as do v5 and v6, so a swapped pair
    // would compile and be read into the wrong members.
    return tovik_json::plain_tuple("EscortStatus", required("v1", &E::v1), required("v2", &E::v2),
                                   required("v3", &E::v3), required("v4", &E::v4), required("v5", &E::v5),
                                   required("v6", &E::v6));
  }
};

namespace chat {

struct SceneStatus {
  std::uint16_t v1 = 0;
  std::uint8_t v2 = 0;
  bool v3 = false;

  bool operator==(const SceneStatus&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    // [7, 2, true] gives v1 = 7, v2 = 2 and v3 = true.
    return tovik_json::plain_tuple("SceneStatus", required("v1", &SceneStatus::v1),
                                   required("v2", &SceneStatus::v2), required("v3", &SceneStatus::v3));
  }
};

struct DefendStatus {
  std::uint32_t v1 = 0;
  std::uint32_t v2 = 0;
  bool v3 = false;

  bool operator==(const DefendStatus&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    // v1 and v2 are both 32-bit, so only their order here tells them apart.
    return tovik_json::plain_tuple("DefendStatus", required("v1", &DefendStatus::v1),
                                   required("v2", &DefendStatus::v2), required("v3", &DefendStatus::v3));
  }
};

struct CinematicStatus {
  std::uint16_t v1 = 0;
  std::uint16_t v2 = 0;

  bool operator==(const CinematicStatus&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::plain_tuple("CinematicStatus", required("v1", &CinematicStatus::v1),
                                   required("v2", &CinematicStatus::v2));
  }
};

struct Gesture {
  std::uint64_t v1 = 0;
  std::uint64_t v2 = 0;
  std::uint8_t v3 = 0;
  std::uint64_t v4 = 0;

  bool operator==(const Gesture&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    // The one narrow value, v3, stands third, between the 64-bit ones.
    return tovik_json::plain_tuple("Gesture", required("v1", &Gesture::v1), required("v2", &Gesture::v2),
                                   required("v3", &Gesture::v3), required("v4", &Gesture::v4));
  }
};

}  // namespace chat

struct State {
  std::uint32_t pr = 0;
  std::optional<TradeStatus> trade;
  std::optional<DuelStatus> duel;
  std::vector<std::uint16_t> depleted;
  // Takes up one pointer in State whatever the size of DebugInfo, where std::optional would
  // reserve the full size in each snapshot.
  Box<debug::DebugInfo> debug_info;
  std::vector<CombatEvent> combat_events;
  std::vector<Nearby> nearby;
  std::uint32_t lk = 0;
  std::vector<QuestState> quests;
  QuestsDone quests_done;
  // Stored beside quests_done as it was read; this struct does not act on it.
  bool quests_done_same = false;
  StoryFlags fl;
  StoryFlags wf;
  std::optional<chat::DefendStatus> defend;
  std::optional<ReadyCheck> ready_check;
  std::optional<ResurrectionOffer> resurrection;
  std::optional<ExtraButton> extra;
  std::optional<std::uint8_t> music;
  std::optional<SharedQuest> shared_quest;
  std::optional<EscortStatus> escort;
  std::optional<chat::SceneStatus> scene;
  std::optional<chat::CinematicStatus> cinematic;
  std::vector<chat::Gesture> gestures;
  std::vector<PartyMember> party;
  // None when absent from the object form; the array form needs its element.
  std::optional<std::string> invited_by;
  std::vector<ChatMessage> chat;
  std::vector<effects::Effect> effects;
  std::uint16_t health = 0;
  Stats stats;
  // Signed, as is quest_progress, so negative values can be held.
  std::int16_t quest_stage = 0;
  std::int16_t quest_progress = 0;
  bool blade_owned = false;
  bool blade_equipped = false;
  std::int64_t experience = 0;
  std::int64_t tokens = 0;
  std::uint64_t cooldown_ticks = 0;
  Abilities abilities;
  // The object itself must be sent, though many keys inside it may be left out.
  Progression progression;
  Life life;
  std::vector<Enemy> enemies;
  std::vector<Loot> loot;
  std::vector<Skinnable> skins;
  std::vector<NpcHealth> npcs;
  std::optional<dungeons::DungeonStatus> dungeon;
  std::optional<kits::KitStatus> kit;
  std::vector<dungeons::Hazard> hazards;
  // Empty is kept apart from a value of 0.
  std::optional<std::uint16_t> breath;
  std::optional<std::string> flying;
  std::optional<LayerCall> layer_call;
  std::optional<Sky> sky;
  // Each entry is a bare tuple of three numbers, with no record type to name them.
  std::vector<std::tuple<std::uint64_t, std::uint8_t, std::uint16_t>> dc;

  // Compares each member, so each member's type needs its own ==. For debug_info that is Box's,
  // which makes a copied State equal to its source.
  bool operator==(const State&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using S = State;
    // A missing required key is an error even where an empty list would do: combat_events, nearby,
    // quests, party, chat, effects, enemies and loot must be sent, while skins, npcs and hazards
    // may be absent. Making one of the former defaulted would hide its absence from the caller.
    return tovik_json::record(
        "State", defaulted("pr", &S::pr), defaulted("trade", &S::trade), defaulted("duel", &S::duel),
        defaulted("depleted", &S::depleted), defaulted("debug_info", &S::debug_info),
        required("combat_events", &S::combat_events), required("nearby", &S::nearby), defaulted("lk", &S::lk),
        required("quests", &S::quests), defaulted("quests_done", &S::quests_done),
        defaulted("quests_done_same", &S::quests_done_same), defaulted("fl", &S::fl), defaulted("wf", &S::wf),
        defaulted("defend", &S::defend), defaulted("ready_check", &S::ready_check),
        defaulted("resurrection", &S::resurrection), defaulted("extra", &S::extra),
        defaulted("music", &S::music), defaulted("shared_quest", &S::shared_quest),
        defaulted("escort", &S::escort), defaulted("scene", &S::scene), defaulted("cinematic", &S::cinematic),
        defaulted("gestures", &S::gestures), required("party", &S::party),
        optional("invited_by", &S::invited_by), required("chat", &S::chat), required("effects", &S::effects),
        required("health", &S::health), required("stats", &S::stats),
        required("quest_stage", &S::quest_stage), required("quest_progress", &S::quest_progress),
        required("blade_owned", &S::blade_owned), required("blade_equipped", &S::blade_equipped),
        required("experience", &S::experience), required("tokens", &S::tokens),
        required("cooldown_ticks", &S::cooldown_ticks), required("abilities", &S::abilities),
        required("progression", &S::progression), required("life", &S::life),
        required("enemies", &S::enemies), required("loot", &S::loot), defaulted("skins", &S::skins),
        defaulted("npcs", &S::npcs), defaulted("dungeon", &S::dungeon), defaulted("kit", &S::kit),
        defaulted("hazards", &S::hazards), defaulted("breath", &S::breath), defaulted("flying", &S::flying),
        defaulted("layer_call", &S::layer_call), defaulted("sky", &S::sky), defaulted("dc", &S::dc));
  }
};

}  // namespace tovik_protocol::gameplay
