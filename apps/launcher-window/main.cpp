// tovik-launcher-window: the launcher's window, started by tovik-launcher.

#include <cstdio>
#include <cstdlib>

#include "entry.hpp"

int main(int argc, char** argv) {
  const int status = tovik_launcher_window::main(argc, argv);
  // Detached workers may still run: ending here, without destroying
  // globals, keeps them from touching what would be torn down.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
