#include "window/fonts.hpp"

#include <imgui_freetype.h>

#include <cmath>
#include <iterator>

#include "window/assets.hpp"

namespace tovik_window::ui {
namespace {

// Each family's sizes and spacings as the page draws them. A face is baked
// once per entry, so only what is drawn is listed.
constexpr FontEntry table[] = {
    {Family::proportional, 14.0f, 0.0f},  // body and button text: first, the default font
    {Family::proportional, 12.0f, 0.0f},  // small text
    {Family::proportional, 12.5f, 0.0f},  // the account card's website links
    {Family::proportional, 15.0f, 0.0f},  // the build notes' body
    {Family::number, 10.0f, 0.0f},        // the server address
    {Family::number, 11.0f, 0.0f},        // the build line and label
    {Family::title, 12.0f, 1.6f},         // section headings
    {Family::title, 13.0f, 0.0f},         // the progress percentage
    {Family::title, 22.0f, 3.5f},         // PLAY
    {Family::label, 12.0f, 1.0f},         // framed buttons
    {Family::label, 15.0f, 0.0f},         // the build notes' heading lines
};

// Latin with its supplements and extensions, Greek, Cyrillic, general
// punctuation, currency signs, arrows, geometric shapes and the replacement
// character: what the texts and the names players type can hold, without
// baking every glyph of four faces into each size.
constexpr ImWchar ranges[] = {
    0x0020, 0x007E, 0x00A0, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F,
    0x20A0, 0x20CF, 0x2190, 0x21FF, 0x25A0, 0x25FF, 0xFFFD, 0xFFFD, 0,
};

assets::Bytes first_face(Family family) {
  switch (family) {
    case Family::title:
    case Family::label:
      return assets::quattrocento();
    case Family::number:
      return assets::liberation_sans_bold();
    case Family::proportional:
      break;
  }
  return assets::noto_serif();
}

ImFontConfig config_of(assets::Bytes bytes, const FontEntry& entry) {
  ImFontConfig config;
  // The bytes are the program's own: the atlas must not free them.
  config.FontData = const_cast<unsigned char*>(bytes.data());
  config.FontDataSize = static_cast<int>(bytes.size());
  config.FontDataOwnedByAtlas = false;
  config.SizePixels = entry.size;
  config.GlyphRanges = ranges;
  config.GlyphExtraSpacing.x = entry.spacing;
  config.OversampleH = 1;
  config.OversampleV = 1;
  return config;
}

}  // namespace

std::span<const FontEntry> font_table() { return table; }

void add_fonts(ImFontAtlas& atlas) {
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  for (const FontEntry& entry : table) {
    ImFontConfig first = config_of(first_face(entry.family), entry);
    // There is no bold cut of the display face packaged: titles take its
    // regular cut emboldened by FreeType, which keeps them apart from labels.
    if (entry.family == Family::title) first.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_Bold;
    atlas.AddFont(&first);
    ImFontConfig fallback = config_of(assets::dejavu_sans(), entry);
    fallback.MergeMode = true;
    atlas.AddFont(&fallback);
  }
}

ImFont* font(Family family, float size, float spacing) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  if (atlas == nullptr || atlas->Fonts.Size != static_cast<int>(std::size(table))) return ImGui::GetFont();
  int best = -1;
  float best_distance = 0;
  for (int i = 0; i < static_cast<int>(std::size(table)); ++i) {
    if (table[i].family != family) continue;
    // The size counts first; among equal sizes the nearer spacing wins.
    const float distance = std::abs(table[i].size - size) * 100.0f + std::abs(table[i].spacing - spacing);
    if (best < 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best < 0 ? ImGui::GetFont() : atlas->Fonts[best];
}

}  // namespace tovik_window::ui
