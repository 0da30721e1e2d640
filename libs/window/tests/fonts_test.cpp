#include "window/fonts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>
#include <variant>

#include <imgui_internal.h>
#include "headless.hpp"
#include "lang/table.hpp"
#include "window/assets.hpp"

namespace tovik_window::ui {
namespace {

using testing::Headless;

TEST(Fonts, EveryEntryIsItsOwnFontAtItsSize) {
  Headless imgui;
  const auto table = font_table();
  ASSERT_EQ(ImGui::GetIO().Fonts->Fonts.Size, static_cast<int>(table.size()));
  for (const FontEntry& entry : table) {
    ImFont* f = font(entry.family, entry.size, entry.spacing);
    ASSERT_NE(f, nullptr);
    EXPECT_FLOAT_EQ(f->FontSize, entry.size);
    EXPECT_FLOAT_EQ(f->ConfigData->GlyphExtraSpacing.x, entry.spacing);
  }
  // Body text is the default font; small text its own smaller one.
  EXPECT_EQ(ImGui::GetIO().FontDefault, font(Family::proportional, 14));
  EXPECT_NE(font(Family::proportional, 12), font(Family::proportional, 14));
  EXPECT_FLOAT_EQ(font(Family::proportional, 12)->FontSize, 12.0f);
  EXPECT_FLOAT_EQ(font(Family::proportional, 14)->FontSize, 14.0f);
}

TEST(Fonts, FamiliesHaveTheirOwnFirstFaces) {
  Headless imgui;
  // Each family's fonts are built first from its own face.
  const auto built_from = [](Family family, assets::Bytes face) {
    const ImFontConfig& config = *font(family, 12)->ConfigData;
    return std::ranges::equal(std::span(static_cast<const unsigned char*>(config.FontData),
                                        static_cast<std::size_t>(config.FontDataSize)),
                              face);
  };
  EXPECT_TRUE(built_from(Family::proportional, assets::noto_serif()));
  EXPECT_TRUE(built_from(Family::number, assets::liberation_sans_bold()));
  EXPECT_TRUE(built_from(Family::label, assets::quattrocento()));
  EXPECT_TRUE(built_from(Family::title, assets::quattrocento()));
  EXPECT_FALSE(built_from(Family::number, assets::noto_serif()));
  // The same letter is drawn differently by the body and display faces.
  const auto advance = [](Family family) { return font(family, 12)->FindGlyph(U'W')->AdvanceX; };
  EXPECT_NE(advance(Family::proportional), advance(Family::label));
  // Titles are the display face emboldened: at the same size their strokes
  // reach further than the labels' regular cut.
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
  const auto ink = [&](Family family) {
    const ImFontGlyph* o = font(family, 12, family == Family::title ? 1.6f : 1.0f)->FindGlyph(U'O');
    long sum = 0;
    for (int y = static_cast<int>(o->V0 * height); y < static_cast<int>(o->V1 * height); ++y)
      for (int x = static_cast<int>(o->U0 * width); x < static_cast<int>(o->U1 * width); ++x)
        sum += pixels[y * width + x];
    return sum;
  };
  EXPECT_GT(ink(Family::title), ink(Family::label) * 11 / 10);
}

TEST(Fonts, MissingCharactersComeFromTheFallbackFace) {
  Headless imgui;
  // The display face has no Cyrillic and the body face no geometric shapes:
  // both come from the merged fallback, not from the fallback glyph.
  for (const ImWchar c : {ImWchar(0x0416), ImWchar(0x25A0), ImWchar(0x2192), ImWchar(0xFFFD)}) {
    for (const Family family : {Family::title, Family::label, Family::number, Family::proportional}) {
      const ImFontGlyph* glyph = font(family, 12)->FindGlyphNoFallback(c);
      ASSERT_NE(glyph, nullptr) << "U+" << std::hex << c << " family " << static_cast<int>(family);
      EXPECT_TRUE(glyph->Visible);
    }
  }
  // Outside the baked ranges there is nothing, so the atlas stays small.
  EXPECT_EQ(font(Family::proportional, 14)->FindGlyphNoFallback(ImWchar(0x4E00)), nullptr);
  EXPECT_LE(imgui.atlas_width, 4096);
  EXPECT_LE(imgui.atlas_height, 4096);
}

// Rebuilds the context's atlas with `glyphs`; the area of its texture.
int rebuild(Glyphs glyphs) {
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Clear();
  add_fonts(*io.Fonts, glyphs);
  io.FontDefault = io.Fonts->Fonts[0];
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  return width * height;
}

// Whether a frame showing `text` in (family, size) draws a replacement glyph.
bool replaced(Headless& imgui, const char* text, Family family = Family::proportional, float size = 14) {
  ImDrawData* data = imgui.frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 200));
    ImGui::Begin("text");
    ImGui::PushFont(font(family, size, family == Family::title ? 3.5f : 0.0f));
    ImGui::TextUnformatted(text);
    ImGui::PopFont();
    ImGui::End();
  });
  return draws_replacement(*ImGui::GetIO().Fonts, *data);
}

