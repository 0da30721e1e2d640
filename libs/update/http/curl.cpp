/*
 * Loads libcurl and sets it up once, whichever thread comes first, and hands each caller the
 * stored outcome.
 */
#include "update/http/curl.hpp"

#include <curl/curl.h>

#include <mutex>

#include "update/http/curl_library.hpp"

namespace tovik_update::http {

tovik::Status init_curl() {
  static std::once_flag once;
  static tovik::Status loaded;
  std::call_once(once, [] {
    loaded = load_curl();
    if (loaded) curl_global_init(CURL_GLOBAL_DEFAULT);
  });
  return loaded;
}

}  // namespace tovik_update::http
