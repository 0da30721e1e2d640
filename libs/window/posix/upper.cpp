#include "window/upper.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tovik_window::ui {

std::string upper(std::string_view text) {
  // The root locale: casing must not change with the player's system
  // language (a Turkish locale would turn "i" into a dotted capital).
  icu::UnicodeString wide =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  wide.toUpper(icu::Locale::getRoot());
  std::string out;
  wide.toUTF8String(out);
  return out;
}

}  // namespace tovik_window::ui
