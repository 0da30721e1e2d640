// libFuzzer target: any bytes through the document reader, both writers and
// the account answer envelope. A parsed tree must write, compact or pretty,
// to a text that parses back to the same tree, and the compact text must be
// a fixed point. Every read, whether it succeeds or fails, must leave the
// reader's scratch stacks empty for the next one. The quick loop that reads
// most texts and the careful reader alone must agree on every text: the
// same tree, or the same error.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/test_support/fuzz.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "protocol/account.hpp"

namespace {

using tovik::test_support::require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto tree = tovik_json::parse(text);
  require(tovik_json::pending_scratch_entries() == 0);
  const auto careful = tovik_json::parse_carefully(text);
  require(tovik_json::pending_scratch_entries() == 0);
  require(tree.has_value() == careful.has_value());
  if (tree) {
    require(*tree == *careful);
  } else {
    require(tree.error().to_string() == careful.error().to_string());
  }
  if (tree) {
    const std::string written = tovik_json::to_string(*tree);
    const auto again = tovik_json::parse(written);
    require(tovik_json::pending_scratch_entries() == 0);
    require(again.has_value() && *again == *tree);
    require(tovik_json::to_string(*again) == written);
    std::string pretty;
    tovik_json::write_pretty(pretty, *tree);
    const auto from_pretty = tovik_json::parse(pretty);
    require(tovik_json::pending_scratch_entries() == 0);
    require(from_pretty.has_value() && *from_pretty == *tree);
  }
  (void)tovik_protocol::account::AccountResponse::deserialize(text);
  require(tovik_json::pending_scratch_entries() == 0);
  return 0;
}
