/*
 * Table test of how contract_of reads the number behind the pc-shell- prefix, with nullopt for a
 * name that does not fit.
 */
#include "launcher-shell/contract.hpp"

#include <gtest/gtest.h>

namespace tovik_launcher_shell {
namespace {

TEST(Contract, NumberOfAShellApp) {
  struct Case {
    std::string_view app;
    std::optional<std::uint32_t> n;
  };
  // Leading zeros and one plus sign are accepted, but the value must lie in 1 to 4294967295, so
  // zero and 4294967296 both give nothing. The prefix is matched exactly, with its case and its
  // hyphen.
  const Case cases[] = {
      {"pc-shell-7", 7},
      {"pc-shell-+7", 7},
      {"pc-shell-007", 7},
      {"pc-shell-1", 1},
      {"pc-shell-4294967295", 4294967295u},
      {"pc-shell-0", std::nullopt},
      {"pc-shell-000", std::nullopt},
      {"pc-shell-", std::nullopt},
      {"pc-shell-+", std::nullopt},
      {"pc-shell-++7", std::nullopt},
      {"pc-shell--7", std::nullopt},
      {"pc-shell-7a", std::nullopt},
      {"pc-shell-7 ", std::nullopt},
      {"pc-shell- 7", std::nullopt},
      {"pc-shell-4294967296", std::nullopt},
      {"pc-shell-99999999999999999999", std::nullopt},
      {"PC-SHELL-7", std::nullopt},
      {"pc-shell7", std::nullopt},
      {" pc-shell-7", std::nullopt},
      {"xpc-shell-7", std::nullopt},
      {"", std::nullopt},
      {"tovik-pc", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(contract_of(c.app), c.n) << c.app;
}

}  // namespace
}  // namespace tovik_launcher_shell
