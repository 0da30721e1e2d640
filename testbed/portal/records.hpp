#pragma once

// The portal's values as records of the testbed host's control connection
// (testbed/wire): what a test program on another system sends the host, and
// what the host answers.

#include <string>

#include "base/error.hpp"
#include "json/value.hpp"
#include "testbed/portal/portal.hpp"

namespace tovik::testbed::records {

tovik_json::Value answer(const Answer& answer);
Result<Answer> answer_of(const tovik_json::Value& value);

tovik_json::Value request(const Request& request);
Result<Request> request_of(const tovik_json::Value& value);

tovik_json::Value cert(const Cert& cert);
Result<Cert> cert_of(const tovik_json::Value& value);

// Everything but the handler, which cannot leave its process; `root` as the
// host names the served folder.
tovik_json::Value portal_options(const Portal::Options& options, const std::string& root);
Result<Portal::Options> portal_options_of(const tovik_json::Value& value);

}  // namespace tovik::testbed::records
