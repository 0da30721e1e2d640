// Draws the launcher's own artwork once: the wordmark (640 x 135) and the
// emblem (256 x 256), both 8-bit RGBA PNG on a transparent ground. The PNGs
// are committed; this tool is kept so that they can be drawn again.
//
//   g++ -O2 -std=c++20 -I/usr/include/stb assets/artwork/make_artwork.cpp -lm -o /tmp/make_artwork
//   /tmp/make_artwork assets/fonts/Quattrocento-Regular.otf assets/artwork

#define STB_TRUETYPE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Channels are floats on the 0..255 scale that Canvas stores for colour; alpha travels apart from
// them, as 0..1.
struct Rgb {
  float r, g, b;
};
constexpr Rgb gold{242, 217, 128};
constexpr Rgb bronze{158, 125, 61};
constexpr Rgb deep_bronze{94, 74, 38};
constexpr Rgb green{31, 58, 52};

// Blends linearly: t = 0 gives `a` and 1 gives `b`, so gold to bronze at 0.5 has red 200. t isn't
// clamped here; callers keep it within 0..1.
Rgb mix(Rgb a, Rgb b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

struct Canvas {
  int w, h;
  std::vector<float> px;  // straight RGBA, 0..1 alpha, 0..255 colour
  Canvas(int w, int h) : w(w), h(h), px(static_cast<std::size_t>(w) * h * 4, 0.0f) {}

  // Paints `c` with coverage `a` over what is there (straight alpha "over").
  void over(int x, int y, Rgb c, float a) {
    // Callers may paint past the edge: the wordmark's shadow is shifted down two rows, so its last
    // two rows fall outside and are dropped here.
    if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
    float* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
    const float da = p[3];
    // Straight alpha needs the division by the combined alpha. Painting 0.5 over 0.5 gives 0.75,
    // and the new colour weighs 0.5 / 0.75, two thirds.
    const float oa = a + da * (1 - a);
    if (oa <= 0) return;
    p[0] = (c.r * a + p[0] * da * (1 - a)) / oa;
    p[1] = (c.g * a + p[1] * da * (1 - a)) / oa;
    p[2] = (c.b * a + p[2] * da * (1 - a)) / oa;
    p[3] = oa;
  }

  bool write(const std::string& path) const {
    std::vector<std::uint8_t> out(px.size());
    for (std::size_t i = 0; i < px.size(); ++i) {
      // Each fourth value is alpha and must be stretched from 0..1 to 0..255; colours already have
      // that scale. Clamping comes before the narrowing cast, which would otherwise wrap.
      const float v = (i % 4 == 3) ? px[i] * 255.0f : px[i];
      out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
    return stbi_write_png(path.c_str(), w, h, 4, out.data(), w * 4) != 0;
  }
};

// Coverage of `text` at `pixel_height`, laid out from (x, baseline) with
// `tracking` extra pixels between letters.
std::vector<float> coverage(const stbtt_fontinfo& font, const std::string& text, float pixel_height, float x0,
                            float baseline, float tracking, int w, int h) {
  std::vector<float> cov(static_cast<std::size_t>(w) * h, 0.0f);
  const float scale = stbtt_ScaleForPixelHeight(&font, pixel_height);
  float x = x0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int cp = static_cast<unsigned char>(text[i]);
    int advance = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&font, cp, &advance, &lsb);
    int gw = 0, gh = 0, xoff = 0, yoff = 0;
    // The pen position is split: the fraction goes to the rasteriser and the whole part picks the
    // column. At x = 20.3 the glyph is drawn shifted by 0.3 and placed from column 20 plus its own
    // offset.
    const float shift = x - std::floor(x);
    unsigned char* bitmap =
        stbtt_GetCodepointBitmapSubpixel(&font, scale, scale, shift, 0, cp, &gw, &gh, &xoff, &yoff);
    for (int gy = 0; gy < gh; ++gy) {
      for (int gx = 0; gx < gw; ++gx) {
        const int px = static_cast<int>(std::floor(x)) + xoff + gx;
        const int py = static_cast<int>(baseline) + yoff + gy;
        if (px < 0 || py < 0 || px >= w || py >= h) continue;
        float& c = cov[static_cast<std::size_t>(py) * w + px];
        // Neighbouring glyph boxes can overlap, so coverage is added and capped at 1; plain
        // assignment would let a later glyph's empty corner erase the one before.
        c = std::min(1.0f, c + bitmap[gy * gw + gx] / 255.0f);
      }
    }
    stbtt_FreeBitmap(bitmap, nullptr);
    x += advance * scale + tracking;
    if (i + 1 < text.size()) {
      x += stbtt_GetCodepointKernAdvance(&font, cp, static_cast<unsigned char>(text[i + 1])) * scale;
    }
  }
  return cov;
}

