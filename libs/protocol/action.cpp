#include "protocol/action.hpp"

namespace tovik_protocol::gameplay {

tovik::Status serialize(const Action& action, std::string& out) {
  return std::visit(
      [&]<class V>(const V& variant) -> tovik::Status {
        if constexpr (std::is_same_v<V, Action::Respawn> || std::is_same_v<V, Action::DevScene> ||
                      std::is_same_v<V, Action::DevQuest>) {
          return tovik::fail("the enum variant Action::{} cannot be serialized", V::tag);
        } else if constexpr (tovik_json::HasTable<V>) {
          tovik_json::serialize_tagged(out, "action", V::tag, variant);
          return {};
        } else {
          tovik_json::serialize_tag(out, "action", V::tag);
          return {};
        }
      },
      action.value);
}

}  // namespace tovik_protocol::gameplay
