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

// Which glyphs add_fonts bakes: every glyph of the chosen ranges (Latin,
// Greek, Cyrillic, punctuation, arrows, shapes), or only the characters of
// the texts the window shows in the active language with printable ASCII,
// which builds in a fraction of the time and serves the first frame. An
// atlas of the texts' glyphs is rebuilt with every glyph once a frame asks
// for one it lacks (see draws_replacement).
enum class Glyphs { texts, every };

// Adds font_table() to an empty atlas: each entry its first face with the
// wide fallback merged behind it, built by FreeType over `glyphs`.
void add_fonts(ImFontAtlas& atlas, Glyphs glyphs = Glyphs::every);

// Whether `atlas` holds what add_fonts adds (with either set of glyphs).
bool holds_window_fonts(const ImFontAtlas& atlas);

// Whether `frame` draws the replacement glyph of any of `atlas`'s fonts,
// which is what the toolkit draws for a character the atlas lacks (and for
// the replacement character itself).
bool draws_replacement(const ImFontAtlas& atlas, const ImDrawData& frame);
}  // namespace tovik_window::ui
