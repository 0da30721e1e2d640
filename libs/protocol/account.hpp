/*
 * Describes each message as a plain struct with a json() table that pairs wire names with members,
 * so that generic code can write and read it. A request goes out through serialize, which visits
 * the variant held in its message and writes the tag before the members. An answer comes in
 * through AccountResponse::deserialize, which finds the tag, gathers the other members and hands
 * them to the reader of the variant the tag names. The tables are therefore the wire format:
 * renaming a string in one changes what the other side sees, while renaming a C++ member does not.
 */
#pragma once

// The account control stream: the requests the launcher writes, the answers
// the realm sends back, and the small records they carry.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "json/record.hpp"
#include "protocol/action.hpp"
#include "protocol/customization.hpp"
#include "protocol/debug.hpp"
#include "protocol/gameplay.hpp"
#include "protocol/scope.hpp"
#include "protocol/web_door.hpp"

namespace tovik_protocol::account {

// Whose settings a request or answer concerns; written as its wire name.
enum class SettingsScope : std::uint8_t { account, character };

// The parameter has no name because only its type matters: it picks this overload for the enum.
// The names stand in the order of the enumerators, account at 0 and character at 1; a new
// enumerator needs its name at the same place and a larger array size.
constexpr std::array<std::string_view, 2> json_variants(SettingsScope) { return {"account", "character"}; }

// Returns nothing, unlike the writer of a whole request: a scope has no value that needs a failure
// reported.
void serialize(std::string& out, SettingsScope scope);

// One character of the account. Positions are in millimetres; an absent spec
// is 255, not 0.
struct Character {
  std::string id;
  std::string name;
  std::string zone;
  // In millimetres a signed 32-bit value reaches about 2,147 km either side of zero. Convert to a
  // wider or floating type before multiplying, since the product of two such coordinates can
  // overflow.
  std::int32_t x_mm = 0;
  std::int32_t z_mm = 0;
  std::uint16_t level = 0;
  std::uint8_t race = 0;
  customization::Look look;
  // The underscore is there because class is a C++ keyword; the wire name in json() is plain
  // "class".
  std::uint8_t class_ = 0;
  std::uint8_t spec = 255;

