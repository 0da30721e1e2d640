#pragma once

// The whole road of a player on one machine, driven from outside the window:
// a fresh launcher folder served by the testbed peers (portal with a signed
// newer build, QUIC realm server, website), the real shell and window started
// on it, and every stage watched through the window's test hooks. The window
// updates, installs, restarts into the new build, signs in through the
// website (the driver plays the browser), starts the stand-in game, and on a
// second start signs in with what it remembered and starts the game again.
//
//   const int status = tovik::testbed::demo::run_road({.work = dir, .pictures = dir / "pictures", ...});
//
// Every process the road starts, including those its children leave behind
// (the window outlives the shell, the game outlives the window), is ended by
// its id before run_road returns.
//
// The same road runs the Windows programs under Wine (`wine_prefix` set):
// the peers and the driver stay Linux programs, the packs the portal serves
// are Windows packs, and the paths handed to the programs are the ones Wine
// shows them (Z:\...).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::testbed::demo {

struct Options {
  // Everything the road writes goes below this folder, which is emptied
  // first; it must be empty, missing, or a folder an earlier road made.
  std::filesystem::path work;
  // A picture of the window at each stage is kept here.
  std::filesystem::path pictures;
  std::filesystem::path shell;   // tovik-launcher.exe
  std::filesystem::path window;  // tovik-launcher-window.exe
  std::filesystem::path game;    // the stand-in game client
  // A display of the road's own (Xvfb) instead of the one in DISPLAY.
  bool headless = false;
  // Set for Windows programs: the Wine prefix they run in, made when it is
  // missing (kept between roads: making one takes half a minute), and whose
  // Wine server is ended with the road.
  std::optional<std::filesystem::path> wine_prefix;
  // How long one stage may take before the road counts as stopped.
  std::chrono::seconds stage_limit{40};
  // Where the stages are told.
  std::FILE* out = stdout;
};

// The account the website knows, for the player's browser.
inline constexpr std::string_view account_name = "player";
inline constexpr std::string_view account_password = "corravel";

// A file of the road's own in its work folder, so that a later road empties
// only a folder it made.
inline constexpr std::string_view work_marker_file = ".tovik-road";

// A window program bigger than this is not shipped inside the new build
// (hashing and packing a sanitizer build takes longer than the road may):
// the build carries a small program that starts the real one instead.
inline constexpr std::uintmax_t max_shipped_window_bytes = 64u << 20;

// 0 when the stand-in game was started twice (browser sign-in, then the
// remembered one); 1 when a stage failed, with the stage, the reason and the
// launcher's last state dump written to `out`; 130 when interrupted.
int run_road(const Options& options);

// Asks run_road to stop at its next look (from a signal handler).
void interrupt();

}  // namespace tovik::testbed::demo
