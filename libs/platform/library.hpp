#pragma once

// Shared libraries loaded while the program runs, for what only some runs
// use: the loader's work for them is then done when they are first needed,
// not by every start.

#include <string>

#include "base/error.hpp"

namespace tovik::platform {

class Library {
 public:
  // Loads the library the system's loader finds by `name`; it stays loaded
  // for the rest of the run. Fails with the loader's words.
  static Result<Library> open(const std::string& name);

  // The address of the function or variable the library exports under
  // `name`; null when it exports none.
  void* symbol(const char* name) const;

 private:
  explicit Library(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace tovik::platform
