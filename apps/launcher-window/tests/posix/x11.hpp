#pragma once

// The window system as a player's desktop drives the window: it resizes the
// window and types on its keyboard. Without a window manager on the virtual
// display, the window takes any size it is given and never gets the input
// focus by itself, so keys are sent to it directly.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/test_support/wait.hpp"

namespace tovik_launcher_window::testing {

class XClient {
 public:
  explicit XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~XClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool ready() const { return display_ != nullptr; }

  // The top-level window with this title, once it is mapped, within `limit`.
  std::optional<::Window> find(std::string_view title,
                               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    if (display_ == nullptr) return std::nullopt;
    std::optional<::Window> found;
    tovik::test_support::wait_until(
        [&] {
          found = mapped_with_title(title);
          return found.has_value();
        },
        std::chrono::steady_clock::now() + limit, std::chrono::milliseconds(20));
    return found;
  }

  void resize(::Window window, unsigned width, unsigned height) {
    XResizeWindow(display_, window, width, height);
    XSync(display_, False);
  }

  // Moves the pointer to (x, y) of the window.
  void point(::Window window, int x, int y) {
    XWarpPointer(display_, None, window, 0, 0, 0, 0, x, y);
    XSync(display_, False);
    // A hover text shows from the second frame under the pointer.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  // One press and release of the key, with Shift held when `shift`.
  void key(::Window window, KeySym symbol, bool shift = false) {
    for (const int type : {KeyPress, KeyRelease}) {
      XKeyEvent event{};
      event.type = type;
      event.display = display_;
      event.window = window;
      event.root = DefaultRootWindow(display_);
      event.subwindow = None;
      event.time = CurrentTime;
      event.same_screen = True;
      event.keycode = XKeysymToKeycode(display_, symbol);
      event.state = shift ? ShiftMask : 0;
      XEvent sent{};
      sent.xkey = event;
      XSendEvent(display_, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &sent);
      XSync(display_, False);
      // The window reads input once a frame: a press and its release in the
      // same frame would look like no press at all.
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
  }

  // The pixels of a rectangle of the window as the screen shows them, row
  // by row; empty when the rectangle cannot be read.
  std::vector<unsigned long> grab(::Window window, int x, int y, unsigned width, unsigned height) {
    std::vector<unsigned long> out;
    XImage* image = XGetImage(display_, window, x, y, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    for (unsigned row = 0; row < height; ++row)
      for (unsigned column = 0; column < width; ++column) out.push_back(XGetPixel(image, column, row));
    XDestroyImage(image);
    return out;
  }

  // The window's icon as the desktop reads it (_NET_WM_ICON): width, height
  // and then one ARGB value a pixel; empty when it has none.
  std::vector<unsigned long> icon(::Window window) {
    std::vector<unsigned long> out;
    const Atom property = XInternAtom(display_, "_NET_WM_ICON", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, property, 0, 1L << 24, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
      // Format 32 comes as longs, whatever their size.
      const auto* values = reinterpret_cast<const unsigned long*>(data);
      out.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return out;
  }

 private:
  std::optional<::Window> mapped_with_title(std::string_view title) {
    ::Window root = DefaultRootWindow(display_);
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, root, &root, &parent, &children, &count) == 0) return std::nullopt;
    std::optional<::Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
      XTextProperty name{};
      if (XGetWMName(display_, children[i], &name) == 0 || name.value == nullptr) continue;
      const std::string_view text(reinterpret_cast<const char*>(name.value), name.nitems);
      XWindowAttributes attributes{};
      if (text == title && XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
          attributes.map_state == IsViewable) {
        found = children[i];
      }
      XFree(name.value);
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  Display* display_;
};

}  // namespace tovik_launcher_window::testing
