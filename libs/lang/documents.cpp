/*
 * Gives access to the language documents compiled into the program. area_of turns a name into an
 * Area, and document maps a language number and an Area to the embedded bytes. The views returned
 * point straight at those static arrays, so they stay valid for the whole run and are not copied.
 */
#include "lang/documents.hpp"

#include <cstddef>

namespace tovik_lang {
namespace embedded {
// Defined by the sources generated from texts/*.json.
extern const unsigned char editor_en[], editor_fr[], ui_en[], ui_fr[], client_en[], launcher_en[];
// The arrays are declared without a bound, so sizeof cannot give their length and it has to come
// from these constants.
extern const std::size_t editor_en_size, editor_fr_size, ui_en_size, ui_fr_size, client_en_size,
    launcher_en_size;
}  // namespace embedded

namespace {
std::string_view bytes(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}
}  // namespace

std::optional<Area> area_of(std::string_view name) {
  if (name == "editor") return Area::editor;
  if (name == "ui") return Area::ui;
  if (name == "client") return Area::client;
  if (name == "launcher") return Area::launcher;
  return std::nullopt;
}

std::optional<std::string_view> document(std::uint8_t language, Area area) {
  using namespace embedded;
  if (language == 0) {
    switch (area) {
      case Area::editor:
        return bytes(editor_en, editor_en_size);
      case Area::ui:
        return bytes(ui_en, ui_en_size);
      case Area::client:
        return bytes(client_en, client_en_size);
      case Area::launcher:
        return bytes(launcher_en, launcher_en_size);
    }
  }
  if (language == 1) {
    switch (area) {
      case Area::editor:
        return bytes(editor_fr, editor_fr_size);
      case Area::ui:
        return bytes(ui_fr, ui_fr_size);
      // The game client's and the launcher's words have no French yet.
      case Area::client:
      case Area::launcher:
        return std::nullopt;
    }
  }
  // Language numbers other than 0 and 1 end here.
  return std::nullopt;
}

}  // namespace tovik_lang
