#pragma once

// The window's test hooks: the state snapshot, pictures on request, and the
// files they use. Window::qa_step drives them once a frame; the pieces here
// hold the file handling so that tests can reach them without a window.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/launcher.hpp"
#include "window/image.hpp"

namespace tovik_window::ui {

inline constexpr std::chrono::milliseconds dump_interval{200};
inline constexpr std::string_view state_file = "launcher-state.json";
inline constexpr std::string_view capture_file = "capture.json";
inline constexpr std::string_view default_picture_name = "capture";
// Only this much of capture.json is read; a longer file is parsed as cut
// there, which fails and gives the default name.
inline constexpr std::size_t max_capture_request_bytes = 65536;

// The picture name that capture.json's bytes ask for: its member "name" when
// it is a plain file name, else default_picture_name. The name never leads
// out of the QA folder.
std::string picture_name(std::string_view bytes);

// Reads and deletes <qa>/capture.json; the name it asks for, or nothing when
// there is no such file or it is not a plain file (a folder, a pipe or a link
// is left alone: reading one could block the frame or reach elsewhere).
std::optional<std::string> take_capture_request(const std::filesystem::path& qa_directory);

// Writes <qa>/launcher-state.json, bytes that are not UTF-8 replaced by
// U+FFFD; a failure is ignored.
void write_state(const std::filesystem::path& qa_directory, const tovik_launcher::Launcher& launcher);

// Writes <qa>/<name>.png when the pixels fill the image; false when they do
// not or the file cannot be written.
bool save_picture(const std::filesystem::path& qa_directory, std::string_view name, const Image& image);

}  // namespace tovik_window::ui
