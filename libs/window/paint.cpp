/*
 * Converts premultiplied design colours to the renderer's straight alpha and paints the shapes,
 * labels and links of the page into ImGui's current window. Shapes go straight to a draw list and
 * leave the layout alone, while the text helpers move the cursor like ordinary items. straight and
 * straight_towards do the colour conversion, the second for the ends of fades. lit_border and
 * hover_text ask ImGui about the last item, so they must follow it before another item is added.
 * Each style, font or ID pushed here is popped in the same function.
 */
#include "window/paint.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "base/utf8.hpp"
#include "window/fonts.hpp"
#include "window/keyboard.hpp"
#include "window/palette.hpp"

namespace tovik_window::ui {

namespace {

constexpr float heading_gap_points = 2.0f;
constexpr Colour heading_colour = palette::cream;
constexpr float full_channel = 255.0f;
// Between a hover text and the item it describes.
constexpr float hover_gap_points = 4.0f;

// Clamping comes before packing because IM_COL32 only shifts and ors: a channel above 255 would
// spill into its neighbour. That can happen when a premultiplied channel is larger than its alpha.
ImU32 pack(float r, float g, float b, float a) {
  const auto channel = [](float v) {
    return static_cast<ImU32>(std::lround(std::clamp(v, 0.0f, full_channel)));
  };
  return IM_COL32(channel(r), channel(g), channel(b), channel(a));
}

// One four-vertex shape with its own colour at each corner, in the order
// top left, top right, bottom right, bottom left.
void quad(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 top_left, ImU32 top_right, ImU32 bottom_right,
          ImU32 bottom_left) {
  painter->AddRectFilledMultiColor(min, max, top_left, top_right, bottom_right, bottom_left);
}

// A fully transparent colour, which has no hue of its own to keep.
bool clear(Colour colour) { return colour.a <= 0.0f; }

}  // namespace

Colour blend(Colour from, Colour to, float factor) {
  const float f = std::clamp(factor, 0.0f, 1.0f);
  const auto mix = [f](float a, float b) { return a + (b - a) * f; };
  return Colour{mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b), mix(from.a, to.a)};
}

ImU32 straight(Colour colour) {
  // Guards the division below.
  if (clear(colour)) return IM_COL32(0, 0, 0, 0);
  // For (73, 56, 28, 77) the scale is 255 / 77, about 3.31, which gives (242, 185, 93, 77). Alpha
  // itself is not scaled.
  const float scale = full_channel / colour.a;
  return pack(colour.r * scale, colour.g * scale, colour.b * scale, colour.a);
}

ImU32 straight_towards(Colour colour, Colour other) {
  // Two transparent ends have no hue to lend each other, so both become plain zero.
  if (!clear(colour) || clear(other)) return straight(colour);
  // Keeps the other end's red, green and blue and clears only the alpha bits. Fading to (0, 0, 0,
  // 0) instead would pull the hue towards black along the way.
  return straight(other) & ~IM_COL32_A_MASK;
}

void gradient(ImDrawList* painter, ImVec2 min, ImVec2 max, Colour top, Colour bottom) {
  // Each end is offered the other as its hue, so the fade may run in either direction.
  const ImU32 t = straight_towards(top, bottom);
  const ImU32 b = straight_towards(bottom, top);
  quad(painter, min, max, t, t, b, b);
}

void gradient_down(ImDrawList* painter, ImVec2 min, ImVec2 max, Colour colour) {
  gradient(painter, min, max, colour, transparent);
}

void gradient_across(ImDrawList* painter, ImVec2 min, ImVec2 max, Colour left, Colour right) {
  const ImU32 l = straight_towards(left, right);
  const ImU32 r = straight_towards(right, left);
  quad(painter, min, max, l, r, r, l);
}

