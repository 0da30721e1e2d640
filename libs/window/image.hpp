#pragma once

// Pictures in and out of the window: the embedded PNGs decoded to 8-bit RGBA
// for the icon and the wordmark texture, and the frames the test hook saves.

#include <imgui.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovik_window::ui {

// 8-bit RGBA, rows top to bottom, straight alpha.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
};

// Decodes PNG bytes; nothing when they are not a picture.
std::optional<Image> decode_png(std::span<const unsigned char> bytes);

// The image as PNG bytes; nothing when the pixels do not fill width x height.
std::optional<std::string> encode_png(const Image& image);

// Loads the image into the current OpenGL context with linear filtering,
// edges clamped and no mipmaps; an empty image gives an empty texture.
ImTextureID upload_texture(const Image& image);
void release_texture(ImTextureID texture);

// The back buffer of the current context, width x height pixels, rows top to
// bottom. Call after rendering and before swapping.
Image read_back_buffer(int width, int height);

}  // namespace tovik_window::ui
