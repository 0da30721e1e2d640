#pragma once
#include <imgui.h>
namespace tovik_window::ui {
enum class Family { title, label, number, proportional };
// The atlas font baked for (family, size in points, letter spacing in points). Each combination the page
// draws with is listed once in fonts.cpp's table and baked at set-up; asking for one that is not listed is a
// programming fault (it returns the nearest baked size of that family).
ImFont* font(Family family, float size, float spacing = 0.0f);
}  // namespace tovik_window::ui
