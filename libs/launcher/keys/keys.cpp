#include "launcher/keys/keys.hpp"

#include <algorithm>
#include <limits>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "json/parse.hpp"
#include "launcher-choice/folder.hpp"
#include "launcher/install/install.hpp"
#include "platform/narrow_path.hpp"
#include "update/release.hpp"
#include "update/signing/signing.hpp"
#include "update/store/file.hpp"

namespace tovik_launcher::keys {
namespace {

namespace fs = std::filesystem;
namespace signing = tovik_update::signing;
namespace shell = tovik_launcher_choice::folder;

// The record engine refuses a repeated name only among the members it knows;
// the file is refused for one in any object, ignored members included.
bool names_repeat(const tovik_json::Value& value) {
  if (const tovik_json::Object* object = value.object()) {
    std::unordered_set<std::string_view> names;
    for (const tovik_json::Member& member : *object) {
      if (!names.insert(member.name).second) return true;
      if (names_repeat(member.value)) return true;
    }
  } else if (const tovik_json::Array* array = value.array()) {
    for (const tovik_json::Value& element : *array) {
      if (names_repeat(element)) return true;
    }
  }
  return false;
}

std::uint64_t seconds_since_epoch(std::chrono::system_clock::time_point now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::uint64_t due_of(const Pending& pending) {
  constexpr std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
  return pending.first_seen > last - hold_seconds ? last : pending.first_seen + hold_seconds;
}

bool has_key_statement(const tovik_json::Value& latest) { return latest.find("key_statement") != nullptr; }

// A newly announced, verified statement against the record and the set; the
// result of the pass when it ends a pending change.
std::optional<Step> take(Record& record, const signing::SignedKeyStatement& signed_statement,
                         const signing::SignerSet& set, std::uint64_t now, const Context& context) {
  const signing::KeyStatement& statement = signed_statement.statement;
  if (std::ranges::find(record.settled, statement.nonce) != record.settled.end()) return std::nullopt;

  if (const auto* cancel = std::get_if<signing::KeyAction::Cancel>(&statement.action.value)) {
    // The announcer cannot withdraw its own change: a stolen key that
    // announced a change must not also be able to hide it again.
    if (!record.pending || record.pending->nonce != cancel->nonce ||
        record.pending->announcer == signed_statement.signer) {
      return std::nullopt;
    }
    std::string cancelled = std::move(record.pending->nonce);
    record.pending.reset();
    settle(record.settled, cancelled);
    settle(record.settled, statement.nonce);
    return Step{Step::Cancelled{std::move(cancelled)}};
  }

  if (record.pending) return std::nullopt;
  if (!set.with(statement.action)) return std::nullopt;
  // The record keeps the bodies as JSON strings, which hold only UTF-8.
  if (!tovik::utf8::valid(signed_statement.statement_bytes) ||
      !tovik::utf8::valid(signed_statement.assertion_bytes)) {
    return std::nullopt;
  }
  Record held = record;
  held.pending = Pending{.nonce = statement.nonce,
                         .announcer = signed_statement.signer,
                         .first_seen = now,
                         .statement = signed_statement.statement_bytes,
                         .assertion = signed_statement.assertion_bytes};
  // A record longer than the reader takes would be read back as empty, and
  // the change and every settled nonce lost with it. Only holding a change
  // makes the record grow: every other change removes the pending change,
  // which is longer than the nonces it settles.
  std::string text;
  serialize(text, held);
  if (text.size() > max_record_bytes) {
    context.diagnostics(fmt::format("key change {} is not held: its record would be over {} bytes",
                                    statement.nonce, max_record_bytes));
    return std::nullopt;
  }
  record = std::move(held);
  return std::nullopt;
}

// The pending change at `now`: still waiting, or given up, or applied to
// signers.json.
tovik::Result<Step> ripen(Record& record, const folder::Folder& folder, const signing::SignerSet& set,
                          std::uint64_t now) {
  if (!record.pending) return Step{Step::Nothing{}};
  const std::uint64_t due = due_of(*record.pending);
  if (now < due) return Step{Step::Holding{record.pending->nonce, due}};

  Pending pending = std::move(*record.pending);
  record.pending.reset();
  settle(record.settled, pending.nonce);
  // The set may have changed during the hold (another change applied, the
  // announcer removed), so the stored statement must pass again against the
  // set of this moment.
  auto again = signing::SignedKeyStatement::verified(set, pending.statement, pending.assertion);
  if (!again || again->statement.nonce != pending.nonce) return Step{Step::Dropped{std::move(pending.nonce)}};
  auto changed = set.with(again->statement.action);
  if (!changed) return Step{Step::Dropped{std::move(pending.nonce)}};

  const std::string text = TRY(changed->to_json());
  if (auto written = tovik_update::write_file(folder.root / tovik_update::signing::signers_file, text);
      !written) {
    return tovik::fail(std::move(written).error().context("cannot write the folder's signers.json"));
  }
  return Step{Step::Applied{std::move(pending.nonce)}};
}

tovik::Status write_record(const fs::path& path, const Record& record) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) {
    return tovik::fail(tovik::Error::system(
        error.value(), fmt::format("cannot create {}", tovik::platform::shown_path(path.parent_path()))));
  }
  std::string text;
  serialize(text, record);
  return tovik_update::write_file(path, text);
}

}  // namespace

void settle(std::vector<std::string>& settled, std::string_view nonce) {
  if (std::ranges::find(settled, nonce) == settled.end()) settled.emplace_back(nonce);
  if (settled.size() > max_settled) settled.erase(settled.begin(), settled.end() - max_settled);
}

fs::path record_path(const fs::path& root) { return root / shell::game_folder / key_change_file; }

Record parse_record(std::string_view bytes) {
  if (bytes.size() > max_record_bytes) return {};
  auto tree = tovik_json::parse(bytes);
  if (!tree || names_repeat(*tree)) return {};
  auto record = tovik_json::read<Record>(*tree);
  if (!record) return {};
  return std::move(*record);
}

Record read_record(const fs::path& path) {
  auto bytes = folder::read_small(path);
  if (!bytes) return {};
  return parse_record(*bytes);
}

void serialize(std::string& out, const Record& record) { tovik_json::serialize(out, record); }

tovik::Result<Step> follow(const folder::Folder& folder, const tovik_json::Value& latest,
                           std::chrono::system_clock::time_point now, const Context& context) {
  const fs::path path = record_path(folder.root);
  std::error_code error;
  if (!has_key_statement(latest) && !fs::is_regular_file(path, error)) return Step{Step::Nothing{}};

  const tovik::platform::FileLock lock = TRY(install::exclusive(folder));
  const signing::SignerSet set = TRY(signing::SignerSet::read(folder.root));
  const std::uint64_t seconds = seconds_since_epoch(now);
  Record record = read_record(path);
  const Record before = record;

  std::optional<Step> result;
  // An unusable portal address or a failed fetch only means that nothing new
  // is announced this time; the pending change still ripens.
  if (auto client = folder.client(context.portal)) {
    if (auto announced = signing::verified_key_statement(*client, latest, set); announced && *announced) {
      result = take(record, **announced, set, seconds, context);
    }
  }
  if (!result) result = TRY(ripen(record, folder, set, seconds));

  if (record != before) TRY_VOID(write_record(path, record));
  return std::move(*result);
}

}  // namespace tovik_launcher::keys
