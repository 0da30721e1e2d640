#pragma once

// The layout below a store root, spelled here only. Apart from store.hpp so
// that the launcher folder's names, which the shell compiles in, can share
// the refused list's name without the store's declarations.

#include <string_view>

namespace tovik_update {

inline constexpr std::string_view store_folder = "store";
inline constexpr std::string_view packs_folder = "packs";
inline constexpr std::string_view refused_file = "refused";

}  // namespace tovik_update
