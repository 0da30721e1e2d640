#include "update/http/curl.hpp"

#include <curl/curl.h>

#include <mutex>

namespace tovik_update::http {

void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace tovik_update::http
