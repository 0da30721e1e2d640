#include "window/present.hpp"

namespace tovik_window::ui {

// WGL has no copy of part of the back buffer: the renderer swaps.
ShowPart part_shower(GLFWwindow*) { return nullptr; }

}  // namespace tovik_window::ui
