// The stand-in game client: see testbed/game/game.hpp.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/decimal.hpp"
#include "launcher/editor/names.hpp"
#include "platform/arguments.hpp"
#include "platform/atomic_file.hpp"
#include "platform/fd.hpp"
#include "platform/inherited.hpp"
#include "platform/process.hpp"
#include "testbed/game/game.hpp"
#include "update/crash/files.hpp"

namespace {

namespace fs = std::filesystem;
namespace game = tovik::testbed::game;

// Collects standard input until it ends or a read fails, and keeps what came before a failure.
// Only the game side calls it, since the editor must not touch an input it may share with a
// terminal.
std::string read_input() {
  std::string input;
  char buffer[4096];
  while (input.size() < game::max_input_bytes) {
    const auto n = tovik::platform::read_some(0, std::as_writable_bytes(std::span(buffer)));
    if (!n || *n == 0) break;
    input.append(buffer, *n);
  }
  return input;
}

// The world editor's side: no input (it is inherited, and may be a
// terminal), the marker, and what the test asked it to say.
int run_editor(const game::Record& record) {
  // The record comes first, so a test finds it on disk while the editor is held and also after it
  // has ended by abort.
  if (!tovik::platform::write_atomic(record.working_folder / game::record_file,
                                     game::serialize_record(record))) {
    std::fputs("stand-in: cannot write its record\n", stderr);
    return 125;
  }
  std::uint64_t flood = 0;
  std::optional<fs::path> hold;
  std::vector<std::string> said;
  bool crash = false;
  bool marker = true;
  unsigned exit_code = 0;
  unsigned stay_ms = 0;
  for (const std::string_view a : record.arguments) {
    if (a.starts_with(game::flood_option)) {
      // Text that is not a number counts as 0, which means no flood.
      flood = tovik::parse_decimal<std::uint64_t>(a.substr(game::flood_option.size())).value_or(0);
    }
    if (a.starts_with(game::hold_option)) hold = game::path_of(a.substr(game::hold_option.size()));
    if (a.starts_with(game::say_option)) said.emplace_back(a.substr(game::say_option.size()));
    if (a == game::crash_option) crash = true;
    if (a == game::no_marker_option) marker = false;
    if (a.starts_with(game::exit_option)) {
      exit_code = tovik::parse_decimal<std::uint8_t>(a.substr(game::exit_option.size())).value_or(0);
    }
    if (a.starts_with(game::stay_option)) {
      stay_ms = tovik::parse_decimal<unsigned>(a.substr(game::stay_option.size())).value_or(0);
    }
  }
  // Whole lines are written until the count reaches the size asked for. The first line has 73
  // bytes, so a flood of 100 takes two lines and gives 146. A failed write ends the flood early
  // and the marker still follows.
  for (std::uint64_t line = 0, written = 0; written < flood; ++line) {
    const std::string text = "flood line " + std::to_string(line) + std::string(60, '.') + "\n";
    if (!tovik::platform::write_all(2, text)) break;
    written += text.size();
  }
  // Without the variable, or without a second argument to name the world, no marker is written and
  // the run goes on.
  const std::optional<std::string> opened = record.variable(tovik_launcher::editor::opened_variable);
  if (marker && opened && record.arguments.size() > 1) {
    (void)tovik::platform::write_atomic(game::path_of(*opened), record.arguments[1]);
  }
  // Looks for the file every 10 ms, at most 6000 times. An error from the check counts as not
  // there yet, and without a hold the loop does not run at all.
  for (unsigned waited = 0; hold && waited < game::max_hold_ms; waited += 10) {
    std::error_code ignored;
    if (fs::exists(*hold, ignored)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(stay_ms));
  // These lines follow the hold and the stay, so a test that releases the hold decides when they
  // may appear.
  for (const std::string& line : said) (void)tovik::platform::write_all(2, line + "\n");
  // Ending by signal leaves an exit code given alongside unused.
  if (crash) std::abort();
  return static_cast<int>(exit_code);
}

}  // namespace

int main(int argc, char** argv) {
  game::Record record;
  // Taken before anything else, since a descriptor opened by this program itself would otherwise
  // be listed as handed over.
  record.descriptors = tovik::platform::inherited_handles();
  record.console_window = tovik::platform::console_window_shown();
  record.arguments = tovik::platform::program_arguments(argc, argv);
  // The first entry is the program's own name, which the record leaves out. The check is needed
  // because erasing from an empty vector is undefined.
  if (!record.arguments.empty()) record.arguments.erase(record.arguments.begin());
  record.environment = tovik::platform::current_environment();
  std::error_code ignored;
  record.working_folder = fs::current_path(ignored);

  bool draw = false;
  unsigned exit_code = 0;
  unsigned stay_ms = 0;
  std::optional<fs::path> crashes;
  // Goes by index because --crashes has its value in the following argument, while the other
  // options carry theirs after the equals sign. A repeated option takes the last value.
  for (std::size_t i = 0; i < record.arguments.size(); ++i) {
    const std::string_view a = record.arguments[i];
    if (a == game::draw_option) draw = true;
    if (a.starts_with(game::exit_option))
      exit_code = tovik::parse_decimal<std::uint8_t>(a.substr(game::exit_option.size())).value_or(0);
    if (a.starts_with(game::stay_option))
      stay_ms = tovik::parse_decimal<unsigned>(a.substr(game::stay_option.size())).value_or(0);
    if (a == "--crashes" && i + 1 < record.arguments.size()) crashes = game::path_of(record.arguments[i + 1]);
  }

  // Decided before standard input is touched. The editor reads its options from the record again,
  // so what the loop above found is not used there.
  const bool editor = !record.arguments.empty() && record.arguments[0] == game::editor_option;
  if (editor) return run_editor(record);
  record.input = read_input();
  // Drawn before the record is written, so a test that sees the record can already look for the
  // marker. Failing to write it is reported but does not end the run.
  if (draw && crashes) {
    fs::create_directories(*crashes, ignored);
    if (!tovik::platform::write_atomic(*crashes / game::drawing_file,
                                       std::to_string(tovik_update::crash::now_ms()))) {
      std::fputs("stand-in: cannot write the drawing marker\n", stderr);
    }
  }
  // Reached only after read_input returns, so a launcher that keeps the pipe open and sends little
  // holds the record back.
  if (!tovik::platform::write_atomic(record.working_folder / game::record_file,
                                     game::serialize_record(record))) {
    std::fputs("stand-in: cannot write its record\n", stderr);
    return 125;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(stay_ms));
  return static_cast<int>(exit_code);
}
