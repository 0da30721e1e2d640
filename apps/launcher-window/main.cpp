// tovik-launcher-window: the launcher's window, started by tovik-launcher.

#include <cstdio>
#include <cstdlib>

#include "entry.hpp"
#include "platform/heap.hpp"

int main(int argc, char** argv) {
  // Each frame from the realm is read into a tree and dropped: its memory
  // stays in the heap for the next one, whatever shape the documents take.
  tovik::platform::keep_freed_heap();
  const int status = tovik_launcher_window::main(argc, argv);
  // Detached workers may still run: ending here, without destroying
  // globals, keeps them from touching what would be torn down.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
