#pragma once

// Where libcurl comes from: linked into the Windows program, loaded on Linux
// when the first HTTPS exchange begins (posix/curl_library.cpp).

#include "base/error.hpp"

namespace tovik_update::http {

// Makes libcurl's functions callable; fails, naming the library, when it
// cannot be loaded or lacks one of them. Called once, by init_curl.
tovik::Status load_curl();

#if !defined(_WIN32)
// load_curl from the library the loader finds by `name`.
tovik::Status load_curl_from(const char* name);
#endif

}  // namespace tovik_update::http
