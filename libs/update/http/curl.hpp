#pragma once

// libcurl's global set-up runs once per process, before the first handle;
// every part of the program that makes curl handles goes through here so
// that the set-up is never raced or repeated.

namespace tovik_update::http {

// Sets libcurl up on the first call; later calls do nothing.
void init_curl();

}  // namespace tovik_update::http
