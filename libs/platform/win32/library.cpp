/*
 * Loads a DLL named in UTF-8 text and looks up its exports.
 */
#include "platform/library.hpp"

#include <windows.h>

#include <fmt/format.h>

#include "platform/narrow_path.hpp"
#include "platform/system_error.hpp"

namespace tovik::platform {

Result<Library> Library::open(const std::string& name) {
  HMODULE module = LoadLibraryW(path_from_text(name).c_str());
  if (module == nullptr) return fail(last_error().context(fmt::format("cannot load {}", name)));
  return Library(module);
}

void* Library::symbol(const char* name) const {
  // Gives null when the module has no such export; unlike open, it carries no error text.
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace tovik::platform
