/*
 * Declares two plain records, Abilities and ExtraButton, and through their json() functions how
 * JSON members map to fields. Members marked `required` must be present, while `defaulted` ones
 * may be absent and then read as zero, false or empty. The fields and the json() list are
 * separate, so a change to one has to be carried over to the other.
 */
#pragma once

// The action state of the player's own character and the extra action button,
// as the world snapshot carries them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "json/record.hpp"

namespace tovik_protocol::gameplay {

struct Abilities {
  std::uint16_t global_ticks = 0;
  std::uint16_t casting_ticks = 0;
  std::uint8_t casting_kind = 0;
  // Optional, so that an absent value stays distinct from 0, which a plain integer could not
  // express.
  std::optional<std::uint8_t> riding;
  std::optional<std::uint16_t> casting_of;
  bool fighting = false;
  std::uint16_t focus = 0;
  std::uint16_t focus_pool = 0;
  std::uint8_t focus_rhythm = 0;
  std::uint64_t interrupt_ticks = 0;
  std::uint64_t heavy_ticks = 0;
  std::uint64_t guard_ticks = 0;
  std::uint64_t guarding_ticks = 0;
  // A fixed array demands its exact length: a list of three or five numbers fails the read.
  std::array<std::uint16_t, 4> cooldown_totals{};
  std::uint16_t beat_total = 0;
  std::uint64_t auto_attack = 0;
  std::uint8_t queued = 0;
  std::array<std::uint16_t, 3> role_ticks{};
  // Has as many entries as `role_ticks`, but the two are read independently, so one can be sent
  // while the other stays at zeros.
  std::array<std::uint16_t, 3> role_totals{};
  bool camped = false;
  std::uint64_t draught_ticks = 0;
  std::uint64_t draught_total = 0;

  // Compares all fields, so a newly added one takes part at once, even if json() does not list it
  // yet.
  bool operator==(const Abilities&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using A = Abilities;
    // The order of this list is part of the format: it gives the positions in the array form and
    // decides which absent member an error names. `cooldown_totals`, the fourteenth, is the last
    // required one. The eight after it may be cut from the end of an array.
    return tovik_json::record(
        "Abilities", required("global_ticks", &A::global_ticks), required("casting_ticks", &A::casting_ticks),
        required("casting_kind", &A::casting_kind), defaulted("riding", &A::riding),
        defaulted("casting_of", &A::casting_of), defaulted("fighting", &A::fighting),
        required("focus", &A::focus), required("focus_pool", &A::focus_pool),
        required("focus_rhythm", &A::focus_rhythm), required("interrupt_ticks", &A::interrupt_ticks),
        required("heavy_ticks", &A::heavy_ticks), required("guard_ticks", &A::guard_ticks),
        required("guarding_ticks", &A::guarding_ticks), required("cooldown_totals", &A::cooldown_totals),
        defaulted("beat_total", &A::beat_total), defaulted("auto_attack", &A::auto_attack),
        defaulted("queued", &A::queued), defaulted("role_ticks", &A::role_ticks),
        defaulted("role_totals", &A::role_totals), defaulted("camped", &A::camped),
        defaulted("draught_ticks", &A::draught_ticks), defaulted("draught_total", &A::draught_total));
  }
};

// The extra action button.
struct ExtraButton {
  std::string label;
  bool spent = false;
  // An empty text and no item are different values here. Absence and null both leave it empty.
  std::optional<std::string> item;

  bool operator==(const ExtraButton&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    // `{"label":"x"}` is already a complete button, unspent and without an item.
    return tovik_json::record("ExtraButton", required("label", &ExtraButton::label),
                              defaulted("spent", &ExtraButton::spent), defaulted("item", &ExtraButton::item));
  }
};

}  // namespace tovik_protocol::gameplay
