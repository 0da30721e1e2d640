#include "platform/child.hpp"

namespace tovik::platform {

void PolledChild::abandon() {
  // The process may still be reading its input; it must see the end of it
  // now. Nothing else is owed: a process leaves nothing behind on Windows
  // once it has ended and its handle, which goes with the Child, is closed.
  child_.close_input();
}

}  // namespace tovik::platform
