#pragma once

// The faces and pictures built into the program. The bytes live for the whole
// run; whoever hands them to a library that frees what it is given (the font
// atlas) must say that it does not own them.

#include <cstddef>
#include <span>

namespace tovik_window::assets {

using Bytes = std::span<const unsigned char>;

Bytes noto_serif();            // the body face
Bytes liberation_sans_bold();  // numbers
Bytes quattrocento();          // the display face, titles and labels
Bytes dejavu_sans();           // the wide fallback behind every family
Bytes wordmark();              // PNG, 640 x 135 RGBA
Bytes emblem();                // PNG, 256 x 256 RGBA

}  // namespace tovik_window::assets
