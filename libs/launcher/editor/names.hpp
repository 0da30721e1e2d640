#pragma once

// What the launcher and the world editor agree on: the files the editor
// writes and the variables it is started with. Constants only, so that the
// testbed's stand-in editor can share them without linking the launcher.

#include <string_view>

namespace tovik_launcher::editor {

// Written by the editor: the path of the world it opened.
inline constexpr std::string_view opened_file = "editor-opened.txt";
// The editor's standard error.
inline constexpr std::string_view errors_file = "editor-errors.log";
// Tell the editor it runs for the launcher and where its marker goes.
inline constexpr std::string_view hold_variable = "TOVIK_EDITOR_HOLD";
inline constexpr std::string_view opened_variable = "TOVIK_EDITOR_OPENED";

}  // namespace tovik_launcher::editor
