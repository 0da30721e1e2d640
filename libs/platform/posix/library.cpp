#include "platform/library.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

namespace tovik::platform {

Result<Library> Library::open(const std::string& name) {
  // Its symbols stay its own: nothing loaded later binds to them by chance.
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return fail(Error(why != nullptr ? why : "the loader gave no reason")
                    .context(fmt::format("cannot load {}", name)));
  }
  return Library(handle);
}

void* Library::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace tovik::platform
