#pragma once

#include <string_view>

#include "base/error.hpp"

namespace tovik {

// "{what}: {GnuTLS's words for code}", for a GnuTLS call that answered a
// negative code.
Error gnutls_error(int code, std::string_view what);

}  // namespace tovik