TEST(Fonts, TheAtlasReadsTheProgramsOwnFontBytesWithoutCopyingOrFreeingThem) {
  Headless imgui;
  for (int round = 0; round < 2; ++round) {
    for (const ImFontConfig& config : ImGui::GetIO().Fonts->ConfigData) {
      const bool own = config.FontData == assets::noto_serif().data() ||
                       config.FontData == assets::liberation_sans_bold().data() ||
                       config.FontData == assets::quattrocento().data() ||
                       config.FontData == assets::dejavu_sans().data();
      EXPECT_TRUE(own) << "a copy of " << config.FontDataSize << " bytes";
      EXPECT_FALSE(config.FontDataOwnedByAtlas);
    }
    // Cleared and built again (and at the end, destroyed): the bytes stay.
    rebuild(round == 0 ? Glyphs::texts : Glyphs::every);
  }
  EXPECT_NE(font(Family::proportional, 14)->FindGlyphNoFallback(ImWchar('A')), nullptr);
}

TEST(Fonts, TheStyleKeepsAnAtlasOfTheWindowsFontsAndReplacesAnyOther) {
  Headless imgui;
  ImGuiIO& io = ImGui::GetIO();
  EXPECT_TRUE(holds_window_fonts(*io.Fonts));
  // Baked ahead with the texts' glyphs: kept as it is.
  rebuild(Glyphs::texts);
  ASSERT_TRUE(holds_window_fonts(*io.Fonts));
  style();
  EXPECT_EQ(font(Family::proportional, 14)->FindGlyphNoFallback(ImWchar(0x0416)), nullptr);
  EXPECT_EQ(io.FontDefault, font(Family::proportional, 14));
  // The toolkit's own default font, which an atlas built empty gets: replaced.
  io.Fonts->Clear();
  io.Fonts->AddFontDefault();
  EXPECT_FALSE(holds_window_fonts(*io.Fonts));
  style();
  EXPECT_TRUE(holds_window_fonts(*io.Fonts));
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  EXPECT_NE(font(Family::proportional, 14)->FindGlyphNoFallback(ImWchar(0x0416)), nullptr);
}

