#pragma once

// The window program's entry: what the shell passed in the environment, the
// command line, and the Launcher built from both, before any window opens.
//
//   Shell shell = read_shell();
//   auto parsed = parse_args(argv);            // Args, or the program ends now
//   auto built = from_args(std::move(shell), std::get<Args>(std::move(parsed)), Context{}, Clock::now());

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "launcher/launcher.hpp"

namespace tovik_launcher_window {

// What the shell passed: set but empty is present and empty.
struct Shell {
  std::optional<std::string> launcher = std::nullopt;
  std::optional<std::string> pack = std::nullopt;
};
Shell read_shell();

struct Args {
  std::optional<std::filesystem::path> root = std::nullopt;
  std::optional<std::filesystem::path> pack = std::nullopt;
  std::optional<std::string> account = std::nullopt;
  std::optional<std::filesystem::path> password_file = std::nullopt;
  std::vector<std::string> game_arguments = {};
  bool open_editor = false;
  std::vector<std::string> editor_arguments = {};
  std::optional<std::filesystem::path> qa_directory = std::nullopt;
};

// How the program ends without a window: help (status 0, on standard
// output) or a bad command line (status 2, on standard error).
struct Ended {
  int status = 0;
  std::string out;
  std::string err;
};

// `argv` as the program got it, its name first.
std::variant<Args, Ended> parse_args(const std::vector<std::string>& argv);

// A password file longer than this is refused: a password is a line.
inline constexpr std::size_t max_password_file_bytes = 65536;

struct Built {
  tovik_launcher::Launcher launcher;
  std::optional<std::filesystem::path> qa_directory = std::nullopt;
};

// Opens the folder, finds the running build, starts the Launcher up and
// applies the test options.
tovik::Result<Built> from_args(Shell shell, Args args, tovik_launcher::Context context,
                               tovik_launcher::Clock::time_point now);

// "Error: " and the chain: its message, then its causes under "Caused by:".
std::string report(const tovik::Error& error);

// The whole program; its exit status.
int main(int argc, char** argv);

}  // namespace tovik_launcher_window