  // Compares every member, look included, so two records of the same id differ as soon as one has
  // moved. Compare the ids to ask whether they are the same character.
  bool operator==(const Character&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    // The identity and the position must be present. The five defaulted members may be missing and
    // then keep their initialisers above, which is how an absent spec comes to be 255 while an
    // absent level is 0.
    return tovik_json::record("Character", required("id", &Character::id), required("name", &Character::name),
                              required("zone", &Character::zone), required("x_mm", &Character::x_mm),
                              required("z_mm", &Character::z_mm), defaulted("level", &Character::level),
                              defaulted("race", &Character::race), defaulted("look", &Character::look),
                              defaulted("class", &Character::class_), defaulted("spec", &Character::spec));
  }
};

// The requests of the account control stream, written as one object whose
// first member "type" names the variant.
struct AccountRequest {
  // Like the other variants here, it is written by its table alone. The wire tag is not a member:
  // the writer takes it from tag_of for the type and puts it first.
  struct Auctions {
    gameplay::AuctionQuery query;
    // The using directive below sits inside the function so that short names such as required and
    // optional do not leak into every file that includes this header. The other tables do the
    // same.
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("AccountRequest::Auctions", required("query", &Auctions::query));
    }
  };
  struct Inspect {
    // May use all 64 bits. A JSON reader that holds numbers as doubles keeps them exact only up to
    // 2^53.
    std::uint64_t target = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("AccountRequest::Inspect", required("target", &Inspect::target));
    }
  };
  struct Who {
    gameplay::WhoQuery query;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("AccountRequest::Who", required("query", &Who::query));
    }
  };
  struct LookingForGroup {
    std::optional<std::uint8_t> dungeon;  // written as null when absent
    static constexpr auto json() {
      using namespace tovik_json::members;
      // An empty dungeon still writes its key, so the realm sees an explicit null.
      // CreateCharacter::spec takes the other way and leaves its key out.
      return tovik_json::variant_record("AccountRequest::LookingForGroup",
                                        optional("dungeon", &LookingForGroup::dungeon));
    }
  };
  struct CraftOrders {
    // Runs from 0 to 65535 and wraps to 0 if stepped past the end, so a caller that counts pages
    // has to stop before that.
    std::uint16_t page = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("AccountRequest::CraftOrders", required("page", &CraftOrders::page));
    }
  };
  struct Route {
    std::string character_id;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("AccountRequest::Route",
                                        required("character_id", &Route::character_id));
    }
  };
  // The strings start empty and are written as they stand: the table-driven path in serialize has
  // no failure to report, so a forgotten id goes out as "". The caller has to fill both before
  // sending.
  struct Transfer {
    std::string operation_id;
    std::string target_zone;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("AccountRequest::Transfer",
                                        required("operation_id", &Transfer::operation_id),
                                        required("target_zone", &Transfer::target_zone));
    }
  };
  // Names the character as well as the operation, which Transfer above does not; CancelTransfer
  // takes the same pair.
  struct TransferStatus {
    std::string character_id;
    std::string operation_id;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("AccountRequest::TransferStatus",
                                        required("character_id", &TransferStatus::character_id),
                                        required("operation_id", &TransferStatus::operation_id));
    }
  };
  struct CancelTransfer {
    std::string character_id;
    std::string operation_id;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("AccountRequest::CancelTransfer",
                                        required("character_id", &CancelTransfer::character_id),
                                        required("operation_id", &CancelTransfer::operation_id));
    }
  };
  struct Login {
    std::string username;
    std::string password;
    std::uint16_t terms = 0;
    // Always written, as false when the caller leaves it alone, because the table marks it
    // required.
    bool remember = false;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("AccountRequest::Login", required("username", &Login::username),
                                        required("password", &Login::password),
                                        required("terms", &Login::terms),
                                        required("remember", &Login::remember));
    }
  };
  // Logs in with a token in place of a name and password, but still has to carry terms, which
  // Resume does not.
  struct Remembered {
    std::string token;
    std::uint16_t terms = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("AccountRequest::Remembered", required("token", &Remembered::token),
                                        required("terms", &Remembered::terms));
    }
  };
  struct Register {
    std::string username;
    std::string password;
    std::uint16_t terms = 0;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("AccountRequest::Register", required("username", &Register::username),
                                        required("password", &Register::password),
                                        required("terms", &Register::terms));
    }
  };
  struct ResetPassword {
    std::string username;
    std::string code;
    std::string password;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record(
          "AccountRequest::ResetPassword", required("username", &ResetPassword::username),
          required("code", &ResetPassword::code), required("password", &ResetPassword::password));
    }
  };
  struct Resume {
    std::string token;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("AccountRequest::Resume", required("token", &Resume::token));
    }
  };
  // Has no members, so the object written holds the type tag alone. The table is still needed,
  // since it is where the tag and the empty list of fields come from.
  struct Characters {
    static constexpr auto json() { return tovik_json::variant_record("AccountRequest::Characters"); }
  };
  struct Profile {
    static constexpr auto json() { return tovik_json::variant_record("AccountRequest::Profile"); }
  };
  struct Looks {
    static constexpr auto json() { return tovik_json::variant_record("AccountRequest::Looks"); }
  };
  struct CreateCharacter {
    std::string name;
    // Required and always written, so there is no way to say "not chosen": a value left alone goes
    // out as class 0.
    std::uint8_t class_ = 0;
    std::optional<std::uint8_t> spec;  // left out when absent
    customization::Look look;
    static constexpr auto json() {
      using namespace tovik_json::members;
      // The spec is the one request member that can be missing from the object altogether. With no
      // spec the keys are type, name, class and look; with spec 2, "spec":2 stands between class
      // and look.
      return tovik_json::variant_record("AccountRequest::CreateCharacter",
                                        required("name", &CreateCharacter::name),
                                        required("class", &CreateCharacter::class_),
                                        optional("spec", &CreateCharacter::spec).omitted_when_empty(),
                                        required("look", &CreateCharacter::look));
    }
  };
  struct DeleteCharacter {
    std::string character_id;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("AccountRequest::DeleteCharacter",
                                        required("character_id", &DeleteCharacter::character_id));
    }
  };
  struct EnterWorld {
    std::string character_id;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("AccountRequest::EnterWorld",
                                        required("character_id", &EnterWorld::character_id));
    }
  };
  // Written by hand, not by its table: its action's writer can fail.
  struct Gameplay {
    // Written by gameplay::serialize, whose status is passed up by the request's own serialize.
    gameplay::Action action;
    static constexpr auto json() {
      using namespace tovik_json::members;
      // Not used to write the value, but serialize still takes the key from field 0 of this table.
      // The action must stay the first field, and a second field added here would not be written
      // until serialize is changed too.
      return tovik_json::variant_record("AccountRequest::Gameplay", required("action", &Gameplay::action));
    }
  };
  struct Inventory {
    static constexpr auto json() { return tovik_json::variant_record("AccountRequest::Inventory"); }
  };
  struct UseItem {
    std::string operation_id;
    std::string item;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("AccountRequest::UseItem",
                                        required("operation_id", &UseItem::operation_id),
                                        required("item", &UseItem::item));
    }
  };
  struct Settings {
    SettingsScope scope = SettingsScope::account;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("AccountRequest::Settings", required("scope", &Settings::scope));
    }
  };
  struct SaveSettings {
    SettingsScope scope = SettingsScope::account;
    // Sent as one JSON string, whatever it holds. Settings that are themselves JSON are escaped
    // inside it: {"a":1} goes out as "{\"a\":1}".
    std::string data;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("AccountRequest::SaveSettings",
                                        required("scope", &SaveSettings::scope),
                                        required("data", &SaveSettings::data));
    }
  };
  struct Logout {
    static constexpr auto json() { return tovik_json::variant_record("AccountRequest::Logout"); }
  };
  struct DeleteAccount {
    std::string password;
    std::string confirm;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("AccountRequest::DeleteAccount",
                                        required("password", &DeleteAccount::password),
                                        required("confirm", &DeleteAccount::confirm));
    }
  };
  struct Renames {
    static constexpr auto json() { return tovik_json::variant_record("AccountRequest::Renames"); }
  };
  // The id is of the same kind as the first half of each pair in the Renames answer; the second
  // half there is the placeholder, not the name to send here.
  struct ChooseName {
    std::string character_id;
    std::string name;
    static constexpr auto json() {
      using namespace tovik_json::members;
      return tovik_json::variant_record("AccountRequest::ChooseName",
                                        required("character_id", &ChooseName::character_id),
                                        required("name", &ChooseName::name));
    }
  };

  // A default-built request holds Auctions, the first alternative, so assign message before
  // sending. A new request type has to be listed here to be sendable; serialize then writes it
  // from its table with no further change, unless its writer can fail as that of Gameplay can.
  std::variant<Auctions, Inspect, Who, LookingForGroup, CraftOrders, Route, Transfer, TransferStatus,
               CancelTransfer, Login, Remembered, Register, ResetPassword, Resume, Characters, Profile, Looks,
               CreateCharacter, DeleteCharacter, EnterWorld, Gameplay, Inventory, UseItem, Settings,
               SaveSettings, Logout, DeleteAccount, Renames, ChooseName>
      message;
};

