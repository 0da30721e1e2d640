#pragma once

// Showing part of a window's back buffer, where the window system can: on
// X11 with GLX_MESA_copy_sub_buffer (Mesa's drivers, the software renderer
// among them). A swap shows every pixel again, which a software renderer
// pays for at each of the idle page's frames.

#include "window/render.hpp"

struct GLFWwindow;

namespace tovik_window::ui {

// Copies rectangles of `window`'s back buffer to the screen; empty when the
// window system cannot, so that the renderer swaps instead. The window's GL
// context must be current.
ShowPart part_shower(GLFWwindow* window);

}  // namespace tovik_window::ui
