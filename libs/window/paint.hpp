#pragma once

// The window's own drawing operations on top of Dear ImGui's draw lists.
//
// Colours are given premultiplied, as the page's design states them, so that
// a fade to transparent never darkens. The renderer blends straight alpha, so
// every helper here converts at the last moment: a premultiplied (r, g, b, a)
// becomes straight (r·255/a, g·255/a, b·255/a, a), and the transparent end of
// a fade takes the other end's colour with alpha 0. Drawing code never
// builds an ImU32 from a design colour by hand.
//
//   ui::gradient(dl, {0, 0}, {960, 150}, ui::rgb(0x1d2c27), ui::rgb(0x0e1210));
//   ui::glow(dl, 368, 75, 37.125f, ui::premultiplied(73, 56, 28, 77));

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "window/upper.hpp"

namespace tovik_window::ui {

// A premultiplied sRGB colour, each channel on the 0..255 scale. Channels are
// floats so that a colour faded by a factor keeps its hue when converted.
struct Colour {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;
  bool operator==(const Colour&) const = default;
};

// An opaque colour written #rrggbb.
constexpr Colour rgb(std::uint32_t hex) {
  return Colour{static_cast<float>((hex >> 16) & 0xff), static_cast<float>((hex >> 8) & 0xff),
                static_cast<float>(hex & 0xff), 255.0f};
}
// A colour whose channels are already multiplied by its alpha.
constexpr Colour premultiplied(float r, float g, float b, float a) { return Colour{r, g, b, a}; }
inline constexpr Colour transparent{};

// from + (to − from) × factor on every premultiplied channel; the factor is
// clamped to 0..1.
Colour blend(Colour from, Colour to, float factor);

// The straight-alpha colour the renderer wants; a fully transparent colour
// gives (0, 0, 0, 0).
ImU32 straight(Colour colour);
// As straight, except that a fully transparent colour takes `other`'s hue
// with alpha 0: the end of a fade.
ImU32 straight_towards(Colour colour, Colour other);

// Four vertices (top left, top right, bottom right, bottom left) and the
// triangles (0, 1, 2), (0, 2, 3), one shape.
void gradient(ImDrawList* painter, ImVec2 min, ImVec2 max, Colour top, Colour bottom);
// gradient from `colour` to transparent.
void gradient_down(ImDrawList* painter, ImVec2 min, ImVec2 max, Colour colour);
void gradient_across(ImDrawList* painter, ImVec2 min, ImVec2 max, Colour left, Colour right);
// A disc fading from `colour` at the centre to transparent at the rim: the
// centre and glow_rim_vertices on the circle, one triangle fan.
inline constexpr int glow_rim_vertices = 32;
void glow(ImDrawList* painter, float centre_x, float centre_y, float radius, Colour colour);

// A 1-point border lying just inside the rectangle, crisp on whole points
// (four filled strips, no smoothing fringe).
void border(ImDrawList* painter, ImVec2 min, ImVec2 max, Colour colour);

// The toolkit draws a widget's border in one colour whatever its state:
// this draws the gold border of a hovered or pressed widget (focused from
// the keyboard counts as hovered) over the frame [min, max] of the item just
// added. Nothing for an idle or disabled one.
void lit_border(ImVec2 min, ImVec2 max);
// The same over the whole item just added.
void lit_border();

// A section heading at the cursor: the text upper-cased in the title family,
// letter-spaced, in the heading colour, followed by a little space.
inline constexpr float heading_size_points = 12.0f;
inline constexpr float heading_spacing_points = 1.6f;
void heading(std::string_view text);

// Italics by slanting the glyphs of the upright face: every vertex from
// `first_vertex` on moves right by its height above the bottom of its line
// times `slant`. Lines start at `top` and are `line_height` apart.
inline constexpr float italic_slant = 0.2f;
void shear(ImDrawList* painter, int first_vertex, float top, float line_height, float slant = italic_slant);
// A wrapping label in italics, in `colour`.
void italic_label(std::string_view text, Colour colour);

// The toolkit fades disabled items by style.DisabledAlpha. Where the design
// gives its own colours for a disabled item, that fade would apply twice:
// this keeps the item unresponsive while leaving its colours as pushed.
class DisabledAsDrawn {
 public:
  explicit DisabledAsDrawn(bool disabled);
  ~DisabledAsDrawn();
  DisabledAsDrawn(const DisabledAsDrawn&) = delete;
  DisabledAsDrawn& operator=(const DisabledAsDrawn&) = delete;
};

// A text link (the toolkit has no link widget): the text in `colour`,
// underlined while hovered, with the pointing hand; true on the click. A
// link that is not `enabled` takes no click and fades like any disabled
// widget.
bool link(std::string_view text, Colour colour, bool enabled = true);

// The hover text of the item just added, in the toolkit's tooltip style
// with its padding, placed just above the item (below it when there is no
// room above) so that it never covers what it describes, and kept inside
// the window, wrapped when it is wider. Nothing for an empty text.
void hover_text(std::string_view text);

// Room of `points` below the cursor.
void space(float points);

// Text wrapped at the region's edge, in `colour` when one is given, else in
// the style's text colour. Texts from the system, the server or a job need
// not be UTF-8: ill-formed bytes show as U+FFFD, as the toolkit would
// swallow the bytes after a broken sequence.
void wrapped(std::string_view text, std::optional<Colour> colour = std::nullopt);

}  // namespace tovik_window::ui
