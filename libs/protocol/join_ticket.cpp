/*
 * Appends a join ticket's JSON to the caller's string through its record.
 */
#include "protocol/join_ticket.hpp"

namespace tovik_protocol::account {

void serialize(std::string& out, const JoinTicket& ticket) { tovik_json::serialize(out, ticket); }

}  // namespace tovik_protocol::account
