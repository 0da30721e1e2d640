#pragma once

// The build notes: the left column of the page, with a "What's new" heading
// and the build line, then what is new and the known issues of the latest
// release in a scroll area. Drawn afresh every frame from the Launcher's
// latest.json document; nothing is kept but the scroll position.
//
//   ImGui::BeginChild("notes area", size);   // the page's notes region
//   ui::notes(launcher);
//   ImGui::EndChild();

#include <cstddef>
#include <string>

#include "json/value.hpp"
#include "launcher/launcher.hpp"

namespace tovik_window::ui {

// The notes texts are cut to this many characters (Unicode scalar values)
// before they are split into lines, which bounds the work of every frame.
inline constexpr std::size_t max_note_characters = 1500;

// "Build {build} of {day}" (or "Build {build}" without a day), upper-cased;
// the day is `built_at` up to its first capital T. Members that are missing
// or not texts count as empty.
std::string build_line(const tovik_json::Value& latest);

// Fills the current region with the notes column.
void notes(const tovik_launcher::Launcher& launcher);

}  // namespace tovik_window::ui
