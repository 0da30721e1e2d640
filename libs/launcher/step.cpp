/*
 * Advances the launcher by one frame of its window. Launcher::step polls the background jobs and
 * the child processes without waiting for them and writes what it finds into the update, account
 * and editor states. A job lives in an optional member that is reset when the job ends, so a
 * filled member means work in progress. Results lead on to further work: a browser grant calls
 * play, and a realm sign-in that succeeds starts the game, which watch_game then follows over
 * later frames. The returned Step tells the window whether to go on, restart or close.
 */
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "lang/format.hpp"
#include "lang/table.hpp"
#include "launcher-choice/folder.hpp"
#include "launcher/account/sign_in.hpp"
#include "launcher/editor/install.hpp"
#include "launcher/editor/start.hpp"
#include "launcher/editor/watch.hpp"
#include "launcher/game/game.hpp"
#include "launcher/install/install.hpp"
#include "launcher/launcher.hpp"
#include "launcher/words.hpp"
#include "update/crash/files.hpp"
#include "update/crash/reports.hpp"
#include "update/crash/session_markers.hpp"

namespace tovik_launcher {
namespace {

// The shell counts a start as failed until the window clears its attempts;
// a window that has run this long has started well.
constexpr std::chrono::seconds settle_delay{3};
// A game that has neither drawn nor quit by then is taken to be up, so the
// window does not stay open forever beside a game that never draws.
constexpr std::chrono::seconds game_up_delay{60};
// An editor still running this long after its start is taken to be open,
// whether or not it has written its marker yet.
constexpr std::chrono::seconds editor_open_delay{5};

}  // namespace

// step calls this on every frame once the delay is over; the flag lets only the first call through
// to install::settled.
void Launcher::settle() {
  if (settled) return;
  settled = true;
  install::settled(folder);
}

// The two times have different uses: now measures the delays since a start, while wall becomes
// milliseconds since the epoch, to tell this game's crash files from older ones.
Launcher::Step Launcher::step(Clock::time_point now, std::chrono::system_clock::time_point wall) {
  if (now - started >= settle_delay) settle();

  // An Empty receive matches neither branch, so the check stays in place and is polled again on
  // the next frame.
  if (checking) {
    auto got = checking->try_receive();
    if (auto* latest = std::get_if<0>(&got)) {
      // The answer is moved out and the check dropped first, so consider already sees a launcher
      // with no check running.
      std::optional<tovik_json::Value> answer = std::move(*latest);
      checking.reset();
      consider(std::move(answer));
    } else if (std::holds_alternative<tovik::Gone>(got)) {
      // A sender that went away without answering counts as no document at all, the same as an
      // answer that holds nothing.
      checking.reset();
      consider(std::nullopt);
    }
  }

  // Returns before the other polls, so once a build is installed this frame starts neither a game
  // nor an editor.
  if (drain_download()) return restart;
  drain_repair();
  take_browser_result();
  take_sign_in_result(now, wall);
  if (watch_game(now)) return game_up;
  watch_editor_download();
  watch_editor_process(now);

  // The test presses wait for an idle account and editor, so a failure is
  // not pressed again every frame.
  if (qa_play && std::holds_alternative<account_state::Idle>(account) && can_play()) play();
  if (qa_open_editor && std::holds_alternative<editor_state::Idle>(editor) && can_open_editor())
    open_editor();
  return carry_on;
}

// True when a build was installed: the window restarts at once.
bool Launcher::drain_download() {
  // Takes every waiting event in one frame, so the bar shows the newest count instead of falling
  // one event behind per frame. The loop is left when the queue is empty or the job has ended.
  while (downloading) {
    auto got = downloading->try_receive();
    if (std::holds_alternative<tovik::Empty>(got)) return false;
    // The sender vanished without a closing event. Without this branch the update would stay at
    // its last count forever.
    if (std::holds_alternative<tovik::Gone>(got)) {
      downloading.reset();
      update = update::Failed{text("launcher.launcher.the_update_stopped")};
      return false;
    }
    install::Event& event = std::get<install::Event>(got);
    if (const auto* progress = std::get_if<install::Progress>(&event)) {
      // A late count from a download the player has since moved away from
      // (Check again) must not bring the bar back.
      if (auto* downloading_state = std::get_if<update::Downloading>(&update)) {
        // Only the counts are overwritten, because the state also holds the build's name, which a
        // progress event does not bring.
        downloading_state->done = progress->done;
        downloading_state->total = progress->total;
      } else if (std::holds_alternative<update::Repairing>(update)) {
        // Moves a repair from its checking phase to its fetching phase: after Checked 3 of 10 the
        // state has checking true, and the next Progress replaces it with checking false and its
        // own counts.
        update = update::Repairing{.checking = false, .done = progress->done, .total = progress->total};
      }
    } else if (const auto* checked = std::get_if<install::Checked>(&event)) {
      // A fetch of the running build itself repairs it in place, so its
      // events are a repair's.
      update = update::Repairing{.checking = true, .done = checked->n, .total = checked->of};
    } else if (const auto* repaired = std::get_if<install::Repaired>(&event)) {
      // A repaired build is the one already running, so the result is false and the window does
      // not restart.
      downloading.reset();
      update = update::Repaired{repaired->count};
      return false;
    } else if (auto* installed = std::get_if<install::Installed>(&event)) {
      downloading.reset();
      // The event is owned by got, not by the receiver, so installed still points at a live value
      // after the reset above.
      update = update::Restarting{std::move(installed->build)};
      return true;
    } else if (std::holds_alternative<install::Paused>(event)) {
      downloading.reset();
      // A pause is harmless while there is a game to play, but with none installed it leaves the
      // player with nothing, so it is shown as a failure.
      if (running.has_game()) {
        update = update::Paused{};
      } else {
        update = update::Failed{text("launcher.launcher.downloads_are_paused_no_game")};
      }
      return false;
    } else if (const auto* failed = std::get_if<install::Failed>(&event)) {
      downloading.reset();
      update = update::Failed{
          tovik_lang::format("launcher.launcher.the_update_failed_error", {{"error", failed->text}})};
      return false;
    }
  }
  return false;
}

// Works like drain_download for a repair the launcher started by itself, but ends in RepairFailed
// instead of Failed and never asks for a restart.
void Launcher::drain_repair() {
  while (repairing) {
    auto got = repairing->try_receive();
    if (std::holds_alternative<tovik::Empty>(got)) return;
    if (std::holds_alternative<tovik::Gone>(got)) {
      repairing.reset();
      update = update::RepairFailed{text("launcher.launcher.the_repair_stopped")};
      return;
    }
    const install::Event& event = std::get<install::Event>(got);
    if (const auto* progress = std::get_if<install::Progress>(&event)) {
      // Both phases share one state: Checked counts come with checking true, Progress counts with
      // checking false.
      update = update::Repairing{.checking = false, .done = progress->done, .total = progress->total};
    } else if (const auto* checked = std::get_if<install::Checked>(&event)) {
      update = update::Repairing{.checking = true, .done = checked->n, .total = checked->of};
    } else if (const auto* repaired = std::get_if<install::Repaired>(&event)) {
      repairing.reset();
      update = update::Repaired{repaired->count};
      return;
    } else if (const auto* failed = std::get_if<install::Failed>(&event)) {
      repairing.reset();
      update = update::RepairFailed{
          tovik_lang::format("launcher.launcher.the_repair_failed_error", {{"error", failed->text}})};
      return;
    }
    // Installed and Paused belong to a download: nothing to show here.
  }
}

void Launcher::take_browser_result() {
  if (!web) return;
  auto got = web->result.try_receive();
  if (std::holds_alternative<tovik::Empty>(got)) return;
  // The finished wait is dropped before play is called below. Reset afterwards, it would throw
  // away a new wait that play may have begun.
  web.reset();
  if (std::holds_alternative<tovik::Gone>(got)) {
    account = account_state::Failed{text("launcher.launcher.sign_in_failed_try_again")};
    return;
  }
  web::Outcome& outcome = std::get<web::Outcome>(got);
  // The string alternative is already worded for the player and is shown as it is.
  if (auto* failure = std::get_if<std::string>(&outcome)) {
    account = account_state::Failed{std::move(*failure)};
    return;
  }
  web::Granted& granted = std::get<web::Granted>(outcome);
  sign_in.one_time = std::move(granted.one_time);
  // The one-time token takes the place of a typed name and password, so neither is kept beside it.
  sign_in.username.clear();
  sign_in.password.clear();
  // When the website grants no remember token, the saved token and the remember choice stay as
  // they were.
  if (granted.remember) {
    sign_in.token = std::move(*granted.remember);
    remember = true;
  }
  // Must come before play, or it would overwrite the account state that play sets.
  account = account_state::Idle{};
  play();
}

void Launcher::take_sign_in_result(Clock::time_point now, std::chrono::system_clock::time_point wall) {
  if (!signing_in) return;
  auto got = signing_in->try_receive();
  if (std::holds_alternative<tovik::Empty>(got)) return;
  signing_in.reset();
  if (std::holds_alternative<tovik::Gone>(got)) {
    account = account_state::Failed{text("launcher.launcher.sign_in_failed_try_again")};
    return;
  }
  account::SignInOutcome& outcome = std::get<account::SignInOutcome>(got);
  if (auto* failed = std::get_if<account::SignInFailed>(&outcome)) {
    // The realm refused the saved sign-in for good: the next Play goes to
    // the browser instead of trying the dead token again.
    if (failed->saved_sign_in_ended) sign_in.token.clear();
    // A refused one-time token would be refused again on every later Play.
    if (failed->one_time_rejected) sign_in.one_time.clear();
    account = account_state::Failed{std::move(failed->text)};
    return;
  }
  account::Signed& signed_in = std::get<account::Signed>(outcome);
  // Saving the sign-in may fail without stopping the game: the warning goes to the diagnostics and
  // to the notice, and the start goes on. This has to run before the credentials are moved into
  // sign_in below.
  if (std::optional<std::string> warning =
          account::remember(folder.game(), signed_in.credentials, remember)) {
    context.diagnostics(*warning);
    notice = std::move(*warning);
  }
  sign_in = std::move(signed_in.credentials);
  // Taken before the process starts, so that what the game writes is not dated earlier than this
  // mark; watch_game compares the crash files with it.
  game_started_ms = tovik_update::crash::epoch_ms(wall).value_or(0);
  // Only the credentials were moved out of signed_in, so its ticket and address are still whole
  // here.
  auto started_game = game::start(folder, running, signed_in.ticket, signed_in.address, game_arguments);
  if (!started_game) {
    account = account_state::Failed{tovik_lang::format("launcher.launcher.the_game_did_not_start",
                                                       {{"error", plain(started_game.error())}})};
    return;
  }
  account = account_state::Starting{};
  game = GameProcess{.process = std::move(*started_game), .started = now};
}

// True when the game is up and the window may close.
bool Launcher::watch_game(Clock::time_point now) {
  // try_wait has three outcomes below: an error, an exit, or an empty optional while the game
  // still runs.
  if (!game) return false;
  auto exited = game->process.try_wait();
  // A process that cannot be queried can no longer be followed, so it is dropped and the account
  // shows why.
  if (!exited) {
    account = account_state::Failed{tovik_lang::format("launcher.launcher.the_game_could_not_be",
                                                       {{"error", exited.error().to_string()}})};
    game.reset();
    return false;
  }
  const std::filesystem::path crashes = folder.crashes();
  if (const std::optional<tovik::platform::Exited>& ended = *exited) {
    // Asks only for reports since this start, so an older crash is not given as the reason for
    // this exit.
    const std::optional<tovik_json::Value> report =
        tovik_update::crash::newest_since(crashes, game_started_ms);
    const tovik_json::Value* message = report ? report->find("message") : nullptr;
    // The report's own message is used only if it is there and is a string. Otherwise the text is
    // built from the exit code, so code 3 reads as "(code 3)".
    if (message != nullptr && message->string() != nullptr) {
      account = account_state::Failed{tovik_lang::format("launcher.launcher.the_game_stopped_message",
                                                         {{"message", *message->string()}})};
    } else {
      account = account_state::Failed{closed_at_once(ended->code)};
    }
    game.reset();
    return false;
  }
  // Either sign is enough: a game that draws after 2 s is up at once, while one that never draws
  // is up from 60 s on. The process stays in game, so the caller can still reach it.
  return tovik_update::crash::drawing_since(crashes, game_started_ms) || now - game->started >= game_up_delay;
}

// Feeds the editor state from its download. An Installed event does not end in a state of its own
// but goes straight on to starting the editor.
void Launcher::watch_editor_download() {
  while (editor_download) {
    auto got = editor_download->try_receive();
    if (std::holds_alternative<tovik::Empty>(got)) return;
    if (std::holds_alternative<tovik::Gone>(got)) {
      editor_download.reset();
      editor = editor_state::Failed{text("launcher.launcher.the_world_editor_s_download")};
      return;
    }
    install::Event& event = std::get<install::Event>(got);
    if (const auto* progress = std::get_if<install::Progress>(&event)) {
      editor = editor_state::Downloading{.done = progress->done, .total = progress->total};
    } else if (const auto* installed = std::get_if<install::Installed>(&event)) {
      editor_download.reset();
      // Null when there is no channel, or when editor_channel holds something other than a
      // Channel. The program then stays empty and the state becomes Failed.
      const auto* channel = editor_channel ? std::get_if<editor::Channel>(&*editor_channel) : nullptr;
      std::optional<std::filesystem::path> program =
          channel == nullptr ? std::nullopt : editor::installed(folder, installed->build);
      if (program) {
        // Passes a copy, because channel only points into editor_channel.
        start_editor(editor::Channel(*channel), *program);
      } else {
        editor = editor_state::Failed{text("launcher.launcher.the_world_editor_was_downloaded")};
      }
      return;
    } else if (const auto* failed = std::get_if<install::Failed>(&event)) {
      editor_download.reset();
      editor = editor_state::Failed{
          tovik_lang::format("launcher.launcher.the_world_editor_was_not", {{"error", failed->text}})};
      return;
    }
    // Checked, Repaired and Paused belong to the game's installs.
  }
}

// Follows the editor from Starting to Open, and then to Closed or Failed when it exits.
void Launcher::watch_editor_process(Clock::time_point now) {
  if (!editor_process) return;
  auto exited = editor_process->process.try_wait();
  if (!exited) {
    editor = editor_state::Failed{tovik_lang::format("launcher.launcher.the_world_editor_could_not",
                                                     {{"error", exited.error().to_string()}})};
    editor_process.reset();
    return;
  }
  const std::filesystem::path log = folder.root / editor::errors_file;
  if (const std::optional<tovik::platform::Exited>& ended = *exited) {
    const std::optional<std::string> line = editor::last_error_line(log);
    const std::string said = line ? fmt::format(" It said: {}", *line) : std::string();
    const std::string status = editor::exit_status(ended->code);
    // An exit during Starting is a failure whatever its code, even 0. Once the editor is open,
    // code 0 means Closed and any other code means Failed.
    if (std::holds_alternative<editor_state::Starting>(editor)) {
      editor = editor_state::Failed{tovik_lang::format("launcher.launcher.the_world_editor_closed_at",
                                                       {{"status", status}, {"said", said}})};
    } else if (ended->code != 0) {
      editor = editor_state::Failed{tovik_lang::format("launcher.launcher.the_world_editor_stopped_status",
                                                       {{"status", status}, {"said", said}})};
    } else {
      editor = editor_state::Closed{};
    }
    editor_process.reset();
    return;
  }
  const editor::Channel& channel = editor_process->channel;
  if (std::holds_alternative<editor_state::Starting>(editor)) {
    // The time counts from the first frame that sees the process running. If that is at 10 s, the
    // state stays Starting until 15 s.
    if (!editor_process->started) editor_process->started = now;
    const Clock::time_point started = *editor_process->started;
    // An instant before the start counts as no time at all.
    if (now < started || now - started < editor_open_delay) return;
    if (channel.on_stage()) {
      editor = editor_state::Open{
          fmt::format("{}, on the stage world {}: {} is not made yet; make it with New world, "
                      "under that name",
                      editor::displayed(channel.map), editor::stage_world, channel.world)};
    } else {
      editor = editor_state::Open{editor::displayed(channel.map)};
    }
    return;
  }
  // Reached only once the editor is past Starting, and then on each frame, which keeps the log
  // bounded while it runs. A failed trim is reported but leaves the state alone.
  if (auto trimmed = editor::trim_errors(log, editor::max_error_log_bytes); !trimmed) {
    context.diagnostics(fmt::format("{}: {}", editor::displayed(log), trimmed.error().to_string()));
  }
  // A line read from the opened file replaces the text that was put together from the channel
  // alone.
  if (std::optional<std::string> opened = editor::opened_line(channel, folder.root / editor::opened_file)) {
    editor = editor_state::Open{std::move(*opened)};
  }
}

}  // namespace tovik_launcher
