/*
 * Words a failed GnuTLS call as an Error whose kind stays none, so the code survives only as text.
 */
#include "base/gnutls_error.hpp"

#include <gnutls/gnutls.h>

namespace tovik {

Error gnutls_error(int code, std::string_view what) {
  return Error(fmt::format("{}: {}", what, gnutls_strerror(code)));
}

}  // namespace tovik
