/*
 * Models a character's class kit as one large record, KitStatus, built from small array records, a
 * companion and a power record. The small ones use `tuple_record`, where a value is known by its
 * position alone, so the order and width of their members are the contract. The larger ones use
 * `record`, which goes by key or, in the array form, by position. Comparison is by value through
 * nested lists, so two kits holding the same cooldowns in a different order are unequal.
 */
#pragma once

// The class kit of the character a snapshot is for: resource, meters,
// cooldowns, casting, companion and power. The small array records carry
// values the realm gives no names to here, so their members are named by
// position.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/record.hpp"

namespace tovik_protocol::power {

// All members are defaulted, so an empty object is enough and gives zero debt, zero flags and an
// empty list.
struct PowerStatus {
  std::uint16_t debt = 0;
  std::uint8_t flags = 0;
  std::vector<std::uint16_t> recharging;

  bool operator==(const PowerStatus&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("PowerStatus", defaulted("debt", &PowerStatus::debt),
                              defaulted("flags", &PowerStatus::flags),
                              defaulted("recharging", &PowerStatus::recharging));
  }
};

}  // namespace tovik_protocol::power

namespace tovik_protocol::kits {

// The ability number that stands for no ability in `casting` and `queued`.
constexpr std::uint16_t no_ability = 65535;

// Mark, Window and Form are all arrays of three numbers and differ only in width. [3, 400, 20]
// fits Window and Form but not Mark, whose second member is a single byte. Enemy uses this type
// for `marks` and KitStatus for `meters`, so a change here reaches both.
struct Mark {
  std::uint8_t v1 = 0;
  std::uint8_t v2 = 0;
  std::uint16_t v3 = 0;

  bool operator==(const Mark&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::tuple_record("Mark", required("v1", &Mark::v1), required("v2", &Mark::v2),
                                    required("v3", &Mark::v3));
  }
};

// Has four elements like Tuned, and differs from it in the second, which is 16 bits here and 32
// bits there: 70000 fits only in Tuned.
struct Cooldown {
  std::uint16_t v1 = 0;
  std::uint16_t v2 = 0;
  std::uint16_t v3 = 0;
  std::uint8_t v4 = 0;

  bool operator==(const Cooldown&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::tuple_record("Cooldown", required("v1", &Cooldown::v1), required("v2", &Cooldown::v2),
                                    required("v3", &Cooldown::v3), required("v4", &Cooldown::v4));
  }
};

struct Window {
  std::uint8_t v1 = 0;
  std::uint16_t v2 = 0;
  std::uint16_t v3 = 0;

  bool operator==(const Window&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::tuple_record("Window", required("v1", &Window::v1), required("v2", &Window::v2),
                                    required("v3", &Window::v3));
  }
};

// Mark with its first member widened from 8 to 64 bits; the other two have the same widths in
// both.
struct AllyMark {
  std::uint64_t v1 = 0;
  std::uint8_t v2 = 0;
  std::uint16_t v3 = 0;

  bool operator==(const AllyMark&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::tuple_record("AllyMark", required("v1", &AllyMark::v1), required("v2", &AllyMark::v2),
                                    required("v3", &AllyMark::v3));
  }
};

struct Form {
  std::uint16_t v1 = 0;
  std::uint16_t v2 = 0;
  std::uint16_t v3 = 0;

  bool operator==(const Form&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::tuple_record("Form", required("v1", &Form::v1), required("v2", &Form::v2),
                                    required("v3", &Form::v3));
  }
};

struct FieldView {
  std::uint16_t v1 = 0;
  // This member and the next are the signed ones of the record, so negative numbers fit in these
  // two positions and in none of the others.
  std::int32_t v2 = 0;
  std::int32_t v3 = 0;
  std::uint16_t v4 = 0;
  std::uint16_t v5 = 0;
  std::uint8_t v6 = 0;

