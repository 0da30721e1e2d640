/*
 * Turns the shell's variables and the command line into a running launcher window and an exit
 * status. The arguments are parsed into options or an early ending, the options are merged with
 * the shell's values into a launcher, and that launcher is moved into the window that runs it.
 * Failures travel back as values and are printed as one chain on standard error. Status 0 means
 * help or a window that ended normally, 1 a failed start or window, 2 a bad command line.
 */
#include "entry.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <sstream>

#include "base/utf8.hpp"
#include "launcher-choice/folder.hpp"
#include "platform/arguments.hpp"
#include "platform/files.hpp"
#include "platform/narrow_path.hpp"
#include "platform/process.hpp"
#include "platform/signals.hpp"
#include "window/window.hpp"

namespace tovik_launcher_window {
namespace {

namespace fs = std::filesystem;
namespace names = tovik_launcher_choice::folder;

constexpr std::string_view window_title = "Corravel launcher";
constexpr int inner_width = 960;
constexpr int inner_height = 640;
constexpr int smallest_width = 880;
constexpr int smallest_height = 600;

// Gives the name used in the usage text: `/some/where/tovik-launcher-window.exe` becomes
// `tovik-launcher-window.exe`. An argv0 that is empty or ends in a separator has no filename, and
// the shell's name stands in.
std::string program_name(const std::string& argv0) {
  const std::string name = tovik::platform::narrow_path(tovik::platform::path_from_text(argv0).filename());
  return name.empty() ? std::string(names::shell_name) : name;
}

// Trailing carriage returns and line feeds only: a password may begin or end
// with spaces.
std::string without_line_ends(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

}  // namespace

Shell read_shell() {
  return Shell{.launcher = tovik::platform::variable(names::root_variable),
               .pack = tovik::platform::variable(names::pack_variable)};
}

// Paths and the account are parsed into plain strings and copied into Args afterwards; the lists
// and the flag are written to Args directly. Printing and exiting are left to the caller.
std::variant<Args, Ended> parse_args(const std::vector<std::string>& argv) {
  const std::string name = program_name(argv.empty() ? std::string() : argv.front());
  CLI::App app("The window's command line (`tovik-launcher-window`, ADR 0128)", name);
  const auto formatter = std::make_shared<CLI::Formatter>();
  app.formatter(formatter);
  Args args;
  // CLI11 keeps references to these strings and fills them during the parse, so they must outlive
  // `app.parse`.
  std::string root, pack, account, password_file, qa_directory;
  auto* root_option =
      app.add_option("--root", root,
                     "The launcher folder. The shell names it in `TOVIK_LAUNCHER`; this is for "
                     "starting the window by hand")
          ->type_name("ROOT");
  auto* pack_option =
      app.add_option("--pack", pack,
                     "The manifest of the downloaded build this window belongs to; the shell sets "
                     "it, absent for the folder's own window")
          ->type_name("PACK");
  // The validator accepts a value by returning an empty string. Other text becomes a parse error,
  // so an account that isn't valid UTF-8 ends the program with status 2.
  auto* account_option =
      app.add_option(
             "--account", account,
             "QA: sign in with this account, its password read from `--password-file`, and press Play once "
             "it can be pressed")
          ->type_name("ACCOUNT")
          ->check(CLI::Validator(
              [](std::string& value) { return tovik::utf8::valid(value) ? std::string() : "invalid UTF-8"; },
              "", "UTF-8"));
  auto* password_option =
      app.add_option("--password-file", password_file, "QA: the file holding `--account`'s password")
          ->type_name("PASSWORD_FILE");
  // The two options need each other, so one alone is a parse error and the returned Args hold both
  // or neither.
  account_option->needs(password_option);
  password_option->needs(account_option);
  // Takes one value each time the option is written and keeps them in order: `--game-arg -bridge
  // --game-arg dir` gives `-bridge`, then `dir`. If extra arguments were allowed, a vector option
  // could go on to take the words after its value.
  app.add_option("--game-arg", args.game_arguments,
                 "QA: an argument appended to the game's command line, such as the test bridge's directory")
      ->type_name("GAME_ARGUMENTS")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_flag(
         "--open-editor", args.open_editor,
         "QA: press World editor once it can be pressed (editor batch 9; the folder must hold the editor "
         "channel)")
      ->disable_flag_override();
  app.add_option("--editor-arg", args.editor_arguments,
                 "QA: an argument appended to the world editor's command line")
      ->type_name("EDITOR_ARGUMENTS")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  auto* qa_option = app.add_option("--qa-directory", qa_directory,
                                   "QA: write the launcher's state into this directory, and pictures of its "
                                   "window when asked (see `ui::Window`)")
                        ->type_name("QA_DIRECTORY");

  // CLI11's vector overload of `parse` takes arguments from the back, hence the reversed copy. The
  // program's name ends up last, where one pop removes it.
  std::vector<std::string> rest(argv.rbegin(), argv.rend());
  if (!rest.empty()) rest.pop_back();  // the program's name
  try {
    // CallForHelp derives from ParseError, so its handler has to come first; otherwise `--help`
    // would end as an error with status 2.
    app.parse(rest);
  } catch (const CLI::CallForHelp&) {
    return Ended{.status = 0, .out = app.help(), .err = {}};
  } catch (const CLI::ParseError& e) {
    std::string err = "error: " + std::string(e.what()) + "\n\n" + formatter->make_usage(&app, name) +
                      "\nFor more information, try '--help'.\n";
    return Ended{.status = 2, .out = {}, .err = std::move(err)};
  }
  using tovik::platform::path_from_text;
  // The count, not the text, tells whether an option was given. One left out stays nullopt, which
  // is what lets from_args fall back to the shell's value.
  if (root_option->count() > 0) args.root = path_from_text(root);
  if (pack_option->count() > 0) args.pack = path_from_text(pack);
  if (account_option->count() > 0) args.account = account;
  if (password_option->count() > 0) args.password_file = path_from_text(password_file);
  if (qa_option->count() > 0) args.qa_directory = path_from_text(qa_directory);
  return args;
}

tovik::Result<Built> from_args(Shell shell, Args args, tovik_launcher::Context context,
                               tovik_launcher::Clock::time_point now) {
  std::optional<fs::path> root = args.root;
  // Only a missing `--root` falls back to the shell. A variable that is set but empty still counts
  // as a folder name and fails in `open`, not with the message below.
  if (!root && shell.launcher) root = tovik::platform::path_from_text(*shell.launcher);
  if (!root) return tovik::fail("start the launcher with tovik-launcher, or name its folder with --root");
  std::optional<fs::path> pack = args.pack;
  if (!pack && shell.pack) pack = tovik::platform::path_from_text(*shell.pack);

  auto folder = tovik_launcher::folder::Folder::open(*root);
  if (!folder)
    return tovik::fail(folder.error().context(
        fmt::format("{} is not a launcher folder", tovik::platform::shown_path(*root))));
  auto running = tovik_launcher::folder::Running::find(*folder, pack);
  if (!running) return tovik::fail(std::move(running).error());

  // The password file is read before anything starts up, so that a bad one
  // leaves no worker behind.
  std::optional<std::string> password;
  if (args.account && args.password_file) {
    // A file over the cap is an error, never a shortened password: 65537 bytes are refused.
    auto text = tovik::platform::read_capped(*args.password_file, max_password_file_bytes,
                                             tovik::platform::Longer::fail, {.cannot_read = ""});
    if (!text) return tovik::fail(std::move(text).error());
    password = without_line_ends(std::move(*text));
  }

  tovik_launcher::Launcher launcher =
      tovik_launcher::Launcher::start_up(std::move(*folder), std::move(*running), std::move(context), now);
  launcher.game_arguments = std::move(args.game_arguments);
  launcher.editor_arguments = std::move(args.editor_arguments);
  launcher.qa_open_editor = args.open_editor;
  // Asks whether a password was read, not whether it has any text: a file holding just a line end
  // still signs in, with an empty password. It also implies that `args.account` is set, so
  // dereferencing it is valid.
  if (password) {
    launcher.sign_in.username = std::move(*args.account);
    launcher.sign_in.password = std::move(*password);
    launcher.qa_play = true;
  }
  return Built{.launcher = std::move(launcher), .qa_directory = std::move(args.qa_directory)};
}

// A single cause is printed without a number; two or more are numbered from 0, outermost first.
// With a caused by b caused by c, the output is `Error: a`, then `0: b` and `1: c`.
std::string report(const tovik::Error& error) {
  std::string out = "Error: " + error.message() + "\n";
  std::vector<const tovik::Error*> causes;
  for (const tovik::Error* cause = error.cause(); cause != nullptr; cause = cause->cause())
    causes.push_back(cause);
  if (causes.size() == 1) {
    out += "\nCaused by:\n    " + causes.front()->message() + "\n";
  } else if (!causes.empty()) {
    out += "\nCaused by:\n";
    for (std::size_t i = 0; i < causes.size(); ++i)
      out += fmt::format("    {}: {}\n", i, causes[i]->message());
  }
  return out;
}

int main(int argc, char** argv) {
  tovik::platform::ignore_broken_pipe();
  Shell shell = read_shell();
  const std::vector<std::string> argv_list = tovik::platform::program_arguments(argc, argv);
  auto parsed = parse_args(argv_list);
  if (auto* ended = std::get_if<Ended>(&parsed)) {
    std::fputs(ended->out.c_str(), stdout);
    std::fputs(ended->err.c_str(), stderr);
    return ended->status;
  }
  namespace ui = tovik_window::ui;
  // Before the launcher starts its workers: see start_window_system.
  ui::start_window_system();
  auto built = from_args(std::move(shell), std::get<Args>(std::move(parsed)), tovik_launcher::Context{},
                         tovik_launcher::Clock::now());
  if (!built) {
    std::fputs(report(built.error()).c_str(), stderr);
    return 1;
  }
  const ui::WindowDescription description = ui::with_icon({.title = std::string(window_title),
                                                           .width = inner_width,
                                                           .height = inner_height,
                                                           .min_width = smallest_width,
                                                           .min_height = smallest_height,
                                                           .icon = {}});
  // Drops the program's name. An empty list has no name to skip, and `begin() + 1` would step past
  // its end.
  std::vector<std::string> arguments(argv_list.begin() + (argv_list.empty() ? 0 : 1), argv_list.end());
  const tovik::Status status =
      ui::run(description,
              ui::creator(std::move(built->launcher), std::move(built->qa_directory), std::move(arguments)));
  if (!status) {
    std::fputs(report(status.error()).c_str(), stderr);
    return 1;
  }
  return 0;
}

}  // namespace tovik_launcher_window
