/*
 * Declares conversions in pairs: the plain name writes a value and cannot report failure, while
 * the name ending in _of checks what it reads and returns a Result. A field added to one of these
 * types needs both halves changed together.
 */
#pragma once

// The website's values as records of the testbed host's control connection
// (testbed/wire).

#include <vector>

#include "base/error.hpp"
#include "json/value.hpp"
#include "testbed/website/website.hpp"

namespace tovik::testbed::records {

tovik_json::Value website_options(const website::Website::Options& options);
Result<website::Website::Options> website_options_of(const tovik_json::Value& value);

tovik_json::Value logins(const std::vector<website::Login>& logins);
Result<std::vector<website::Login>> logins_of(const tovik_json::Value& value);
tovik_json::Value exchanges(const std::vector<website::Exchange>& exchanges);
Result<std::vector<website::Exchange>> exchanges_of(const tovik_json::Value& value);
tovik_json::Value grants(const std::vector<website::Grant>& grants);
Result<std::vector<website::Grant>> grants_of(const tovik_json::Value& value);

}  // namespace tovik::testbed::records
