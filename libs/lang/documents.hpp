#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovik_lang {

enum class Area : std::uint8_t { editor = 0, ui = 1, client = 2, launcher = 3 };

// The area of an exact, case-sensitive area name.
std::optional<Area> area_of(std::string_view name);

// The compiled-in document of an area in English (0) or French (1), if the
// program carries one.
std::optional<std::string_view> document(std::uint8_t language, Area area);

}  // namespace tovik_lang
