#include "protocol/customization.hpp"

namespace tovik_protocol::customization {

void serialize(const Look& look, std::string& out) { tovik_json::serialize(out, look); }

}  // namespace tovik_protocol::customization