void glow(ImDrawList* painter, float centre_x, float centre_y, float radius, Colour colour) {
  const ImU32 centre = straight(colour);
  const ImU32 rim = straight_towards(transparent, colour);
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  // The reserved counts must match what is written below: 96 indices for 32 triangles, and 33
  // vertices for the centre plus the rim.
  painter->PrimReserve(glow_rim_vertices * 3, glow_rim_vertices + 1);
  // Read after the reservation, since PrimReserve may start a new vertex offset and restart the
  // index count from 0.
  const auto first = static_cast<ImDrawIdx>(painter->_VtxCurrentIdx);
  painter->PrimWriteVtx(ImVec2(centre_x, centre_y), uv, centre);
  for (int i = 0; i < glow_rim_vertices; ++i) {
    const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / glow_rim_vertices;
    painter->PrimWriteVtx(ImVec2(centre_x + radius * std::cos(angle), centre_y + radius * std::sin(angle)),
                          uv, rim);
  }
  for (int i = 1; i <= glow_rim_vertices; ++i) {
    // Rim vertices are first + 1 to first + 32. The last triangle joins 32 back to 1, which closes
    // the disc.
    const int next = i == glow_rim_vertices ? 1 : i + 1;
    painter->PrimWriteIdx(first);
    painter->PrimWriteIdx(static_cast<ImDrawIdx>(first + i));
    painter->PrimWriteIdx(static_cast<ImDrawIdx>(first + next));
  }
}

void border(ImDrawList* painter, ImVec2 min, ImVec2 max, Colour colour) {
  const ImU32 col = straight(colour);
  constexpr float width = 1.0f;
  painter->AddRectFilled(min, ImVec2(max.x, min.y + width), col);
  painter->AddRectFilled(ImVec2(min.x, max.y - width), max, col);
  // The side strips start below the top strip and end above the bottom one, so no corner is
  // painted twice. With a translucent colour a doubled corner would stand out.
  painter->AddRectFilled(ImVec2(min.x, min.y + width), ImVec2(min.x + width, max.y - width), col);
  painter->AddRectFilled(ImVec2(max.x - width, min.y + width), ImVec2(max.x, max.y - width), col);
}

void lit_border(ImVec2 min, ImVec2 max) {
  // The active test keeps the border lit while the button is held and the pointer has moved off
  // the widget.
  if (ImGui::IsItemHovered() || ImGui::IsItemActive())
    border(ImGui::GetWindowDrawList(), min, max, palette::gold);
}

void lit_border() { lit_border(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

void heading(std::string_view text) {
  const std::string shown = upper(text);
  ImGui::PushFont(font(Family::title, heading_size_points, heading_spacing_points));
  ImGui::PushStyleColor(ImGuiCol_Text, straight(heading_colour));
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  // Space on top of the usual item spacing, without an item of its own
  // (which would bring a second item spacing).
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + heading_gap_points);
}

void shear(ImDrawList* painter, int first_vertex, float top, float line_height, float slant) {
  if (line_height <= 0.0f) return;
  // Glyphs are quads of four vertices; each quad is slanted about the bottom
  // of the line its middle lies on, so every line of wrapped text leans alike.
  const int end = painter->VtxBuffer.Size;
  // Assumes that the vertices from first_vertex on are glyph quads only. Other shapes added in
  // between would be slanted as well.
  for (int quad_start = first_vertex; quad_start + 4 <= end; quad_start += 4) {
    float middle = 0.0f;
    for (int k = 0; k < 4; ++k) middle += painter->VtxBuffer[quad_start + k].pos.y / 4.0f;
    const float line = std::floor((middle - top) / line_height);
    const float bottom = top + (line + 1.0f) * line_height;
    for (int k = 0; k < 4; ++k) {
      ImDrawVert& v = painter->VtxBuffer[quad_start + k];
      v.pos.x += (bottom - v.pos.y) * slant;
    }
  }
}

void italic_label(std::string_view text, Colour colour) {
  ImDrawList* painter = ImGui::GetWindowDrawList();
  // Taken before the text is added, so that shear touches this label's glyphs and nothing drawn
  // earlier. The text is used as given, so the caller replaces ill-formed bytes first.
  const int first = painter->VtxBuffer.Size;
  const float top = ImGui::GetCursorScreenPos().y;
  ImGui::PushStyleColor(ImGuiCol_Text, straight(colour));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  // Wrapped lines within one text item are a font size apart, without item spacing.
  shear(painter, first, top, ImGui::GetFontSize());
}

DisabledAsDrawn::DisabledAsDrawn(bool disabled) {
  // BeginDisabled reads DisabledAlpha once, when it starts the section.
  ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 1.0f);
  ImGui::BeginDisabled(disabled);
  // The object leaves only the disabled section open, so it must be destroyed before any enclosing
  // section or window ends.
  ImGui::PopStyleVar();
}