// Appends the request's object. The only failure is an action that has no
// written form, passed up unchanged; the buffer may then hold the start of
// the object and must be dropped.
tovik::Status serialize(std::string& out, const AccountRequest& request);

// The variants of AccountResponse (declared outside it so that they are
// complete, default member initialisers included, where the union needs them).
namespace response {

struct Auctions {
  std::vector<gameplay::AuctionRow> rows;
  // Read on its own, separately from rows: nothing here compares it with rows.size(), so use the
  // size of the vector to index it.
  std::uint32_t total = 0;
  static constexpr auto json() {
    using namespace tovik_json::members;
    // The order of the fields matters too. AccountResponse::deserialize also takes an array with
    // the tag first and the values after it, such as [tag, rows, total], and there only the order
    // can tell which value is which.
    return tovik_json::variant_record("AccountResponse::Auctions", required("rows", &Auctions::rows),
                                      required("total", &Auctions::total))
        .closed();
  }
};
struct CraftOrders {
  std::vector<gameplay::OrderRow> rows;
  std::uint32_t total = 0;
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::variant_record("AccountResponse::CraftOrders", required("rows", &CraftOrders::rows),
                                      required("total", &CraftOrders::total))
        .closed();
  }
};
struct Inspected {
  // The wire object is nested: the members of the inspected record sit under the key "inspected",
  // not beside the tag.
  gameplay::Inspected inspected;
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::variant_record("AccountResponse::Inspected",
                                      required("inspected", &Inspected::inspected))
        .closed();
  }
};
struct Who {
  std::vector<gameplay::WhoRow> rows;
  std::uint32_t total = 0;
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::variant_record("AccountResponse::Who", required("rows", &Who::rows),
                                      required("total", &Who::total))
        .closed();
  }
};
struct LookingForGroup {
  std::optional<std::uint8_t> dungeon;
  bool announced = false;
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::variant_record("AccountResponse::LookingForGroup",
                                      optional("dungeon", &LookingForGroup::dungeon),
                                      required("announced", &LookingForGroup::announced))
        .closed();
  }
};
struct Gameplay {
  // Null until the read fills it. Holding the state by pointer keeps it out of the size of the
  // variant, which is as large as its largest alternative, and makes the whole AccountResponse
  // movable but not copyable.
  std::unique_ptr<gameplay::State> state;
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::variant_record("AccountResponse::Gameplay", required("state", &Gameplay::state))
        .closed();
  }
};
struct Status {
  // Sets this answer apart from Gameplay, which carries a state alone. It is required, so a
  // missing number fails the read and is not taken for 0.
  std::uint64_t answered = 0;
  std::unique_ptr<gameplay::State> state;
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::variant_record("AccountResponse::Status", required("answered", &Status::answered),
                                      required("state", &Status::state))
        .closed();
  }
};
struct Profile {
  std::unique_ptr<gameplay::Profile> profile;
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::variant_record("AccountResponse::Profile", required("profile", &Profile::profile))
        .closed();
  }
};
struct Looks {
  std::vector<gameplay::Looked> looks;
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::variant_record("AccountResponse::Looks", required("looks", &Looks::looks)).closed();
  }
};
struct Route {
  std::string address;
  std::string zone;
  // Defaulted, so a route without this key is still a good answer and leaves web empty. Test it
  // before use.
  std::optional<WebDoor> web;
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::variant_record("AccountResponse::Route", required("address", &Route::address),
                                      required("zone", &Route::zone), defaulted("web", &Route::web))
        .closed();
  }
};
struct Transfer {
  std::string operation_id;
  std::string source_zone;
  std::string target_zone;
  // Kept as the text that was sent. The table does not hold it to a list of known states, so code
  // that compares it needs a branch for a word it does not know.
  std::string state;
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::variant_record(
               "AccountResponse::Transfer", required("operation_id", &Transfer::operation_id),
               required("source_zone", &Transfer::source_zone),
               required("target_zone", &Transfer::target_zone), required("state", &Transfer::state))
        .closed();
  }
};
struct Authenticated {
  std::string token;
  std::optional<std::string> remember;
  debug::Level debug = debug::Level::none;
  static constexpr auto json() {
    using namespace tovik_json::members;
    // Only the token has to be there. Without the other two keys remember stays empty and debug
    // stays at none, so a missing level grants no debug level.
    return tovik_json::variant_record(
               "AccountResponse::Authenticated", required("token", &Authenticated::token),
               defaulted("remember", &Authenticated::remember), defaulted("debug", &Authenticated::debug))
        .closed();
  }
};
struct Characters {
  std::vector<Character> characters;
  // Stays full when the key is absent, so a list sent without a scope reads the same as one that
  // names the full release.
  scope::Release scope = scope::Release::full;
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::variant_record("AccountResponse::Characters",
                                      required("characters", &Characters::characters),
                                      defaulted("scope", &Characters::scope))
        .closed();
  }
};
struct Inventory {
  // A vector of pairs, not a map: it keeps an order and would hold the same name twice, and
  // finding an item means a search.
  std::vector<std::pair<std::string, std::int64_t>> items;
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::variant_record("AccountResponse::Inventory", required("items", &Inventory::items))
        .closed();
  }
};
struct ItemUsed {
  std::string operation_id;
  // Signed and 64 bits wide, the same type as the second half of the pairs in Inventory, so the
  // two can be compared without a cast.
  std::int64_t quantity = 0;
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::variant_record("AccountResponse::ItemUsed",
                                      required("operation_id", &ItemUsed::operation_id),
                                      required("quantity", &ItemUsed::quantity))
        .closed();
  }
};
struct Settings {
  SettingsScope scope = SettingsScope::account;
  // Empty and "" are different: the first means that no text came, the second that the text is
  // empty. Check has_value, not only the length.
  std::optional<std::string> data;
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::variant_record("AccountResponse::Settings", required("scope", &Settings::scope),
                                      optional("data", &Settings::data))
        .closed();
  }
};
// Has no members and, unlike the other answers, a table that is not closed. It says only that a
// request succeeded, not which one, so the caller has to know what it was waiting for.
struct Ok {
  static constexpr auto json() { return tovik_json::variant_record("AccountResponse::Ok"); }
};
// A refusal is still a well-formed answer: deserialize returns it as a success, and its own
// failures mean that the frame could not be read. A caller has to look at the variant held before
// it takes a request as done. The same goes for Banned.
struct Rejected {
  std::string reason;
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::variant_record("AccountResponse::Rejected", required("reason", &Rejected::reason))
        .closed();
  }
};
struct DebugReply {
  std::vector<std::string> lines;
  bool done = false;
  std::optional<std::string> crossing;
  static constexpr auto json() {
    using namespace tovik_json::members;
    // An empty list of lines is allowed but the key has to be there, and so does done. Only
    // crossing may be left out.
    return tovik_json::variant_record("AccountResponse::DebugReply", required("lines", &DebugReply::lines),
                                      required("done", &DebugReply::done),
                                      defaulted("crossing", &DebugReply::crossing))
        .closed();
  }
};
struct Banned {
  // Kept as text. Nothing here parses it as a time or checks its form.
  std::string until;
  std::string reason;
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::variant_record("AccountResponse::Banned", required("until", &Banned::until),
                                      required("reason", &Banned::reason))
        .closed();
  }
};
struct Renames {
  std::vector<std::pair<std::string, std::string>> characters;  // (character id, placeholder name)
  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::variant_record("AccountResponse::Renames",
                                      required("characters", &Renames::characters))
        .closed();
  }
};

}  // namespace response

