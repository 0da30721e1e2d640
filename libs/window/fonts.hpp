#pragma once
#include <imgui.h>

#include <span>

namespace tovik_window::ui {
enum class Family { title, label, number, proportional };
// The atlas font baked for (family, size in points, letter spacing in points). Each combination the page
// draws with is listed once in fonts.cpp's table and baked at set-up; asking for one that is not listed is a
// programming fault (it returns the nearest baked size of that family).
ImFont* font(Family family, float size, float spacing = 0.0f);

// One baked font.
struct FontEntry {
  Family family;
  float size;
  float spacing;
};

// Every font that add_fonts bakes, in the atlas's order; the first is the
// body text (proportional, 14), which becomes the default font.
std::span<const FontEntry> font_table();

// Adds font_table() to an empty atlas: each entry its first face with the
// wide fallback merged behind it, built by FreeType over the chosen ranges.
void add_fonts(ImFontAtlas& atlas);
}  // namespace tovik_window::ui
