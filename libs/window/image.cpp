/*
 * Moves pictures between PNG bytes, RGBA memory with the top row first, and OpenGL. One way leads
 * from decode_png to upload_texture, the other from read_back_buffer to encode_png. The functions
 * that touch textures or the back buffer need a current OpenGL context. A texture lives until
 * release_texture is called on it.
 */
#include "window/image.hpp"

#include <stb_image.h>
#include <stb_image_write.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
// Windows' gl.h stops at OpenGL 1.1; the constants of later versions are
// here (on Linux gl.h includes it itself).
#include <GL/glext.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace tovik_window::ui {

std::optional<Image> decode_png(std::span<const unsigned char> bytes) {
  // stb_image takes the length as an int, so a larger size would not survive the cast.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return std::nullopt;
  int width = 0, height = 0, channels = 0;
  // The final 4 asks for RGBA whatever the file holds; channels receives the file's own count and
  // is not used.
  unsigned char* pixels =
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4);
  if (pixels == nullptr) return std::nullopt;
  Image image{.width = width, .height = height, .rgba = {}};
  image.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
  stbi_image_free(pixels);
  return image;
}

std::optional<std::string> encode_png(const Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() < static_cast<std::size_t>(image.width) * image.height * 4) {
    return std::nullopt;
  }
  std::string out;
  // Captures nothing, so it converts to the C callback; the string travels as context and grows
  // with each piece.
  const auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
  };
  if (stbi_write_png_to_func(append, &out, image.width, image.height, 4, image.rgba.data(),
                             image.width * 4) == 0) {
    return std::nullopt;
  }
  return out;
}

ImTextureID upload_texture(const Image& image) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  // Only level 0 is uploaded, and the default minifying filter needs mipmaps, without which the
  // texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               image.rgba.empty() ? nullptr : image.rgba.data());
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(name));
}

void release_texture(ImTextureID texture) {
  const auto name = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(texture));
  // Zero stands for no texture and is skipped.
  if (name != 0) glDeleteTextures(1, &name);
}

Image read_back_buffer(int width, int height) {
  Image image{.width = width, .height = height, .rgba = {}};
  if (width <= 0 || height <= 0) return image;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  std::vector<unsigned char> bottom_up(row * height);
  // Call this before the buffers are swapped; afterwards the back buffer's content is undefined.
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  // OpenGL counts rows from the bottom; pictures from the top.
  image.rgba.resize(bottom_up.size());
  // With a height of 3, row 0 is copied from row 2 and row 2 from row 0.
  for (int y = 0; y < height; ++y) {
    std::memcpy(image.rgba.data() + row * y, bottom_up.data() + row * (height - 1 - y), row);
  }
  return image;
}

}  // namespace tovik_window::ui
