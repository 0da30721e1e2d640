#include "window/incbin.hpp"

// The bytes go to the read-only data section, their symbols hidden from
// other programs.
#define TOVIK_HIDDEN(symbol) ".hidden " symbol "\n"
#define TOVIK_ASSET(name, file) \
  TOVIK_INCBIN(".pushsection .rodata\n", TOVIK_HIDDEN, ".popsection\n", name, file)

TOVIK_ASSETS(TOVIK_ASSET)