// Adds tracking between letters only, so eight letters at 10 pixels gain 70, not 80.
float text_width(const stbtt_fontinfo& font, const std::string& text, float pixel_height, float tracking) {
  const float scale = stbtt_ScaleForPixelHeight(&font, pixel_height);
  float x = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int advance = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&font, static_cast<unsigned char>(text[i]), &advance, &lsb);
    x += advance * scale + (i + 1 < text.size() ? tracking : 0);
  }
  return x;
}

// A soft dark halo under the letters (a box blur of their coverage), so the
// gold reads on the light header band as well as on the dark page.
std::vector<float> halo(const std::vector<float>& cov, int w, int h, int radius) {
  std::vector<float> tmp(cov.size()), out(cov.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float s = 0;
      for (int k = -radius; k <= radius; ++k)
        s += cov[static_cast<std::size_t>(y) * w + std::clamp(x + k, 0, w - 1)];
      tmp[static_cast<std::size_t>(y) * w + x] = s / (2 * radius + 1);
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float s = 0;
      for (int k = -radius; k <= radius; ++k)
        s += tmp[static_cast<std::size_t>(std::clamp(y + k, 0, h - 1)) * w + x];
      // The gain of 1.6 strengthens the halo: any average from 0.625 upwards becomes full
      // coverage.
      out[static_cast<std::size_t>(y) * w + x] = std::min(1.0f, 1.6f * s / (2 * radius + 1));
    }
  return out;
}

