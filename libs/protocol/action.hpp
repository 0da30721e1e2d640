/*
 * Defines the outgoing player requests as a closed variant of small plain structs, and declares
 * the function that turns one into JSON. Each struct carries its own json() table, which pairs
 * member names with member pointers; serialize visits the held alternative and writes it as that
 * type. Control therefore follows the type alone: to add a request, write the struct with its
 * json() and list it in value, and the generic visitor picks it up. Callers fill the fields first
 * and then call serialize. Nothing here shares state between calls or checks field values.
 */
#pragma once

// The world actions a player asks the realm for. They are only ever written:
// an object whose first member "action" names the variant, followed by the
// variant's members in declaration order.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "json/record.hpp"

namespace tovik_protocol::gameplay {

// Wraps a single variant, so that Action is both the scope of its alternatives and a distinct type
// for the serialize overload. With no constructors declared it is an aggregate:
// Action{Action::Face{90}} fills value directly. An object holds one request at a time; storing
// another replaces it.
struct Action {
  // As the first alternative of value, this is what a default-constructed Action holds. Inside
  // Action the bare name Status means this struct, which is why the result type of serialize is
  // spelled tovik::Status.
  struct Status {
    static constexpr auto json() { return tovik_json::variant_record("Action::Status"); }
  };

  // The struct and its table list the fields in the same order. Say{"hi", 2} is written as the
  // action tag, then text with hi, then channel with 2. Put a new field at the same place in both
  // lists.
  struct Say {
    std::string text;
    std::uint8_t channel = 0;
    // The table is built from member pointers, not values, so it needs no object and one
    // description serves every Say. The using-directive stays inside the body to keep the helper
    // names out of the scope of Action. The other variants with fields follow this pattern.
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::Say", required("text", &Say::text),
                                        required("channel", &Say::channel));
    }
  };

  struct Face {
    // Unsigned, 0 to 65535. A negative number assigned here wraps, so -1 becomes 65535.
    std::uint16_t yaw = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::Face", required("yaw", &Face::yaw));
    }
  };

  struct Select {
    // Has no empty state, so a default Select carries 0. Values above 9007199254740992 (2 to the
    // power 53) may lose precision in a reader that holds numbers as doubles.
    std::uint64_t target = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::Select", required("target", &Select::target));
    }
  };

  struct Emote {
    std::uint8_t emote = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::Emote", required("emote", &Emote::emote));
    }
  };

  // Has the same single target as Select and Interrupt. The type is the sole difference, so
  // building the wrong struct still compiles and yields a different request.
  struct Attack {
    std::uint64_t target = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::Attack", required("target", &Attack::target));
    }
  };

  struct AutoAttack {
    // Empty is not the same as 0: std::nullopt is no target, while 0 is a present value. The
    // member lacks the omitted_when_empty mark that QuestUse::target has, so the two are not
    // declared alike.
    std::optional<std::uint64_t> target;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::AutoAttack", required("target", &AutoAttack::target));
    }
  };

  struct HeavyStrike {
    std::uint64_t target = 0;
    // Starts empty, so HeavyStrike{42} has target 42 and no yaw. Test has_value() rather than
    // comparing with 0, because 0 is also a possible yaw.
    std::optional<std::uint16_t> yaw;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::HeavyStrike", required("target", &HeavyStrike::target),
                                        required("yaw", &HeavyStrike::yaw));
    }
  };

  // Same field types and order as HeavyStrike, yet a separate alternative that std::visit tells
  // apart by type. Making one an alias of the other would put a type into the variant twice, and
  // std::get by that type would no longer compile.
  struct Cadence {
    std::uint64_t target = 0;
    std::optional<std::uint16_t> yaw;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::Cadence", required("target", &Cadence::target),
                                        required("yaw", &Cadence::yaw));
    }
  };

  // A request without data: the table holds a name and no members, so the tag is the whole
  // message.
  struct Guard {
    static constexpr auto json() { return tovik_json::variant_record("Action::Guard"); }
  };

  struct Interrupt {
    std::uint64_t target = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::Interrupt", required("target", &Interrupt::target));
    }
  };

  // Loot with a part number added, from 0 to 255. A default part of 0 looks the same as a chosen
  // 0.
  struct LootPart {
    std::string defeat_id;
    std::uint8_t part = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::LootPart", required("defeat_id", &LootPart::defeat_id),
                                        required("part", &LootPart::part));
    }
  };

  // A default ChooseSpec says spec 0, not "no spec", so set the field before serializing.
  struct ChooseSpec {
    std::uint8_t spec = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::ChooseSpec", required("spec", &ChooseSpec::spec));
    }
  };

  // Two neighbouring fields share a type, so swapped arguments compile: ChooseTalent{2, 1} is row
  // 2, option 1, while ChooseTalent{1, 2} is a different pick.
  struct ChooseTalent {
    std::uint8_t row = 0;
    std::uint8_t option = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::ChooseTalent", required("row", &ChooseTalent::row),
                                        required("option", &ChooseTalent::option));
    }
  };

  // Positional initialisation follows this order: Use{17, 42} sets ability 17 and target 42 and
  // leaves both optionals empty. The target is a plain number, so it is still there, as 0 if
  // unset, when a point is given.
  struct Use {
    std::uint16_t ability = 0;
    std::uint64_t target = 0;
    std::optional<std::uint16_t> yaw;
    // The optional wraps the whole array, so either all three numbers are present or none are.
    // They are signed, so -5 is kept as it is.
    std::optional<std::array<std::int32_t, 3>> point;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::Use", required("ability", &Use::ability),
                                        required("target", &Use::target), required("yaw", &Use::yaw),
                                        required("point", &Use::point));
    }
  };

  struct SaveHotbar {
    // The length is not fixed, so the caller decides how many entries go out. An empty vector and
    // a vector of zeros are different values.
    std::vector<std::uint16_t> slots;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::SaveHotbar", required("slots", &SaveHotbar::slots));
    }
  };

  struct CompanionStance {
    std::uint8_t stance = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::CompanionStance",
                                        required("stance", &CompanionStance::stance));
    }
  };

  // Shaped like Use without the point, but led by an 8-bit slot instead of a 16-bit ability: 300
  // fits Use::ability and would become 44 here (300 minus 256).
  struct Role {
    std::uint8_t slot = 0;
    std::uint64_t target = 0;
    std::optional<std::uint16_t> yaw;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::Role", required("slot", &Role::slot),
                                        required("target", &Role::target), required("yaw", &Role::yaw));
    }
  };

  // The two slots are neighbours of the same type, so their order matters: MoveItem{3, 7, 120}
  // goes from 3 to 7 with item 120. The item is a separate value that the caller has to keep in
  // step with the slots.
  struct MoveItem {
    std::uint8_t from = 0;
    std::uint8_t to = 0;
    std::uint16_t item = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::MoveItem", required("from", &MoveItem::from),
                                        required("to", &MoveItem::to), required("item", &MoveItem::item));
    }
  };

  // One type covers both directions through its flag. The default is false, so EquipRelic{} asks
  // for the unequipped state; EquipBlade works the same way.
  struct EquipRelic {
    bool equipped = false;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::EquipRelic", required("equipped", &EquipRelic::equipped));
    }
  };

  struct ReleaseSpirit {
    static constexpr auto json() { return tovik_json::variant_record("Action::ReleaseSpirit"); }
  };

  struct RecoverCorpse {
    static constexpr auto json() { return tovik_json::variant_record("Action::RecoverCorpse"); }
  };

  // The id is text here, as in LootPart and Skin, so leading zeros or letters in it are kept.
  struct Loot {
    std::string defeat_id;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::Loot", required("defeat_id", &Loot::defeat_id));
    }
  };

  // Stays an alternative although serialize refuses it, so code can still hold and visit one. The
  // table is needed for its name, which goes into the message: the enum variant Action::Respawn
  // cannot be serialized.
  struct Respawn {
    static constexpr auto json() { return tovik_json::variant_record("Action::Respawn"); }
  };

  struct EquipBlade {
    bool equipped = false;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::EquipBlade", required("equipped", &EquipBlade::equipped));
    }
  };

  struct UseRation {
    static constexpr auto json() { return tovik_json::variant_record("Action::UseRation"); }
  };

  // Carries an item number and no slot, unlike SellItem, which carries both.
  struct UseItem {
    std::uint16_t item = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::UseItem", required("item", &UseItem::item));
    }
  };

  struct BindInn {
    static constexpr auto json() { return tovik_json::variant_record("Action::BindInn"); }
  };

  // The flag picks the direction, so Trade{} is not a sale and has count 0. The count stops at
  // 255: assigning 256 stores 0.
  struct Trade {
    bool sell = false;
    std::uint8_t count = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::Trade", required("sell", &Trade::sell),
                                        required("count", &Trade::count));
    }
  };

  struct ConvertToRaid {
    static constexpr auto json() { return tovik_json::variant_record("Action::ConvertToRaid"); }
  };

  // Trade with a vendor and an item put in. Vend{1, 120, true, 5} is vendor 1, item 120, selling,
  // count 5. Two bytes, a bool and a 16-bit number convert into each other easily, so check the
  // order when writing braces by hand.
  struct Vend {
    std::uint8_t vendor = 0;
    std::uint16_t item = 0;
    bool sell = false;
    std::uint8_t count = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::Vend", required("vendor", &Vend::vendor),
                                        required("item", &Vend::item), required("sell", &Vend::sell),
                                        required("count", &Vend::count));
    }
  };

  struct DestroyItem {
    std::uint16_t item = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::DestroyItem", required("item", &DestroyItem::item));
    }
  };

  struct ReviveAtCamp {
    static constexpr auto json() { return tovik_json::variant_record("Action::ReviveAtCamp"); }
  };

  struct Hearth {
    static constexpr auto json() { return tovik_json::variant_record("Action::Hearth"); }
  };

  struct Camp {
    static constexpr auto json() { return tovik_json::variant_record("Action::Camp"); }
  };

  // AcceptOffer, AbandonQuest, ShareQuest and StartEscort each carry just a 16-bit quest number;
  // the type says what is asked for that quest.
  struct AcceptOffer {
    std::uint16_t quest = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::AcceptOffer", required("quest", &AcceptOffer::quest));
    }
  };

  struct TurnInOffer {
    std::uint16_t quest = 0;
    // Zero unless set, and there is no way to express that no choice was made.
    std::uint8_t choice = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::TurnInOffer", required("quest", &TurnInOffer::quest),
                                        required("choice", &TurnInOffer::choice));
    }
  };

  struct AbandonQuest {
    std::uint16_t quest = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::AbandonQuest", required("quest", &AbandonQuest::quest));
    }
  };

  struct QuestInteract {
    std::uint16_t quest = 0;
    std::uint8_t objective = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::QuestInteract", required("quest", &QuestInteract::quest),
                                        required("objective", &QuestInteract::objective));
    }
  };

  // QuestInteract with an optional target added. QuestUse{300, 1} names quest 300 and objective 1
  // and leaves the target empty.
  struct QuestUse {
    std::uint16_t quest = 0;
    std::uint8_t objective = 0;
    std::optional<std::uint64_t> target;
    static constexpr auto json() {
      using namespace tovik_json::members;
      // The omitted_when_empty mark applies to target alone. Neither quest nor objective has it,
      // so objective 0 remains an ordinary value. Moving the mark changes which members a reader
      // may find missing.
      return tovik_json::variant_record("Action::QuestUse", required("quest", &QuestUse::quest),
                                        required("objective", &QuestUse::objective),
                                        required("target", &QuestUse::target).omitted_when_empty());
    }
  };

  struct ShareQuest {
    std::uint16_t quest = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::ShareQuest", required("quest", &ShareQuest::quest));
    }
  };

  // Holds no quest number, so which share is declined has to follow from what the receiver already
  // knows.
  struct DeclineShare {
    static constexpr auto json() { return tovik_json::variant_record("Action::DeclineShare"); }
  };

  struct StartEscort {
    std::uint16_t quest = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::StartEscort", required("quest", &StartEscort::quest));
    }
  };

  // Unlike DevScene and DevQuest, this variant and DebugWatch take the normal path through
  // serialize and are written.
  struct Debug {
    std::string line;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::Debug", required("line", &Debug::line));
    }
  };

  struct DebugWatch {
    std::uint8_t watch = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::DebugWatch", required("watch", &DebugWatch::watch));
    }
  };

  // The refusal comes at run time, not at compile time: the object can be built and passed on, and
  // the caller learns of it from the returned status, so that status must be checked.
  struct DevScene {
    static constexpr auto json() { return tovik_json::variant_record("Action::DevScene"); }
  };

  // Refused because serialize names the type in its test. Another variant that must not be written
  // has to be added to that test too, otherwise the generic branch writes it.
  struct DevQuest {
    static constexpr auto json() { return tovik_json::variant_record("Action::DevQuest"); }
  };

  struct SkipCinematic {
    static constexpr auto json() { return tovik_json::variant_record("Action::SkipCinematic"); }
  };

  // The widths differ, which catches some swaps: Gossip{300, 2} compiles, while Gossip{2, 300} is
  // rejected as narrowing because 300 does not fit the 8-bit choice.
  struct Gossip {
    std::uint16_t menu = 0;
    std::uint8_t choice = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::Gossip", required("menu", &Gossip::menu),
                                        required("choice", &Gossip::choice));
    }
  };

  struct ExtraAction {
    static constexpr auto json() { return tovik_json::variant_record("Action::ExtraAction"); }
  };

  struct BuyItem {
    std::uint16_t item = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::BuyItem", required("item", &BuyItem::item));
    }
  };

  // A plain integer for from means that slot 0 and an unset slot look the same. SendMail and
  // ListAuction use an optional for theirs.
  struct SellItem {
    std::uint8_t from = 0;
    std::uint16_t item = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::SellItem", required("from", &SellItem::from),
                                        required("item", &SellItem::item));
    }
  };

  // Nothing here ties the index to the item, so take both from the same entry.
  struct BuyBack {
    std::uint8_t index = 0;
    std::uint16_t item = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::BuyBack", required("index", &BuyBack::index),
                                        required("item", &BuyBack::item));
    }
  };

  // The guild requests that create, invite, promote, demote and kick each carry one string called
  // name. SetGuildMotd calls its string text, and the key in its table differs with it.
  struct CreateGuild {
    std::string name;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::CreateGuild", required("name", &CreateGuild::name));
    }
  };

  struct InviteGuild {
    std::string name;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::InviteGuild", required("name", &InviteGuild::name));
    }
  };

  // The message does not say which guild is accepted; that has to come from what the receiver
  // already knows. AcceptParty and AcceptDuel are alike in this.
  struct AcceptGuild {
    static constexpr auto json() { return tovik_json::variant_record("Action::AcceptGuild"); }
  };

  struct LeaveGuild {
    static constexpr auto json() { return tovik_json::variant_record("Action::LeaveGuild"); }
  };

  struct PromoteGuild {
    std::string name;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::PromoteGuild", required("name", &PromoteGuild::name));
    }
  };

  struct DemoteGuild {
    std::string name;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::DemoteGuild", required("name", &DemoteGuild::name));
    }
  };

  struct SetGuildMotd {
    std::string text;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::SetGuildMotd", required("text", &SetGuildMotd::text));
    }
  };

  struct KickGuild {
    std::string name;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::KickGuild", required("name", &KickGuild::name));
    }
  };

  // Combines text, coins and an item in one request. SendMail{"x", "hi", 50} sends 50 coins,
  // leaves from empty and item at 0. The item is a plain number, so from is the field that can
  // express absence.
  struct SendMail {
    std::string to;
    std::string text;
    std::uint32_t coins = 0;
    // Empty differs from slot 0. There is no omitted_when_empty mark on it, unlike
    // BankDeposit::to, so do not copy one table over the other without checking this.
    std::optional<std::uint8_t> from;
    std::uint16_t item = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::SendMail", required("to", &SendMail::to),
                                        required("text", &SendMail::text),
                                        required("coins", &SendMail::coins),
                                        required("from", &SendMail::from), required("item", &SendMail::item));
    }
  };

  struct TakeMail {
    std::string letter;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::TakeMail", required("letter", &TakeMail::letter));
    }
  };

  struct AddFriend {
    std::string name;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::AddFriend", required("name", &AddFriend::name));
    }
  };

  struct RemoveFriend {
    std::string name;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::RemoveFriend", required("name", &RemoveFriend::name));
    }
  };

  // An empty note is a value of its own: the member has no omitted_when_empty mark, unlike
  // PostOrder::crafter.
  struct SetFriendNote {
    std::string name;
    std::string note;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::SetFriendNote", required("name", &SetFriendNote::name),
                                        required("note", &SetFriendNote::note));
    }
  };

  struct AddIgnore {
    std::string name;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::AddIgnore", required("name", &AddIgnore::name));
    }
  };

  struct RemoveIgnore {
    std::string name;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::RemoveIgnore", required("name", &RemoveIgnore::name));
    }
  };

  // Both fields are strings, so swapping them compiles and would use the message text as the
  // recipient.
  struct Whisper {
    std::string to;
    std::string text;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::Whisper", required("to", &Whisper::to),
                                        required("text", &Whisper::text));
    }
  };

  struct Report {
    std::string name;
    std::string reason;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::Report", required("name", &Report::name),
                                        required("reason", &Report::reason));
    }
  };

  struct OpenTrade {
    std::string name;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::OpenTrade", required("name", &OpenTrade::name));
    }
  };

  // Slots and coins travel together, and a default offer has no slots and 0 coins. Each slot is 0
  // to 255, while coins go up to 4294967295.
  struct TradeOffer {
    std::vector<std::uint8_t> slots;
    std::uint32_t coins = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::TradeOffer", required("slots", &TradeOffer::slots),
                                        required("coins", &TradeOffer::coins));
    }
  };

  struct TradeAccept {
    // An engaged optional holding 0 is revision 0, not a missing one. The table marks it
    // omitted_when_empty, so a reader must accept an acceptance without a revision.
    std::optional<std::uint32_t> revision;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::TradeAccept",
                                        required("revision", &TradeAccept::revision).omitted_when_empty());
    }
  };

  struct TradeCancel {
    static constexpr auto json() { return tovik_json::variant_record("Action::TradeCancel"); }
  };

  // The optional comes first, so braces start with it: ListAuction{std::nullopt, 120, 5, 100, 250,
  // 24} has no from, item 120, count 5, start 100, buyout 250 and hours 24.
  struct ListAuction {
    std::optional<std::uint8_t> from;
    std::uint16_t item = 0;
    // Wider than the 8-bit count of Trade and Vend: 300 is kept here and would become 44 there.
    std::uint16_t count = 0;
    std::uint32_t start = 0;
    // Independent of start as far as this struct goes; any rule between the two prices has to be
    // kept elsewhere.
    std::uint32_t buyout = 0;
    std::uint8_t hours = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record(
          "Action::ListAuction", required("from", &ListAuction::from), required("item", &ListAuction::item),
          required("count", &ListAuction::count), required("start", &ListAuction::start),
          required("buyout", &ListAuction::buyout), required("hours", &ListAuction::hours));
    }
  };

  // The amount has the same 32 bits as the prices in ListAuction, so any start or buyout can also
  // be bid. The auction is identified by text, as in CancelAuction.
  struct BidAuction {
    std::string auction;
    std::uint32_t amount = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::BidAuction", required("auction", &BidAuction::auction),
                                        required("amount", &BidAuction::amount));
    }
  };

  struct CancelAuction {
    std::string auction;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::CancelAuction",
                                        required("auction", &CancelAuction::auction));
    }
  };

  struct Gather {
    std::uint16_t node = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::Gather", required("node", &Gather::node));
    }
  };

  // The recipe is 8 bits wide in Craft, PostOrder and LearnRecipe. Widen them together, or a
  // number valid in one is cut in another: 260 becomes 4.
  struct Craft {
    std::uint8_t recipe = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::Craft", required("recipe", &Craft::recipe));
    }
  };

  struct Skin {
    std::string defeat_id;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::Skin", required("defeat_id", &Skin::defeat_id));
    }
  };

  // The operation string comes first here, while Fly and the bank requests put it last, so
  // positional initialisers cannot be carried over from one to the other.
  struct PostOrder {
    std::string operation;
    std::uint8_t recipe = 0;
    std::string crafter;
    std::uint32_t commission = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      // The crafter is a plain string, so an empty text plays the part that std::nullopt plays
      // elsewhere, and the omitted_when_empty mark sits on it. The operation has no such mark.
      return tovik_json::variant_record("Action::PostOrder", required("operation", &PostOrder::operation),
                                        required("recipe", &PostOrder::recipe),
                                        required("crafter", &PostOrder::crafter).omitted_when_empty(),
                                        required("commission", &PostOrder::commission));
    }
  };

  struct CancelOrder {
    std::string order;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::CancelOrder", required("order", &CancelOrder::order));
    }
  };

  struct FillOrder {
    std::string order;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::FillOrder", required("order", &FillOrder::order));
    }
  };

  // Uses the same 8-bit profession number as UnlearnProfession and TrainProfession, so a change of
  // width concerns these three types.
  struct LearnProfession {
    std::uint8_t profession = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::LearnProfession",
                                        required("profession", &LearnProfession::profession));
    }
  };

  struct UnlearnProfession {
    std::uint8_t profession = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::UnlearnProfession",
                                        required("profession", &UnlearnProfession::profession));
    }
  };

  struct LearnRecipe {
    std::uint8_t recipe = 0;
    // Marked omitted_when_empty in the table although it is a bool, so a reader must accept an
    // object without by_item.
    bool by_item = false;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::LearnRecipe", required("recipe", &LearnRecipe::recipe),
                                        required("by_item", &LearnRecipe::by_item).omitted_when_empty());
    }
  };

  // Both numbers are bytes next to each other: TrainProfession{4, 2} is profession 4, tier 2, and
  // the swapped form compiles as well.
  struct TrainProfession {
    std::uint8_t profession = 0;
    std::uint8_t tier = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::TrainProfession",
                                        required("profession", &TrainProfession::profession),
                                        required("tier", &TrainProfession::tier));
    }
  };

  struct ChallengeDuel {
    std::string name;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::ChallengeDuel", required("name", &ChallengeDuel::name));
    }
  };

  // Same single name as ChallengeDuel. The type decides which challenge is made, so the two cannot
  // share one struct.
  struct ChallengeArena {
    std::string name;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::ChallengeArena", required("name", &ChallengeArena::name));
    }
  };

  struct AcceptDuel {
    static constexpr auto json() { return tovik_json::variant_record("Action::AcceptDuel"); }
  };

  struct DeclineDuel {
    static constexpr auto json() { return tovik_json::variant_record("Action::DeclineDuel"); }
  };

  struct Repair {
    static constexpr auto json() { return tovik_json::variant_record("Action::Repair"); }
  };

  // Takes a slot alone and has no fields in common with TrainProfession, despite the similar name.
  struct Train {
    std::uint8_t slot = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::Train", required("slot", &Train::slot));
    }
  };

  struct BuyMount {
    std::uint8_t mount = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::BuyMount", required("mount", &BuyMount::mount));
    }
  };

  // Shares the 8-bit mount number with BuyMount, and a default of 0 reads as mount 0 in both.
  struct Ride {
    std::uint8_t mount = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::Ride", required("mount", &Ride::mount));
    }
  };

  struct LearnFlight {
    static constexpr auto json() { return tovik_json::variant_record("Action::LearnFlight"); }
  };

  // Two strings in a row: the first is to, the second operation, and swapping them goes unnoticed
  // by the compiler.
  struct Fly {
    std::string to;
    std::string operation;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::Fly", required("to", &Fly::to),
                                        required("operation", &Fly::operation));
    }
  };

  // The source is a plain number and the destination an optional: BankDeposit{3, std::nullopt,
  // 120, "x"} names no destination, whereas a destination of 0 is slot 0.
  struct BankDeposit {
    std::uint8_t from = 0;
    std::optional<std::uint8_t> to;
    std::uint16_t item = 0;
    std::string operation;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::BankDeposit", required("from", &BankDeposit::from),
                                        required("to", &BankDeposit::to).omitted_when_empty(),
                                        required("item", &BankDeposit::item),
                                        required("operation", &BankDeposit::operation));
    }
  };

  // Field for field the same as BankDeposit, including the omitted_when_empty mark on to. The
  // direction lies in the type, so a change to one table usually belongs in the other as well.
  struct BankWithdraw {
    std::uint8_t from = 0;
    std::optional<std::uint8_t> to;
    std::uint16_t item = 0;
    std::string operation;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::BankWithdraw", required("from", &BankWithdraw::from),
                                        required("to", &BankWithdraw::to).omitted_when_empty(),
                                        required("item", &BankWithdraw::item),
                                        required("operation", &BankWithdraw::operation));
    }
  };

  // Here the direction is a flag instead of a type, and its default false means not a deposit.
  // Amounts are 32-bit and go by item number, with no slot fields.
  struct BankGoods {
    std::uint16_t item = 0;
    std::uint32_t quantity = 0;
    bool deposit = false;
    std::string operation;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record(
          "Action::BankGoods", required("item", &BankGoods::item), required("quantity", &BankGoods::quantity),
          required("deposit", &BankGoods::deposit), required("operation", &BankGoods::operation));
    }
  };

  struct BuySatchel {
    static constexpr auto json() { return tovik_json::variant_record("Action::BuySatchel"); }
  };

  struct InviteParty {
    std::string name;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::InviteParty", required("name", &InviteParty::name));
    }
  };

  struct AcceptParty {
    static constexpr auto json() { return tovik_json::variant_record("Action::AcceptParty"); }
  };

  struct LeaveParty {
    static constexpr auto json() { return tovik_json::variant_record("Action::LeaveParty"); }
  };

  struct ReadyCheck {
    static constexpr auto json() { return tovik_json::variant_record("Action::ReadyCheck"); }
  };

  // Defaults to false, so an answer left unset reads as not ready. AnswerResurrection likewise
  // defaults to not accepting.
  struct ReadyAnswer {
    bool ready = false;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::ReadyAnswer", required("ready", &ReadyAnswer::ready));
    }
  };

  struct AnswerResurrection {
    bool accept = false;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::AnswerResurrection",
                                        required("accept", &AnswerResurrection::accept));
    }
  };

  struct EnterDungeon {
    std::uint8_t dungeon = 0;
    std::uint8_t difficulty = 0;
    // The empty braces set the three entries to 0; without them a default-initialised object would
    // hold indeterminate values. The size is fixed, so unused entries stay in the array as 0.
    std::array<std::uint8_t, 3> fillers{};
    std::uint8_t tier = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::EnterDungeon", required("dungeon", &EnterDungeon::dungeon),
                                        required("difficulty", &EnterDungeon::difficulty),
                                        required("fillers", &EnterDungeon::fillers),
                                        required("tier", &EnterDungeon::tier));
    }
  };

  // Two bytes in a row again: HireFiller{1, 3} is role 1, tier 3.
  struct HireFiller {
    std::uint8_t role = 0;
    std::uint8_t tier = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::HireFiller", required("role", &HireFiller::role),
                                        required("tier", &HireFiller::tier));
    }
  };

  struct DismissFiller {
    // A 64-bit id, not the role or tier given to HireFiller. A default of 0 is passed on like any
    // other id.
    std::uint64_t id = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("Action::DismissFiller", required("id", &DismissFiller::id));
    }
  };

  // The order is part of the type: Status at index 0 is the default, and inserting an entry shifts
  // index() for those after it, so tell variants apart by type. Each type is listed once, which
  // std::get by type needs. If a throwing assignment leaves the variant valueless, std::visit in
  // serialize throws std::bad_variant_access rather than returning an error status.
  std::variant<Status, Say, Face, Select, Emote, Attack, AutoAttack, HeavyStrike, Cadence, Guard, Interrupt,
               LootPart, ChooseSpec, ChooseTalent, Use, SaveHotbar, CompanionStance, Role, MoveItem,
               EquipRelic, ReleaseSpirit, RecoverCorpse, Loot, Respawn, EquipBlade, UseRation, UseItem,
               BindInn, Trade, ConvertToRaid, Vend, DestroyItem, ReviveAtCamp, Hearth, Camp, AcceptOffer,
               TurnInOffer, AbandonQuest, QuestInteract, QuestUse, ShareQuest, DeclineShare, StartEscort,
               Debug, DebugWatch, DevScene, DevQuest, SkipCinematic, Gossip, ExtraAction, BuyItem, SellItem,
               BuyBack, CreateGuild, InviteGuild, AcceptGuild, LeaveGuild, PromoteGuild, DemoteGuild,
               SetGuildMotd, KickGuild, SendMail, TakeMail, AddFriend, RemoveFriend, SetFriendNote, AddIgnore,
               RemoveIgnore, Whisper, Report, OpenTrade, TradeOffer, TradeAccept, TradeCancel, ListAuction,
               BidAuction, CancelAuction, Gather, Craft, Skin, PostOrder, CancelOrder, FillOrder,
               LearnProfession, UnlearnProfession, LearnRecipe, TrainProfession, ChallengeDuel,
               ChallengeArena, AcceptDuel, DeclineDuel, Repair, Train, BuyMount, Ride, LearnFlight, Fly,
               BankDeposit, BankWithdraw, BankGoods, BuySatchel, InviteParty, AcceptParty, LeaveParty,
               ReadyCheck, ReadyAnswer, AnswerResurrection, EnterDungeon, HireFiller, DismissFiller>
      value;
};

// Appends the action's object. Respawn, DevScene and DevQuest have no written
// form: they fail with "the enum variant Action::{name} cannot be serialized"
// and append nothing.
tovik::Status serialize(std::string& out, const Action& action);

}  // namespace tovik_protocol::gameplay
