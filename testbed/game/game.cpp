#include "testbed/game/game.hpp"

#include "base/hex.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "platform/files.hpp"
#include "platform/inherited.hpp"
#include "platform/narrow_path.hpp"

namespace tovik::testbed::game {
namespace {

// 1 MiB for the whole file. Input is stored as hex, two characters a byte, so 512 KiB of input
// would fill it alone.
constexpr std::size_t max_record_bytes = 1 << 20;

void write_strings(std::string& out, std::string_view key, const std::vector<std::string>& items) {
  tovik_json::write_key(out, key);
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    tovik_json::write_string(out, items[i]);
  }
  out += ']';
}

// An empty array gives an empty list, but a single item that is not text fails the whole record.
Result<std::vector<std::string>> strings(const tovik_json::Value& record, std::string_view key) {
  const tovik_json::Value* value = record.find(key);
  if (value == nullptr || value->array() == nullptr) return fail("record has no {}", key);
  std::vector<std::string> out;
  for (const tovik_json::Value& item : *value->array()) {
    if (item.string() == nullptr) return fail("{} holds a non-text", key);
    out.push_back(*item.string());
  }
  return out;
}

}  // namespace

std::filesystem::path path_of(std::string_view utf8) {
  // Going through char8_t makes the path read the bytes as UTF-8; plain char would be read in the
  // system's narrow encoding, which on Windows need not be UTF-8.
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::optional<std::string> Record::variable(std::string_view name) const {
  for (const std::string& entry : environment) {
    // The size test keeps the index in range, and the '=' test stops a name from matching a longer
    // one: "PA" does not match "PATH=x", because 'T' follows it. "PA=" gives an empty string, not
    // nullopt. The first match wins, and case counts.
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

std::string serialize_record(const Record& record) {
  std::string out = "{";
  write_strings(out, "arguments", record.arguments);
  out += ',';
  tovik_json::write_key(out, "working_folder");
  tovik_json::write_string(out, platform::narrow_path(record.working_folder));
  out += ',';
  write_strings(out, "environment", record.environment);
  out += ',';
  // Hex, so that any bytes survive the JSON text.
  tovik_json::write_key(out, "input");
  tovik_json::write_string(out, hex::encode(record.input));
  out += ',';
  tovik_json::write_key(out, "descriptors");
  out += '[';
  for (std::size_t i = 0; i < record.descriptors.size(); ++i) {
    if (i > 0) out += ',';
    tovik_json::write_u64(out, static_cast<std::uint64_t>(record.descriptors[i]));
  }
  out += "],";
  tovik_json::write_key(out, "console_window");
  out += record.console_window ? "true" : "false";
  out += '}';
  return out;
}

Result<Record> read_record(const std::filesystem::path& path) {
  const std::string text = TRY(platform::read_capped(path, max_record_bytes));
  const tovik_json::Value value = TRY(tovik_json::parse(text));
  Record record;
  record.arguments = TRY(strings(value, "arguments"));
  record.environment = TRY(strings(value, "environment"));
  const tovik_json::Value* folder = value.find("working_folder");
  const tovik_json::Value* input = value.find("input");
  const tovik_json::Value* descriptors = value.find("descriptors");
  const tovik_json::Value* console = value.find("console_window");
  // Presence and type are both settled here, with each null test ahead of the type test, so the
  // dereferences below need no checks of their own.
  if (folder == nullptr || folder->string() == nullptr || input == nullptr || input->string() == nullptr ||
      descriptors == nullptr || descriptors->array() == nullptr || console == nullptr ||
      console->boolean() == nullptr) {
    return fail("{} is no stand-in record", path.string());
  }
  record.working_folder = path_of(*folder->string());
  record.console_window = *console->boolean();
  // Undoes the hex of serialize_record: "0a41" becomes the two bytes 0x0a and 0x41.
  const auto bytes = hex::decode(*input->string());
  if (!bytes) return fail("{} holds bad input hex", path.string());
  record.input.assign(bytes->begin(), bytes->end());
  for (const tovik_json::Value& d : *descriptors->array()) {
    if (d.u64() == nullptr) return fail("{} holds a bad descriptor", path.string());
    record.descriptors.push_back(static_cast<int>(*d.u64()));
  }
  return record;
}

Status kill(std::int64_t process_id) {
  return platform::kill_process(static_cast<std::uint32_t>(process_id));
}

}  // namespace tovik::testbed::game