// Paints back to front, shadow, letters, then rules, because each `over` call covers what is
// already there.
bool wordmark(const stbtt_fontinfo& font, const std::string& path) {
  constexpr int w = 640, h = 135;
  Canvas canvas(w, h);
  const std::string text = "CORRAVEL";
  const float size = 104.0f, tracking = 10.0f;
  const float width = text_width(font, text, size, tracking);
  const float baseline = 98.0f;
  const std::vector<float> letters = coverage(font, text, size, (w - width) / 2, baseline, tracking, w, h);
  // A faux bold: the coverage spread by one pixel either side.
  std::vector<float> bold(letters.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float m = 0;
      for (int k = -1; k <= 1; ++k)
        m = std::max(m, letters[static_cast<std::size_t>(y) * w + std::clamp(x + k, 0, w - 1)]);
      bold[static_cast<std::size_t>(y) * w + x] = m;
    }
  const std::vector<float> shadow = halo(bold, w, h, 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      canvas.over(x, y + 2, Rgb{7, 9, 8}, 0.55f * shadow[static_cast<std::size_t>(y) * w + x]);
  for (int y = 0; y < h; ++y) {
    // Gold at the top of the letters to bronze at their foot.
    const float t = std::clamp((y - 20.0f) / 80.0f, 0.0f, 1.0f);
    // Two blends meet at the middle colour, each with t stretched back to 0..1. Row 40 has t =
    // 0.25, so it lies halfway between gold and the middle colour.
    const Rgb c =
        t < 0.5f ? mix(gold, Rgb{232, 196, 110}, t * 2) : mix(Rgb{232, 196, 110}, bronze, (t - 0.5f) * 2);
    for (int x = 0; x < w; ++x) canvas.over(x, y, c, bold[static_cast<std::size_t>(y) * w + x]);
  }
  // Two thin rules either side of the name.
  for (int x = 40; x < 600; ++x) {
    // Both rules run below the baseline and fade over 60 pixels at each end: strength is 0 at x =
    // 40, half at 70 and full from 100.
    const float fade = std::min(1.0f, std::min(x - 40, 600 - x) / 60.0f);
    canvas.over(x, 116, bronze, 0.8f * fade);
    canvas.over(x, 119, deep_bronze, 0.8f * fade);
  }
  return canvas.write(path);
}

bool emblem(const stbtt_fontinfo& font, const std::string& path) {
  constexpr int n = 256;
  Canvas canvas(n, n);
  // An even width puts the centre between two pixels, at 127.5, which keeps the drawing
  // symmetrical.
  const float c = (n - 1) / 2.0f;
  // Anti-aliased discs and rings by distance from the centre.
  const auto ring = [&](float inner, float outer, Rgb colour, float alpha) {
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const float d = std::hypot(x - c, y - c);
        // Each edge fades over one pixel: with outer = 110, coverage is 1 at distance 109.5, 0.5
        // at 110 and 0 at 110.5. An inner radius of 0 gives a solid disc, since even the nearest
        // pixel is 0.7 from the centre.
        const float a = std::clamp(outer - d + 0.5f, 0.0f, 1.0f) * std::clamp(d - inner + 0.5f, 0.0f, 1.0f);
        canvas.over(x, y, colour, a * alpha);
      }
  };
  // Order matters: each smaller disc hides the middle of the last, leaving a deep bronze band from
  // 118 to 124 and a bronze one from 110 to 118.
  ring(0, 124, deep_bronze, 1);
  ring(0, 118, bronze, 1);
  ring(0, 110, green, 1);
  ring(96, 100, gold, 0.9f);
  // A four-pointed star behind the letter.
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const float dx = std::abs(x - c), dy = std::abs(y - c);
      // The sum is 1 on the outline: 88 pixels out along an axis, but only 22 by 22 on the
      // diagonal, which pinches the sides inward. The factor 12 below turns the last stretch
      // before 1 into a soft edge.
      const float star = std::pow(dx / 88.0f, 0.5f) + std::pow(dy / 88.0f, 0.5f);
      canvas.over(x, y, Rgb{48, 89, 79}, std::clamp((1.0f - star) * 12.0f, 0.0f, 1.0f));
    }
  const float size = 170.0f;
  const float width = text_width(font, "C", size, 0);
  const std::vector<float> letter = coverage(font, "C", size, c - width / 2, c + 58, 0, n, n);
  for (int y = 0; y < n; ++y) {
    const Rgb col = mix(gold, bronze, std::clamp((y - 60.0f) / 140.0f, 0.0f, 1.0f));
    for (int x = 0; x < n; ++x) canvas.over(x, y, col, letter[static_cast<std::size_t>(y) * n + x]);
  }
  return canvas.write(path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FONT OUT_FOLDER\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  // A font that can't be opened leaves this empty, which the check below catches before the data
  // is parsed. The font info keeps pointing into these bytes, so they must outlive all drawing.
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  stbtt_fontinfo font;
  if (bytes.empty() || !stbtt_InitFont(&font, bytes.data(), stbtt_GetFontOffsetForIndex(bytes.data(), 0))) {
    std::fprintf(stderr, "cannot read the font %s\n", argv[1]);
    return 1;
  }
  const std::string out = argv[2];
  // A failed wordmark skips the emblem; a failed emblem leaves the finished wordmark on disk.
  if (!wordmark(font, out + "/wordmark.png") || !emblem(font, out + "/emblem.png")) {
    std::fprintf(stderr, "cannot write the pictures\n");
    return 1;
  }
  return 0;
}
