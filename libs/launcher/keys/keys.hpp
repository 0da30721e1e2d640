#pragma once

// Announced changes of the update signers, held for three days and then
// applied to signers.json; run by the update check before it answers.
//
// A signed addition or removal that latest.json announces becomes the one
// pending change of game/key-change.json; another signer may cancel it while
// it waits; at the first pass after its hold it is verified again against the
// signers of that moment and only then written to signers.json. The nonce of
// every statement that took effect is remembered, so none acts twice.
//
//   auto step = keys::follow(folder, latest_or_null, std::chrono::system_clock::now(), context);
//   if (!step) context.diagnostics("key change: " + step.error().to_string());

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "json/record.hpp"
#include "json/value.hpp"
#include "launcher/context.hpp"
#include "launcher/folder/folder.hpp"

namespace tovik_launcher::keys {

// Under the launcher folder's game folder.
inline constexpr std::string_view key_change_file = "key-change.json";

// How long an announced change waits before it may be applied.
inline constexpr std::uint64_t hold_seconds = 259200;
// How many settled nonces are remembered; older ones may act again.
inline constexpr std::size_t max_settled = 32;
// The largest key-change record that is read; a longer file counts as empty,
// so nothing longer is ever written.
inline constexpr std::size_t max_record_bytes = 16384;

// An announced change waiting out its hold.
struct Pending {
  std::string nonce;
  std::string announcer;         // the signer whose assertion verified the statement
  std::uint64_t first_seen = 0;  // seconds since 1970 when this launcher first saw it
  std::string statement;         // the raw bodies as fetched, to verify again at the end
  std::string assertion;

  bool operator==(const Pending&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record(
        "Pending", required("nonce", &Pending::nonce), required("announcer", &Pending::announcer),
        required("first_seen", &Pending::first_seen), required("statement", &Pending::statement),
        required("assertion", &Pending::assertion));
  }
};

// The content of game/key-change.json.
struct Record {
  std::optional<Pending> pending;
  std::vector<std::string> settled;  // oldest first, at most max_settled

  bool operator==(const Record&) const = default;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("Record", optional("pending", &Record::pending),
                              defaulted("settled", &Record::settled));
  }
};

// What one pass did.
struct Step {
  struct Nothing {
    bool operator==(const Nothing&) const = default;
  };
  struct Holding {
    std::string nonce;
    std::uint64_t due = 0;  // seconds since 1970 when the hold ends
    bool operator==(const Holding&) const = default;
  };
  struct Applied {
    std::string nonce;
    bool operator==(const Applied&) const = default;
  };
  struct Cancelled {
    std::string nonce;  // of the change that was cancelled
    bool operator==(const Cancelled&) const = default;
  };
  struct Dropped {
    std::string nonce;
    bool operator==(const Dropped&) const = default;
  };
  std::variant<Nothing, Holding, Applied, Cancelled, Dropped> value;
  bool operator==(const Step&) const = default;
};

// One pass over latest.json (null when there is none) at wall-clock `now`:
// takes the install lock unless there is nothing to do, holds a newly
// announced change, cancels or applies the pending one, and rewrites
// signers.json and game/key-change.json as needed.
tovik::Result<Step> follow(const folder::Folder& folder, const tovik_json::Value& latest,
                           std::chrono::system_clock::time_point now, const Context& context);

// Adds `nonce` unless it is there already (then nothing moves), then drops
// the oldest until at most max_settled remain.
void settle(std::vector<std::string>& settled, std::string_view nonce);

// <root>/game/key-change.json.
std::filesystem::path record_path(const std::filesystem::path& root);

// The record in `bytes`; any fault (too long, not JSON, a key given twice in
// any object, a pending change lacking a member) gives the empty record.
Record parse_record(std::string_view bytes);
// The record at `path`; one that cannot be read counts as empty.
Record read_record(const std::filesystem::path& path);

// Compact JSON: "pending" (null or the five members) and "settled".
void serialize(std::string& out, const Record& record);

}  // namespace tovik_launcher::keys
