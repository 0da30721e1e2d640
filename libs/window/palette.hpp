#pragma once

// The window's few colours, each defined once. The drawing code names them
// by the role they play where it uses them (a status in trouble, a link), so
// that changing one shade of the page changes it everywhere it appears.

#include "window/paint.hpp"

namespace tovik_window::ui::palette {

inline constexpr Colour ink = rgb(0xebe6d9);          // body text
inline constexpr Colour cream = rgb(0xf0dda9);        // headings and strong text
inline constexpr Colour quiet = rgb(0xa39e8f);        // notes and disabled text
inline constexpr Colour gold = rgb(0xf2d980);         // links, the wordmark's light, PLAY's top
inline constexpr Colour bronze = rgb(0x9e7d3d);       // borders, rules and diamonds
inline constexpr Colour dark_bronze = rgb(0x5e4a26);  // quiet borders and frames
inline constexpr Colour green = rgb(0x8fbf8a);        // good news: signed in, a job done
inline constexpr Colour trouble = rgb(0xe58a6a);      // what went wrong
inline constexpr Colour warm_light = rgb(0xf2b85c);   // glows and the bar's light end
inline constexpr Colour teal = rgb(0x1f3a34);         // the secondary buttons' fill
inline constexpr Colour lit_teal = rgb(0x30594f);     // hovered and pressed widgets' fill
inline constexpr Colour panel = rgb(0x121815);        // the panel box and pop-ups
inline constexpr Colour page = rgb(0x0e1210);         // the page behind everything
inline constexpr Colour well = rgb(0x070908);         // text fields and the bar's track

// The soft light around PLAY and the progress bar: two squares of warm light,
// the inner over the outer.
inline constexpr Colour outer_glow = premultiplied(15, 11, 6, 15);
inline constexpr Colour inner_glow = premultiplied(29, 22, 11, 31);

}  // namespace tovik_window::ui::palette
