#pragma once

// The files built into the program. g++ 12 has no #embed; the assembler's
// .incbin takes the files as they are, with no generated source of a few
// megabytes to compile. Only where the bytes go and who sees their symbols
// differ by system: each system's assets.cpp says that and builds every
// asset with TOVIK_ASSETS.

#include "window/assets.hpp"

// One asset: `begin` opens a read-only data section, `local(symbol)` is
// the directive that keeps `symbol` inside the program (or ""), `end` takes
// up the section that was open before, where the accessor that follows is.
// clang-format off
#define TOVIK_INCBIN(begin, local, end, name, file)                                                       \
  asm(begin                                                                                               \
      ".balign 16\n"                                                                                      \
      ".global tovik_asset_" #name "\n"                                                                   \
      local("tovik_asset_" #name)                                                                         \
      "tovik_asset_" #name ":\n"                                                                          \
      ".incbin \"" TOVIK_ASSET_DIR "/" file "\"\n"                                                        \
      ".global tovik_asset_" #name "_end\n"                                                               \
      local("tovik_asset_" #name "_end")                                                                  \
      "tovik_asset_" #name "_end:\n"                                                                      \
      end);                                                                                               \
  extern "C" const unsigned char tovik_asset_##name[];                                                    \
  extern "C" const unsigned char tovik_asset_##name##_end[];                                              \
  tovik_window::assets::Bytes tovik_window::assets::name() {                                              \
    return {tovik_asset_##name, static_cast<std::size_t>(tovik_asset_##name##_end - tovik_asset_##name)}; \
  }

// Every asset, as `asset(accessor, file below the assets folder)`.
#define TOVIK_ASSETS(asset)                                    \
  asset(noto_serif, "fonts/NotoSerif-Regular.ttf")             \
  asset(liberation_sans_bold, "fonts/LiberationSans-Bold.ttf") \
  asset(quattrocento, "fonts/Quattrocento-Regular.otf")        \
  asset(dejavu_sans, "fonts/DejaVuSans.ttf")                   \
  asset(wordmark, "artwork/wordmark.png")                      \
  asset(emblem, "artwork/emblem.png")
// clang-format on
