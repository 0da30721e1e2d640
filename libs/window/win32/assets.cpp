#include "window/incbin.hpp"

// A Windows object has no section stack and no hidden symbols: the bytes go
// to the read-only data section and the code section is taken up again
// after them.
#define TOVIK_SEEN(symbol) ""
#define TOVIK_ASSET(name, file) TOVIK_INCBIN(".section .rdata,\"dr\"\n", TOVIK_SEEN, ".text\n", name, file)

TOVIK_ASSETS(TOVIK_ASSET)
