#include "update/http/curl_library.hpp"

namespace tovik_update::http {

// The Windows program carries libcurl inside itself.
tovik::Status load_curl() { return {}; }

}  // namespace tovik_update::http