  bool operator==(const FieldView&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::tuple_record("FieldView", required("v1", &FieldView::v1),
                                    required("v2", &FieldView::v2), required("v3", &FieldView::v3),
                                    required("v4", &FieldView::v4), required("v5", &FieldView::v5),
                                    required("v6", &FieldView::v6));
  }
};

// A plain tuple: its errors say "a tuple of size 4", not a record's name.
using Tuned = std::tuple<std::uint16_t, std::uint32_t, std::uint16_t, std::uint8_t>;

// Health is 16 bits wide, as in Enemy and PartyMember, so neither health member can hold more than
// 65535.
struct CompanionStatus {
  std::uint8_t kind = 0;
  std::uint16_t health = 0;
  std::uint16_t max_health = 0;
  std::int32_t x_mm = 0;
  std::int32_t z_mm = 0;
  std::int32_t y_mm = 0;
  std::uint64_t target = 0;
  std::uint8_t stance = 0;
  bool borrowed = false;
  std::uint8_t failure = 0;

  bool operator==(const CompanionStatus&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using C = CompanionStatus;
    // `y_mm` is defaulted but stands before the required `target` and `stance`. An object may
    // leave it out, yet an array cannot: one that stops after `z_mm` is refused for the missing
    // `target`. Only `borrowed` and `failure` can be dropped from the end.
    return tovik_json::record("CompanionStatus", required("kind", &C::kind), required("health", &C::health),
                              required("max_health", &C::max_health), required("x_mm", &C::x_mm),
                              required("z_mm", &C::z_mm), defaulted("y_mm", &C::y_mm),
                              required("target", &C::target), required("stance", &C::stance),
                              defaulted("borrowed", &C::borrowed), defaulted("failure", &C::failure));
  }
};

struct KitStatus {
  // The trailing underscore is there because `class` is a C++ keyword; the JSON key is plain
  // `class`.
  std::uint8_t class_ = 0;
  std::uint8_t spec = 0;
  std::uint16_t resource = 0;
  std::vector<Mark> meters;
  std::vector<Cooldown> cooldowns;
  // Starts at `no_ability`, not at 0, so a kit that casts nothing is told by comparing with 65535.
  // A test against zero would take ability 0 for no cast and 65535 for a real one.
  std::uint16_t casting = no_ability;
  std::uint16_t casting_ticks = 0;
  std::uint16_t casting_total = 0;
  // Uses the same marker as `casting`, and the two are independent: either can hold an ability
  // while the other holds none.
  std::uint16_t queued = no_ability;
  std::uint16_t ultimate_ticks = 0;
  // None means there is no companion, which is not equal to a present CompanionStatus with all its
  // members at zero.
  std::optional<CompanionStatus> companion;
  bool in_combat = false;
  std::vector<AllyMark> buds;
  std::vector<Tuned> tuned;
  std::vector<std::uint16_t> follows;
  std::vector<std::uint16_t> fields;
  std::vector<FieldView> areas;
  std::vector<Form> forms;
  std::uint16_t refused = 0;
  std::string refusal;
  // Holds exactly two numbers when present; none is distinct from {0, 0}.
  std::optional<std::array<std::int32_t, 2>> wreck;
  std::vector<Window> windows;
  // Not an optional, so a kit has a PowerStatus even when the key is absent, and readers need no
  // presence test. The member may share the namespace's name because lookup before `::` ignores
  // data members.
  power::PowerStatus power;

  bool operator==(const KitStatus&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using K = KitStatus;
    // The first five members are required, even `meters` and `cooldowns`, which must be sent as
    // empty lists when there is nothing in them. The rest are defaulted, so an array may stop
    // anywhere after the fifth element. To send `power` in an array, the 22 elements before it
    // have to be there too.
    return tovik_json::record(
        "KitStatus", required("class", &K::class_), required("spec", &K::spec),
        required("resource", &K::resource), required("meters", &K::meters),
        required("cooldowns", &K::cooldowns), defaulted("casting", &K::casting),
        defaulted("casting_ticks", &K::casting_ticks), defaulted("casting_total", &K::casting_total),
        defaulted("queued", &K::queued), defaulted("ultimate_ticks", &K::ultimate_ticks),
        defaulted("companion", &K::companion), defaulted("in_combat", &K::in_combat),
        defaulted("buds", &K::buds), defaulted("tuned", &K::tuned), defaulted("follows", &K::follows),
        defaulted("fields", &K::fields), defaulted("areas", &K::areas), defaulted("forms", &K::forms),
        defaulted("refused", &K::refused), defaulted("refusal", &K::refusal), defaulted("wreck", &K::wreck),
        defaulted("windows", &K::windows), defaulted("power", &K::power));
  }
};

}  // namespace tovik_protocol::kits