TEST(Fonts, TheFirstAtlasHoldsEveryCharacterOfTheWindowsTextsAndIsSmall) {
  Headless imgui;
  const int every = imgui.atlas_width * imgui.atlas_height;
  const int texts = rebuild(Glyphs::texts);
  EXPECT_LE(texts * 4, every);
  ASSERT_EQ(ImGui::GetIO().Fonts->Fonts.Size, static_cast<int>(font_table().size()));
  // Every character of every text of the window's areas, in every font.
  for (const std::string_view area : {"launcher", "ui"}) {
    const tovik_lang::Table* table = tovik_lang::table(tovik_lang::english, area);
    ASSERT_NE(table, nullptr);
    for (const auto& [key, entry] : table->entries) {
      const auto* text = std::get_if<tovik_lang::Text>(&entry);
      if (text == nullptr) continue;
      for (const char* p = text->text.c_str(); *p != 0;) {
        unsigned int c = 0;
        p += ImTextCharFromUtf8(&c, p, nullptr);
        for (const ImFont* f : ImGui::GetIO().Fonts->Fonts) {
          ASSERT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
              << key << " U+" << std::hex << c << " at " << f->FontSize;
        }
      }
    }
  }
  for (const ImWchar c : {ImWchar('~'), ImWchar(0x2026), ImWchar(0xFFFD)})
    EXPECT_NE(font(Family::title, 22, 3.5f)->FindGlyphNoFallback(c), nullptr) << c;
  // What no text of the window holds waits for the whole atlas.
  EXPECT_EQ(font(Family::proportional, 14)->FindGlyphNoFallback(ImWchar(0x0416)), nullptr);
}

TEST(Fonts, AFrameThatMissesAGlyphIsToldAndTheWholeAtlasHasIt) {
  Headless imgui;
  rebuild(Glyphs::texts);
  // The window's own texts and typed ASCII need nothing more.
  EXPECT_FALSE(replaced(imgui, "Couldn't check for updates. You can still play the installed build."));
  EXPECT_FALSE(replaced(imgui, "PLAY", Family::title, 22));
  struct Case {
    const char* what;
    const char* text;
    Family family;
    float size;
  };
  // A Cyrillic player name, Greek notes in a heading font, an arrow in
  // small text, and the replacement character itself.
  const Case cases[] = {
      {"Cyrillic", "\xD0\x96\xD1\x83\xD0\xBA", Family::proportional, 14},
      {"Greek", "\xCE\xB1\xCE\xB2", Family::title, 22},
      {"arrow", "left \xE2\x86\x90", Family::proportional, 12},
      {"replacement", "bad \xEF\xBF\xBD byte", Family::number, 11},
  };
  for (const Case& c : cases) EXPECT_TRUE(replaced(imgui, c.text, c.family, c.size)) << c.what;
  rebuild(Glyphs::every);
  for (const Case& c : cases) {
    if (std::string_view(c.what) == "replacement") continue;
    EXPECT_FALSE(replaced(imgui, c.text, c.family, c.size)) << c.what;
  }
}

TEST(Fonts, AnUnlistedFontFallsBackToTheNearestOfItsFamily) {
  Headless imgui;
  struct Case {
    Family family;
    float size;
    float spacing;
    float baked_size;
    float baked_spacing;
  };
  const Case cases[] = {
      {Family::proportional, 14.4f, 0, 14, 0}, {Family::proportional, 40, 0, 15, 0},
      {Family::proportional, 1, 0, 12, 0},     {Family::proportional, 12.3f, 0, 12.5f, 0},
      {Family::title, 22, 0, 22, 3.5f},        {Family::title, 12, 9, 12, 1.6f},
      {Family::number, 11.2f, 0, 11, 0},       {Family::number, 12, 0, 11, 0},
      {Family::label, 30, 1, 15, 0},           {Family::label, 11, 0, 12, 1},
  };
  for (const Case& c : cases) {
    ImFont* f = font(c.family, c.size, c.spacing);
    ASSERT_NE(f, nullptr);
    EXPECT_FLOAT_EQ(f->FontSize, c.baked_size) << c.size;
    EXPECT_FLOAT_EQ(f->ConfigData->GlyphExtraSpacing.x, c.baked_spacing) << c.size;
    EXPECT_EQ(f, font(c.family, c.baked_size, c.baked_spacing));
  }
}

TEST(Fonts, WithoutTheWindowsAtlasTheCurrentFontServes) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // the test's folder is not the toolkit's to write in
  ImGui::GetIO().Fonts->AddFontDefault();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  ImGui::GetIO().DisplaySize = ImVec2(100, 100);
  ImGui::NewFrame();
  EXPECT_EQ(font(Family::title, 22, 3.5f), ImGui::GetFont());
  ImGui::Render();
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace tovik_window::ui