// The answers of the account control stream. Every variant with members is
// closed: a member it does not declare fails the read.
struct AccountResponse {
  using Auctions = response::Auctions;
  using CraftOrders = response::CraftOrders;
  using Inspected = response::Inspected;
  using Who = response::Who;
  using LookingForGroup = response::LookingForGroup;
  using Gameplay = response::Gameplay;
  using Status = response::Status;
  using Profile = response::Profile;
  using Looks = response::Looks;
  using Route = response::Route;
  using Transfer = response::Transfer;
  using Authenticated = response::Authenticated;
  using Characters = response::Characters;
  using Inventory = response::Inventory;
  using ItemUsed = response::ItemUsed;
  using Settings = response::Settings;
  using Ok = response::Ok;
  using Rejected = response::Rejected;
  using DebugReply = response::DebugReply;
  using Banned = response::Banned;
  using Renames = response::Renames;

  // The place of a type in this list is its index in the tables that account.cpp builds from it.
  // Inspected is at 2, so its tag is names[2] and its reader, readers[2], fills alternative 2.
  // Listing a new type here is enough to make it readable, while a type left out is reported as an
  // unknown variant. Tags must differ, as the search stops at the first match. A default-built
  // answer holds Auctions.
  std::variant<Auctions, CraftOrders, Inspected, Who, LookingForGroup, Gameplay, Status, Profile, Looks,
               Route, Transfer, Authenticated, Characters, Inventory, ItemUsed, Settings, Ok, Rejected,
               DebugReply, Banned, Renames>
      message;

  // Reads the payload of one frame. Errors met while reading the text end in
  // " at line {} column {}"; errors of the variant's members carry no position.
  static tovik::Result<AccountResponse> deserialize(std::string_view frame);
};

}  // namespace tovik_protocol::account
