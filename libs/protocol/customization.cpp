/*
 * Appends a look's JSON to the caller's string through its record description.
 */
#include "protocol/customization.hpp"

namespace tovik_protocol::customization {

void serialize(std::string& out, const Look& look) { tovik_json::serialize(out, look); }

}  // namespace tovik_protocol::customization
