#pragma once

// The page from the keyboard. The toolkit moves the focus with the arrow
// keys and presses the focused control with Space, but its Tab visits only
// text fields (and presses what it lands on), Enter presses nothing, and
// controls drawn by hand show no focus. So every control of the page says
// so right after it is added:
//
//   ui::keyboard_frame();                  // once a frame, first thing in the page
//   ImGui::InvisibleButton("go", size);
//   ui::tab_stop();                        // a Tab stop, with the focus ring drawn
//   ImGui::Checkbox("x", &on);
//   ui::tab_stop(ui::Ring::toolkit);       // the toolkit draws this one's ring
//
// Tab and Shift+Tab then go round the enabled controls in the order the last
// frame added them, and Enter presses the focused control as Space does. The
// order lives in the page window's own storage, so it needs no owner.

namespace tovik_window::ui {

// Reads this frame's Tab and Enter; call it inside the page window before
// any control is added.
void keyboard_frame();

enum class Ring { drawn, toolkit };

// Makes the item just added a Tab stop (a disabled one is none), gives it
// the focus when Tab goes to it this frame, and draws its focus ring unless
// the toolkit does.
void tab_stop(Ring ring = Ring::drawn);

}  // namespace tovik_window::ui
