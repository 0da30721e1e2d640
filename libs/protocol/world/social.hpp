/*
 * Describes the account's social data as value types that compare member by member and list their
 * own JSON keys. Social is the outer record and holds the others, together with OrderRow from the
 * listings. Each key of Social may be left out, so an empty object reads as no guild, no
 * invitation and empty lists, while the nested records do have required parts that an entry must
 * bring.
 */
#pragma once

// The social side of the account profile: guild and roster, a guild
// invitation, the mailbox, friends, ignored names and crafting orders.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/record.hpp"
#include "protocol/world/belongings.hpp"
#include "protocol/world/listings.hpp"

namespace tovik_protocol::gameplay {

struct GuildStatus {
  std::string name;
  std::uint8_t rank = 0;
  std::uint16_t members = 0;
  // A missing motd and an empty one read the same.
  std::string motd;  // empty when none is set

  bool operator==(const GuildStatus&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using G = GuildStatus;
    return tovik_json::record("GuildStatus", required("name", &G::name), required("rank", &G::rank),
                              required("members", &G::members), defaulted("motd", &G::motd));
  }
};

// Positions 2 and 5 carry the rank and the class; the realm does not say
// which is which, so they keep positional names.
struct RosterEntry {
  std::string name;
  std::uint8_t v2 = 0;
  std::uint16_t level = 0;
  bool online = false;
  std::uint8_t v5 = 0;

  bool operator==(const RosterEntry&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using R = RosterEntry;
    // The elements are matched by position, so the order of these entries is the wire order. v2
    // and v5 share a type, and swapping them would compile and quietly exchange their values.
    return tovik_json::tuple_record("RosterEntry", required("name", &R::name), required("v2", &R::v2),
                                    required("level", &R::level), required("online", &R::online),
                                    required("v5", &R::v5));
  }
};

// Only n must be sent. An entry with nothing else reads with o false, l and c at 0, and t and a
// empty.
struct Friend {
  std::string n;
  std::string t;   // the character's note on this friend
  bool o = false;  // online
  std::uint16_t l = 0;
  std::uint8_t c = 0;
  std::string a;

  bool operator==(const Friend&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("Friend", required("n", &Friend::n), defaulted("t", &Friend::t),
                              defaulted("o", &Friend::o), defaulted("l", &Friend::l),
                              defaulted("c", &Friend::c), defaulted("a", &Friend::a));
  }
};

struct Letter {
  std::string id;  // what the TakeMail action names
  std::string from;
  std::string text;
  std::int64_t coins = 0;
  // Independent of goods: the type allows a letter with both, either or neither.
  std::optional<items::Gear> item;
  std::optional<std::pair<std::uint16_t, std::uint32_t>> goods;

  bool operator==(const Letter&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("Letter", required("id", &Letter::id), required("from", &Letter::from),
                              required("text", &Letter::text), required("coins", &Letter::coins),
                              defaulted("item", &Letter::item), defaulted("goods", &Letter::goods));
  }
};

struct Social {
  std::optional<GuildStatus> guild;
  // One optional around the pair, so both strings are there or neither is.
  std::optional<std::pair<std::string, std::string>> invite;
  std::vector<Letter> letters;
  // A number of its own, not counted from letters; nothing here makes the two agree.
  std::uint16_t unread = 0;
  std::vector<RosterEntry> roster;
  std::vector<Friend> friends;
  std::vector<std::string> ignores;
  std::vector<OrderRow> orders;

  bool operator==(const Social&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    using S = Social;
    // A reader can't tell a list that was left out from one sent empty, since both give an empty
    // vector.
    return tovik_json::record("Social", defaulted("guild", &S::guild), defaulted("invite", &S::invite),
                              defaulted("letters", &S::letters), defaulted("unread", &S::unread),
                              defaulted("roster", &S::roster), defaulted("friends", &S::friends),
                              defaulted("ignores", &S::ignores), defaulted("orders", &S::orders));
  }
};

}  // namespace tovik_protocol::gameplay
