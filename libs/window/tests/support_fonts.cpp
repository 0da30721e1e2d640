// Tests draw every family with the toolkit's own font: they check shapes,
// colours and placement, not the window's faces.
#include "window/fonts.hpp"

namespace tovik_window::ui {

ImFont* font(Family, float, float) { return ImGui::GetIO().Fonts->Fonts[0]; }

}  // namespace tovik_window::ui
