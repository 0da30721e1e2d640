#include "window/fonts.hpp"

#include <imgui_freetype.h>

#include <cmath>
#include <iterator>
#include <type_traits>
#include <variant>

#include "lang/table.hpp"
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

// Besides the texts' own characters: printable ASCII (build names,
// addresses, numbers), the ellipsis that clipped text ends with and the
// replacement character, which the toolkit draws for any character the
// atlas lacks and which draws_replacement looks for.
constexpr ImWchar always[] = {0x0020, 0x007E, 0x2026, 0x2026, 0xFFFD, 0xFFFD, 0};

// The areas of the text table whose texts the window draws.
constexpr std::string_view drawn_areas[] = {"launcher", "ui"};

void add_texts(ImFontGlyphRangesBuilder& builder, const tovik_lang::Table& table) {
  const auto add = [&](const std::string& text) { builder.AddText(text.data(), text.data() + text.size()); };
  for (const auto& [key, entry] : table.entries) {
    std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, tovik_lang::Text>) {
            add(e.text);
          } else if constexpr (std::is_same_v<E, tovik_lang::Plural>) {
            add(e.one);
            add(e.other);
          } else {
            add(e.m);
            add(e.f);
          }
        },
        entry);
  }
}

// The characters of every text the window may show in the active language
// (whose missing keys fall back to English), for the first atlas: a tenth
// of the chosen ranges, so the first frame does not wait for the rest. The
// atlas reads the ranges when it is built, after add_fonts returns, so they
// are kept here; there is one atlas at a time.
const ImWchar* text_ranges() {
  static ImVector<ImWchar> kept;
  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(always);
  for (const std::uint8_t language : {tovik_lang::english, tovik_lang::active_language()}) {
    for (const std::string_view area : drawn_areas) {
      if (const tovik_lang::Table* table = tovik_lang::table(language, area)) add_texts(builder, *table);
    }
  }
  kept.clear();
  builder.BuildRanges(&kept);
  return kept.Data;
}

ImFontConfig config_of(assets::Bytes bytes, const FontEntry& entry, const ImWchar* glyph_ranges) {
  ImFontConfig config;
  // The bytes are the program's own: the atlas must not free them.
  config.FontData = const_cast<unsigned char*>(bytes.data());
  config.FontDataSize = static_cast<int>(bytes.size());
  // Marked as the atlas's own for AddFont only, which otherwise copies
  // them (some 13 MiB for every entry and its fallback); add() marks them
  // back, so that the atlas never frees the program's own bytes.
  config.FontDataOwnedByAtlas = true;
  config.SizePixels = entry.size;
  config.GlyphRanges = glyph_ranges;
  config.GlyphExtraSpacing.x = entry.spacing;
  config.OversampleH = 1;
  config.OversampleV = 1;
  return config;
}

void add(ImFontAtlas& atlas, const ImFontConfig& config) {
  atlas.AddFont(&config);
  atlas.ConfigData.back().FontDataOwnedByAtlas = false;
}

}  // namespace

std::span<const FontEntry> font_table() { return table; }

void add_fonts(ImFontAtlas& atlas, Glyphs glyphs) {
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  const ImWchar* glyph_ranges = glyphs == Glyphs::every ? ranges : text_ranges();
  for (const FontEntry& entry : table) {
    ImFontConfig first = config_of(first_face(entry.family), entry, glyph_ranges);
    // There is no bold cut of the display face packaged: titles take its
    // regular cut emboldened by FreeType, which keeps them apart from labels.
    if (entry.family == Family::title) first.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_Bold;
    add(atlas, first);
    ImFontConfig fallback = config_of(assets::dejavu_sans(), entry, glyph_ranges);
    fallback.MergeMode = true;
    add(atlas, fallback);
  }
}

bool holds_window_fonts(const ImFontAtlas& atlas) {
  if (atlas.Fonts.Size != static_cast<int>(std::size(table)) ||
      atlas.ConfigData.Size != 2 * static_cast<int>(std::size(table)))
    return false;
  for (int i = 0; i < atlas.ConfigData.Size; ++i) {
    const FontEntry& entry = table[i / 2];
    const assets::Bytes face = i % 2 == 0 ? first_face(entry.family) : assets::dejavu_sans();
    const ImFontConfig& config = atlas.ConfigData[i];
    if (config.FontData != face.data() || config.SizePixels != entry.size) return false;
  }
  return true;
}

bool draws_replacement(const ImFontAtlas& atlas, const ImDrawData& frame) {
  // A glyph is found by its place in the atlas: the replacement glyph's
  // corners are where each font's fallback lies. A glyph clipped at one
  // edge keeps the other corner.
  ImVector<ImVec2> corners;
  for (const ImFont* f : atlas.Fonts) {
    if (const ImFontGlyph* g = f->FallbackGlyph; g != nullptr && g->Visible) {
      corners.push_back(ImVec2(g->U0, g->V0));
      corners.push_back(ImVec2(g->U1, g->V1));
    }
  }
  for (int l = 0; l < frame.CmdListsCount; ++l) {
    const ImDrawList& list = *frame.CmdLists[l];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.TextureId != atlas.TexID || cmd.UserCallback != nullptr) continue;
      for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i) {
        const ImVec2 uv =
            list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(i)])].uv;
        for (const ImVec2& c : corners)
          if (uv.x == c.x && uv.y == c.y) return true;
      }
    }
  }
  return false;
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
