// tovik-demo: a player's whole road on this machine, from an empty launcher
// folder to a started stand-in game, through the real shell and window and
// the testbed peers. See testbed/demo/road.hpp.

#include <signal.h>

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <filesystem>

#include "testbed/demo/road.hpp"

namespace {

void on_signal(int) { tovik::testbed::demo::interrupt(); }

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  CLI::App app(
      "A player's whole road: update, install, restart, browser sign-in, remembered sign-in, game start",
      "tovik-demo");
  std::string work = (fs::current_path() / "road").string();
  std::string pictures;
  std::string shell = TOVIK_DEMO_SHELL;
  std::string window = TOVIK_DEMO_WINDOW;
  std::string game = TOVIK_DEMO_GAME;
  std::string wine_prefix;
  tovik::testbed::demo::Options options;
  bool headless = false;
  bool windows = false;
  int stage_seconds = static_cast<int>(options.stage_limit.count());
  app.add_option("--work", work, "The road's folder, emptied first")->type_name("DIR");
  app.add_option("--pictures", pictures, "Where the pictures of the window go (default: WORK/pictures)")
      ->type_name("DIR");
  app.add_flag("--headless", headless,
               "Run on a virtual display of its own (Xvfb); the default without DISPLAY");
  app.add_option("--stage-seconds", stage_seconds, "How long one stage may take")->check(CLI::Range(1, 600));
  app.add_option("--shell", shell, "The shell program (default: this build's)")->type_name("PROGRAM");
  app.add_option("--window", window, "The window program (default: this build's)")->type_name("PROGRAM");
  app.add_option("--game", game, "The stand-in game (default: this build's)")->type_name("PROGRAM");
  auto* on_windows = app.add_flag(
      "--windows", windows, "The programs are Windows programs: run them under Wine, serve Windows packs");
  app.add_option("--wine-prefix", wine_prefix, "The Wine prefix of the Windows programs, made when missing")
      ->type_name("DIR")
      ->needs(on_windows);
  on_windows->needs(app.get_option("--wine-prefix"));
  CLI11_PARSE(app, argc, argv);

  const char* display = std::getenv("DISPLAY");
  options.headless = headless || display == nullptr || *display == '\0';
  options.work = fs::absolute(work);
  options.pictures = pictures.empty() ? options.work / "pictures" : fs::absolute(pictures);
  options.stage_limit = std::chrono::seconds(stage_seconds);
  options.shell = shell;
  options.window = window;
  options.game = game;
  if (windows) options.wine_prefix = fs::absolute(wine_prefix);

  // The road ends everything it started before it returns, also when asked
  // to stop.
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  return tovik::testbed::demo::run_road(options);
}
