#include "window/assets.hpp"

// g++ 12 has no #embed; the assembler's .incbin takes the files as they are,
// with no generated source of a few megabytes to compile.
#define TOVIK_INCBIN(name, file)                                                                          \
  asm(".pushsection .rodata\n"                                                                            \
      ".balign 16\n"                                                                                      \
      ".global tovik_asset_" #name                                                                        \
      "\n"                                                                                                \
      ".hidden tovik_asset_" #name                                                                        \
      "\n"                                                                                                \
      "tovik_asset_" #name                                                                                \
      ":\n"                                                                                               \
      ".incbin \"" TOVIK_ASSET_DIR "/" file                                                               \
      "\"\n"                                                                                              \
      ".global tovik_asset_" #name                                                                        \
      "_end\n"                                                                                            \
      ".hidden tovik_asset_" #name                                                                        \
      "_end\n"                                                                                            \
      "tovik_asset_" #name                                                                                \
      "_end:\n"                                                                                           \
      ".popsection\n");                                                                                   \
  extern "C" const unsigned char tovik_asset_##name[];                                                    \
  extern "C" const unsigned char tovik_asset_##name##_end[];                                              \
  tovik_window::assets::Bytes tovik_window::assets::name() {                                              \
    return {tovik_asset_##name, static_cast<std::size_t>(tovik_asset_##name##_end - tovik_asset_##name)}; \
  }

TOVIK_INCBIN(noto_serif, "fonts/NotoSerif-Regular.ttf")
TOVIK_INCBIN(liberation_sans_bold, "fonts/LiberationSans-Bold.ttf")
TOVIK_INCBIN(quattrocento, "fonts/Quattrocento-Regular.otf")
TOVIK_INCBIN(dejavu_sans, "fonts/DejaVuSans.ttf")
TOVIK_INCBIN(wordmark, "artwork/wordmark.png")
TOVIK_INCBIN(emblem, "artwork/emblem.png")
