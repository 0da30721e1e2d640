#pragma once

// libcurl's global set-up runs once per process, before the first handle;
// every part of the program that makes curl handles goes through here so
// that the set-up is never raced or repeated.

#include "base/error.hpp"

namespace tovik_update::http {

// Loads libcurl where it is loaded on first use and sets it up, on the
// first call; later calls give the first one's answer. Nothing of libcurl
// may be called after a failure.
tovik::Status init_curl();

}  // namespace tovik_update::http
