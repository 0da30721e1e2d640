#include "window/present.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
// Kept out of every other file: the X11 headers define macros (Status,
// None, Bool) that clash with ordinary names.
#include <GL/glx.h>
#include <X11/Xlib.h>

// GLFW's native access, declared as glfw3native.h does: that header also
// wants the XRandR headers, which nothing here uses.
extern "C" {
Display* glfwGetX11Display(void);
GLXWindow glfwGetGLXWindow(GLFWwindow* window);
}

namespace tovik_window::ui {

ShowPart part_shower(GLFWwindow* window) {
  // The GLX entry point is only looked up: GLX hands out an address for any
  // name, so the extension string is what says it works.
  if (glfwExtensionSupported("GLX_MESA_copy_sub_buffer") != GLFW_TRUE) return nullptr;
  using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);
  const auto copy = reinterpret_cast<CopySubBuffer>(glfwGetProcAddress("glXCopySubBufferMESA"));
  Display* display = glfwGetX11Display();
  const GLXWindow drawable = glfwGetGLXWindow(window);
  if (copy == nullptr || display == nullptr || drawable == 0) return nullptr;
  return [copy, display, drawable](int x, int y, int width, int height) {
    copy(display, drawable, x, y, width, height);
  };
}

}  // namespace tovik_window::ui