DisabledAsDrawn::~DisabledAsDrawn() { ImGui::EndDisabled(); }

bool link(std::string_view text, Colour colour, bool enabled) {
  const std::string shown = tovik::utf8::lossy(text);
  const ImVec2 size = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size());
  // Saved before the button moves the cursor, as the text is painted over the button afterwards.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::BeginDisabled(!enabled);
  // The text is the link's identity: two links with equal text under the same ID would clash.
  ImGui::PushID(shown.data(), shown.data() + shown.size());
  // InvisibleButton asserts on a zero size, which an empty text would give.
  const bool clicked = ImGui::InvisibleButton("link", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
  tab_stop();
  ImGui::PopID();
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PushStyleColor(ImGuiCol_Text, straight(colour));
  // Through the toolkit's own text path, so that the colour takes the
  // disabled fade and the text shows in the toolkit's log.
  ImGui::RenderText(at, shown.data(), shown.data() + shown.size(), false);
  if (hovered) {
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + size.y - 1.0f),
                                        ImVec2(at.x + size.x, at.y + size.y - 1.0f),
                                        ImGui::GetColorU32(ImGuiCol_Text), 1.0f);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  ImGui::PopStyleColor();
  ImGui::EndDisabled();
  return clicked && enabled;
}

void hover_text(std::string_view text) {
  if (text.empty()) return;
  const std::string shown = tovik::utf8::lossy(text);
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const ImVec2 item_min = ImGui::GetItemRectMin();
  const ImVec2 item_max = ImGui::GetItemRectMax();
  // Measured first: the toolkit sizes a new tooltip only after its first
  // frame, and the place depends on the size.
  const float wrap = std::max(display.x - 2.0f * style.WindowPadding.x, 1.0f);
  const ImVec2 text_size = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size(), false, wrap);
  const ImVec2 size(text_size.x + 2.0f * style.WindowPadding.x, text_size.y + 2.0f * style.WindowPadding.y);
  const float above = item_min.y - hover_gap_points - size.y;
  // An item at y 20 with a tooltip 30 high gives 20 - 4 - 30 = -14, so the tooltip goes below the
  // item.
  const float y = above >= 0.0f ? above : item_max.y + hover_gap_points;
  // The upper bound is held at 0 or more, because std::clamp needs its bounds in order even when
  // the tooltip is wider than the display.
  const float x = std::clamp(item_min.x, 0.0f, std::max(display.x - size.x, 0.0f));
  ImGui::SetNextWindowPos(ImVec2(x, y));
  ImGui::BeginTooltip();
  // The wrap position counts from the window's left edge, so the padding is added to get the same
  // wrap width as was measured.
  ImGui::PushTextWrapPos(style.WindowPadding.x + wrap);
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

void space(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

void wrapped(std::string_view text, std::optional<Colour> colour) {
  const std::string shown = tovik::utf8::lossy(text);
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, straight(*colour));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopTextWrapPos();
  if (colour) ImGui::PopStyleColor();
}

}  // namespace tovik_window::ui
