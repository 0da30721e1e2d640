#include "dpapi/dpapi.hpp"

#include <windows.h>

#include <dpapi.h>

#include <cstdint>
#include <string_view>

#include "dpapi/phrase.hpp"
#include "platform/system_error.hpp"

namespace tovik_dpapi {
namespace {

using tovik::Error;
using tovik::Result;

// The system's output, released with its own allocator.
class SystemBlob {
 public:
  SystemBlob() = default;
  SystemBlob(const SystemBlob&) = delete;
  SystemBlob& operator=(const SystemBlob&) = delete;
  ~SystemBlob() {
    if (blob.pbData != nullptr) {
      // What was opened is a secret; it leaves no copy in freed memory.
      ::SecureZeroMemory(blob.pbData, blob.cbData);
      ::LocalFree(blob.pbData);
    }
  }
  std::string bytes() const { return std::string(reinterpret_cast<const char*>(blob.pbData), blob.cbData); }

  DATA_BLOB blob{};
};

DATA_BLOB view(std::span<const std::uint8_t> bytes) {
  // An empty input still needs a pointer the system may read nothing from.
  static std::uint8_t nothing = 0;
  return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                   bytes.empty() ? &nothing : const_cast<std::uint8_t*>(bytes.data())};
}

DATA_BLOB entropy() {
  return view(std::span(reinterpret_cast<const std::uint8_t*>(entropy_phrase.data()), entropy_phrase.size()));
}

}  // namespace

Result<std::string> protect(std::span<const std::uint8_t> plain) {
  if (plain.size() >= too_large_bytes)
    return tovik::fail(Error::io(ERROR_INVALID_PARAMETER, "too large to seal"));
  DATA_BLOB in = view(plain);
  DATA_BLOB phrase = entropy();
  SystemBlob out;
  // No description, for this user only, and never a dialog.
  if (!::CryptProtectData(&in, nullptr, &phrase, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
    return tovik::fail(tovik::platform::last_error());
  return out.bytes();
}

Result<std::string> unprotect(std::span<const std::uint8_t> sealed) {
  if (sealed.size() >= too_large_bytes)
    return tovik::fail(Error::io(ERROR_INVALID_PARAMETER, "too large to seal"));
  DATA_BLOB in = view(sealed);
  DATA_BLOB phrase = entropy();
  SystemBlob out;
  if (!::CryptUnprotectData(&in, nullptr, &phrase, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
    return tovik::fail(tovik::platform::last_error());
  return out.bytes();
}

Result<std::string> protect(std::string_view plain) {
  return protect(std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
}

Result<std::string> unprotect(std::string_view sealed) {
  return unprotect(std::span(reinterpret_cast<const std::uint8_t*>(sealed.data()), sealed.size()));
}

}  // namespace tovik_dpapi
