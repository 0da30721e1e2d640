/*
 * Turns the active variant of an Action into tagged JSON text, or refuses it with an error.
 */
#include "protocol/action.hpp"

namespace tovik_protocol::gameplay {

tovik::Status serialize(std::string& out, const Action& action) {
  return std::visit(
      [&]<class V>(const V& variant) -> tovik::Status {
        // Chosen at compile time for each type, so the refused three never instantiate
        // serialize_tagged.
        if constexpr (std::is_same_v<V, Action::Respawn> || std::is_same_v<V, Action::DevScene> ||
                      std::is_same_v<V, Action::DevQuest>) {
          return tovik::fail("the enum variant {} cannot be serialized", tovik_json::table_of<V>.name);
        } else {
          tovik_json::serialize_tagged(out, "action", variant);
          return {};
        }
      },
      action.value);
}

}  // namespace tovik_protocol::gameplay
