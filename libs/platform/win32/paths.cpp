#include "platform/win32/paths.hpp"

#include <windows.h>

namespace tovik::platform::win32 {

std::wstring system_path(const std::filesystem::path& path) {
  const std::wstring& native = path.native();
  if (native.size() < MAX_PATH || native.starts_with(LR"(\\?\)")) return native;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // Left as given: the system's own refusal then names what is wrong.
  if (ec) return native;
  // The prefix turns off the system's clean-up of "." and ".." and of "/".
  absolute = absolute.lexically_normal().make_preferred();
  const std::wstring& full = absolute.native();
  if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

}  // namespace tovik::platform::win32
