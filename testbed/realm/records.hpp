#pragma once

// The realm server's values as records of the testbed host's control
// connection (testbed/wire). A Reply crosses only when it is the account
// service's (account_answer), which the host runs by name: no other code
// can leave its process.

#include "base/error.hpp"
#include "json/value.hpp"
#include "testbed/realm/realm.hpp"

namespace tovik::testbed::records {

Result<tovik_json::Value> realm_options(const realm::Options& options);
Result<realm::Options> realm_options_of(const tovik_json::Value& value);

tovik_json::Value seen(const realm::Seen& seen);
Result<realm::Seen> seen_of(const tovik_json::Value& value);

}  // namespace tovik::testbed::records
