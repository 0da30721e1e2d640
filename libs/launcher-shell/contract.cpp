/*
 * Takes the contract number from an app name: the prefix must match exactly, and zero or an
 * unparsable rest gives none.
 */
#include "launcher-shell/contract.hpp"

#include "base/decimal.hpp"

namespace tovik_launcher_shell {

std::optional<std::uint32_t> contract_of(std::string_view app) {
  constexpr std::string_view prefix = "pc-shell-";
  if (!app.starts_with(prefix)) return std::nullopt;
  const std::optional<std::uint32_t> number =
      tovik::parse_decimal<std::uint32_t>(app.substr(prefix.size()), tovik::Plus::allowed);
  if (!number || *number == 0) return std::nullopt;
  return number;
}

}  // namespace tovik_launcher_shell
