/*
 * Checks the fonts and pictures built into the program, reading their bytes directly without
 * drawing anything. Fonts are judged by size and opening bytes, pictures by decoding them and
 * looking at dimensions and pixels, and broken input must yield an empty result.
 */
#include "window/assets.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "window/image.hpp"
#include "window/window.hpp"

namespace tovik_window {
namespace {

std::string_view head(assets::Bytes bytes, std::size_t n) {
  return {reinterpret_cast<const char*>(bytes.data()), std::min(n, bytes.size())};
}

TEST(Assets, TheFacesAreWholeFontFiles) {
  struct Case {
    const char* name;
    assets::Bytes bytes;
    std::string_view magic;
  };
  // The length is given for the marks that start with a zero byte, since a view made from the bare
  // literal would stop there and be empty.
  const Case cases[] = {
      {"NotoSerif", assets::noto_serif(), std::string_view("\0\1\0\0", 4)},
      {"LiberationSans-Bold", assets::liberation_sans_bold(), std::string_view("\0\1\0\0", 4)},
      {"Quattrocento", assets::quattrocento(), "OTTO"},
      {"DejaVuSans", assets::dejavu_sans(), std::string_view("\0\1\0\0", 4)},
  };
  for (const Case& c : cases) {
    EXPECT_GT(c.bytes.size(), 10000u) << c.name;
    EXPECT_EQ(head(c.bytes, 4), c.magic) << c.name;
  }
  // Each file is its own, not the same bytes included twice.
  EXPECT_NE(assets::noto_serif().data(), assets::dejavu_sans().data());
  // Comparing sizes also tells apart one file embedded at two addresses.
  EXPECT_NE(assets::noto_serif().size(), assets::liberation_sans_bold().size());
}

TEST(Assets, TheArtworkDecodesAtItsSizes) {
  const auto wordmark = ui::decode_png(assets::wordmark());
  ASSERT_TRUE(wordmark);
  EXPECT_EQ(wordmark->width, 640);
  EXPECT_EQ(wordmark->height, 135);
  // Transparent around the lettering, opaque gold in it.
  EXPECT_EQ(wordmark->rgba[3], 0);
  bool gold = false;
  // Steps one four-byte pixel at a time and stops at the first match: opaque (242, 217, 128)
  // passes, while white fails on its blue of 255.
  for (std::size_t i = 0; i < wordmark->rgba.size() && !gold; i += 4) {
    gold = wordmark->rgba[i + 3] == 255 && wordmark->rgba[i] > 200 && wordmark->rgba[i + 2] < 150;
  }
  EXPECT_TRUE(gold);

  const ui::WindowDescription described = ui::with_icon({.title = "t"});
  const std::optional<ui::Image> icon = ui::decode_png(described.icon);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 256);
  EXPECT_EQ(icon->height, 256);
  EXPECT_EQ(icon->rgba.size(), 256u * 256u * 4u);
  EXPECT_EQ(described.title, "t");
}

TEST(Assets, BytesThatAreNoPictureDecodeToNothing) {
  // Starts like a PNG signature but breaks off after four bytes, so checking only the beginning is
  // not enough.
  const unsigned char junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_FALSE(ui::decode_png(junk));
  EXPECT_FALSE(ui::decode_png({}));
}

}  // namespace
}  // namespace tovik_window
