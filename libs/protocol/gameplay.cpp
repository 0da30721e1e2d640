/*
 * Appends either search's JSON to the caller's string, following the record that its json()
 * returns.
 */
#include "protocol/gameplay.hpp"

namespace tovik_protocol::gameplay {

void serialize(std::string& out, const WhoQuery& query) { tovik_json::serialize(out, query); }
void serialize(std::string& out, const AuctionQuery& query) { tovik_json::serialize(out, query); }

}  // namespace tovik_protocol::gameplay
