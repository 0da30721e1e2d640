#pragma once

// A stand-in for the game client, for tests and the demo. It is started in
// place of tovik-viewer.exe and writes what it was given to record_file in
// its working folder (atomically, once its standard input has ended):
// arguments, working folder, environment, the bytes of its standard input
// and what it was handed when it started (platform::inherited_handles: its
// descriptors on Linux, its inherited handles on Windows; {0, 1, 2} for a
// start that leaks nothing). On Windows it is a console program, built as
// tovik-viewer.exe.
//
// Its behaviour comes from arguments the launcher passes on unchanged (the
// window's --game-arg values):
//   --stand-in-draw         write the current time to <--crashes>/drawing,
//                           as the game does once it draws
//   --stand-in-exit=N       end with exit code N (else 0)
//   --stand-in-stay-ms=N    stay up N ms after recording before ending
//
// Started as the world editor (its first argument is --editor) it reads no
// standard input, writes the world it was given (the second argument) to
// the file that the launcher's tovik_launcher::editor::opened_variable
// names, and also takes:
//   --stand-in-flood=N      write numbered lines to standard error, N bytes
//                           or a little more
//   --stand-in-hold=PATH    after the marker, stay up until PATH exists
//   --stand-in-say=TEXT     then write TEXT and a line feed to standard error
//                           (repeatable, in order)
//   --stand-in-crash        then end by SIGABRT instead of exiting
//   --stand-in-no-marker    write no marker
//
//   const Record seen = read_record(dir / record_file).value();
//   EXPECT_EQ(seen.input, "{\"token\":...}\n");

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tovik::testbed::game {

inline constexpr std::string_view record_file = "stand-in-record.json";
// The game's marker in its crash folder, the time it first drew.
inline constexpr std::string_view drawing_file = "drawing";
inline constexpr std::string_view draw_option = "--stand-in-draw";
inline constexpr std::string_view exit_option = "--stand-in-exit=";
inline constexpr std::string_view stay_option = "--stand-in-stay-ms=";
inline constexpr std::string_view editor_option = "--editor";
inline constexpr std::string_view flood_option = "--stand-in-flood=";
inline constexpr std::string_view hold_option = "--stand-in-hold=";
inline constexpr std::string_view say_option = "--stand-in-say=";
inline constexpr std::string_view crash_option = "--stand-in-crash";
inline constexpr std::string_view no_marker_option = "--stand-in-no-marker";
// A hold ends by itself after this long, so a test that fails before
// releasing it leaves no program behind for long.
inline constexpr unsigned max_hold_ms = 60'000;
// The stand-in reads no more of its standard input than this.
inline constexpr std::size_t max_input_bytes = 65536;

struct Record {
  std::vector<std::string> arguments;  // without the program's own name
  std::filesystem::path working_folder;
  std::vector<std::string> environment;  // "NAME=value"
  std::string input;                     // standard input, byte for byte
  std::vector<int> descriptors;          // handed over at start, ascending
  bool console_window = false;           // a console window showed for it

  // The value of an environment variable, or nothing.
  std::optional<std::string> variable(std::string_view name) const;
};

// The record as the stand-in writes it.
std::string serialize_record(const Record& record);
Result<Record> read_record(const std::filesystem::path& path);

// The path that the UTF-8 text (as the record and the command line carry
// paths) names.
std::filesystem::path path_of(std::string_view utf8);

// Ends a started stand-in at once, as a player killing it would, for a test
// that is done with one told to stay up.
Status kill(std::int64_t process_id);

}  // namespace tovik::testbed::game
