/*
 * Writes whichever message a request holds as one flat object with its tag in front.
 */
#include "protocol/request.hpp"

namespace tovik_protocol {

void serialize(std::string& out, const Request& request) {
  std::visit([&](const auto& variant) { tovik_json::serialize_tagged(out, "type", variant); },
             request.message);
}

}  // namespace tovik_protocol
