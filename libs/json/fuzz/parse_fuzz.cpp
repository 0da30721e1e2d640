// libFuzzer target: any bytes through the document reader, the writer and
// the account response envelope. Parsed trees must write back to text that
// parses to the same tree.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/parse.hpp"
#include "json/write.hpp"
#include "protocol/account.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto tree = tovik_json::parse(text)) {
    std::string written = tovik_json::to_string(*tree);
    auto again = tovik_json::parse(written);
    if (!again || tovik_json::to_string(*again) != written) std::abort();
  }
  (void)tovik_protocol::account::AccountResponse::deserialize(text);
  return 0;
}
