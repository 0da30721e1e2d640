#include "platform/narrow_path.hpp"

#include "base/utf8.hpp"
#include "platform/win32/utf16.hpp"

namespace tovik::platform {

std::string narrow_path(const std::filesystem::path& path) { return win32::to_utf8(path.native()); }

std::filesystem::path path_from_text(std::string_view text) {
  if (Result<std::wstring> wide = win32::to_utf16(text)) return std::filesystem::path(std::move(*wide));
  // Not UTF-8: the readable rest still names the place the text meant.
  Result<std::wstring> wide = win32::to_utf16(utf8::lossy(text));
  return wide ? std::filesystem::path(std::move(*wide)) : std::filesystem::path();
}

}  // namespace tovik::platform
