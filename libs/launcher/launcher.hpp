#pragma once

// The whole state of the launcher window, owned by the interface thread:
// built once at start-up, advanced once a frame by step(now, wall), changed by
// the player's commands. Workers never see it: they get copies and a Sender.
//
//   Launcher launcher = Launcher::start_up(folder, running, Context{}, Clock::now());
//   for (;;) {                                   // one frame
//     switch (launcher.step(Clock::now(), std::chrono::system_clock::now())) {
//       case Launcher::carry_on: break;
//       case Launcher::game_up: return close_window();
//       case Launcher::restart:
//         if (launcher.restart_into_shell(arguments)) return close_window();
//         break;
//     }
//     if (auto url = std::exchange(launcher.open_url, std::nullopt)) open_in_browser(*url);
//     if (play_pressed) launcher.play();
//   }
//
// Tests build one with from_parts, which does nothing but fill the fields,
// plant the receiving ends of channels they feed themselves, and call step
// with made-up instants of both clocks.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "json/value.hpp"
#include "launcher/account/sign_in.hpp"
#include "launcher/account/worker.hpp"
#include "launcher/context.hpp"
#include "launcher/editor/channel.hpp"
#include "launcher/folder/folder.hpp"
#include "launcher/install/event.hpp"
#include "launcher/signup/jobs.hpp"
#include "launcher/web/web.hpp"
#include "platform/child.hpp"

namespace tovik_launcher {

using Clock = std::chrono::steady_clock;

namespace update {
struct Checking {};
struct Downloading {
  std::string build;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};
struct Restarting {
  std::string build;
};
struct Ready {};
struct Refused {
  std::string build;
};
struct Offline {};
struct Paused {};
struct NewLauncher {
  std::string address;
};
struct Repairing {
  bool checking = false;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};
struct Repaired {
  std::uint64_t count = 0;
};
struct RepairFailed {
  std::string text;
};
struct Failed {
  std::string text;
};
}  // namespace update

// What the update side is doing.
using Update = std::variant<update::Checking, update::Downloading, update::Restarting, update::Ready,
                            update::Refused, update::Offline, update::Paused, update::NewLauncher,
                            update::Repairing, update::Repaired, update::RepairFailed, update::Failed>;

namespace account_state {
struct Idle {};
struct Browser {};
struct SigningIn {};
struct Starting {};
struct Failed {
  std::string text;
};
}  // namespace account_state

// What the sign-in side is doing; busy in Browser, SigningIn and Starting.
using Account = std::variant<account_state::Idle, account_state::Browser, account_state::SigningIn,
                             account_state::Starting, account_state::Failed>;

namespace editor_state {
struct Idle {};
struct Downloading {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};
struct Starting {};
struct Open {
  std::string text;  // what the editor has open
};
struct Closed {};
struct Failed {
  std::string text;
};
}  // namespace editor_state

// What the world-editor side is doing.
using EditorState = std::variant<editor_state::Idle, editor_state::Downloading, editor_state::Starting,
                                 editor_state::Open, editor_state::Closed, editor_state::Failed>;

// The text forms that the state dump writes: `Checking`, `Repaired(3)`,
// `Failed("…")`, `Downloading { build: "…", done: 1, total: 2 }`; texts
// quoted with \t \r \n \0 \" \\ and \u{…} for what cannot be printed.
std::string to_text(const Update& update);
std::string to_text(const Account& account);
std::string to_text(const EditorState& editor);

// Ready, Refused, Offline, Paused, Repaired, RepairFailed.
bool playable(const Update& update);
// Browser, SigningIn, Starting.
bool busy(const Account& account);

struct GameProcess {
  tovik::platform::PolledChild process;
  Clock::time_point started;
};

struct EditorProcess {
  tovik::platform::PolledChild process;
  // The frame that first looked at it: a press carries no time of its own.
  std::optional<Clock::time_point> started;
  editor::Channel channel;
};

struct Launcher {
  folder::Folder folder;
  folder::Running running;
  Update update = update::Checking{};
  Account account = account_state::Idle{};
  account::SignIn sign_in;
  std::optional<tovik_json::Value> latest;
  std::vector<std::string> game_arguments;
  std::optional<std::string> notice;
  editor::Loaded editor_channel;
  EditorState editor = editor_state::Idle{};
  std::vector<std::string> editor_arguments;
  std::optional<tovik::Receiver<install::Event>> editor_download;
  std::optional<EditorProcess> editor_process;
  std::optional<tovik::Receiver<std::optional<tovik_json::Value>>> checking;
  std::optional<tovik::Receiver<install::Event>> downloading;
  std::optional<tovik::Receiver<install::Event>> repairing;
  std::optional<tovik::Receiver<account::SignInOutcome>> signing_in;
  std::optional<web::Waiting> web;
  std::optional<std::string> open_url;
  std::optional<GameProcess> game;

  std::optional<std::uint32_t> editor_pid;
  Clock::time_point started;
  std::uint64_t game_started_ms = 0;
  bool remember = false;
  bool qa_play = false;
  bool crash_reports_on = true;
  bool qa_open_editor = false;
  bool settled = false;

  // Not the player's state: where the launcher's portal calls and lines go.
  Context context;

  // The record with the values of a fresh start and nothing done: no file
  // read, no thread started. For tests, and the last step of start_up.
  static Launcher from_parts(folder::Folder folder, folder::Running running, Context context,
                             Clock::time_point now);

  // Start-up in its fixed order: tidy, follow, crash-folder sweep,
  // remembered sign-in and the crash-report thread, the crash-report switch,
  // the editor channel, then the first update check. Cannot fail.
  static Launcher start_up(folder::Folder folder, folder::Running running, Context context,
                           Clock::time_point now);

  // What the window does after a frame's step.
  enum Step : int { restart = 0, game_up = 1, carry_on = 2 };
  // `now` is the frame's steady instant; `wall` the same moment by the
  // system clock, which the game's crash records are stamped with.
  Step step(Clock::time_point now, std::chrono::system_clock::time_point wall);

  // The player's commands.
  void play();
  void repair();
  void paste(std::string text);
  void check();
  void open_editor();
  // Sign out on this PC: the remembered token and the password leave
  // `sign_in` (the user name stays), game/sign-in.json goes, a failure to
  // delete it unsaid, and the returned job tells the realm.
  signup::JobHandle sign_out();
  // The crash-report switch: the marker file and `crash_reports_on` change
  // together. A marker that cannot be written or deleted keeps the flag,
  // goes to the diagnostics and is told to the player in `notice`.
  void switch_crash_reports(bool on);
  // After step said restart: starts the shell with `arguments` and does not
  // wait for it. False, with `update` Failed, when it cannot be started.
  bool restart_into_shell(const std::vector<std::string>& arguments);

  // PLAY can be pressed: the update state is playable, the running build
  // has the game and no sign-in or game start runs.
  bool can_play() const;
  // World editor can be pressed: as PLAY, with an editor channel (loaded or
  // not) and no editor downloading, starting or open.
  bool can_open_editor() const;
  // Repair can be pressed: a downloaded build that has the game, no
  // download or repair running, the update state playable or Failed, and
  // no sign-in or game start running.
  bool can_repair() const;

  // The two lines under the PLAY button.
  std::string status() const;
  std::optional<std::string> status_detail() const;

  // Applies an update check's answer.
  void consider(std::optional<tovik_json::Value> latest);
  // The browser sign-in, when Play finds no credentials.
  void sign_in_on_the_web();
  // Starts the world editor on `channel` from `executable`. A press has no
  // frame instant, so its start instant is the steady clock's.
  void start_editor(const editor::Channel& channel, const std::filesystem::path& executable);
  // The world editor's status line, when it has one to show.
  std::optional<std::string> editor_status() const;
  // Why World editor cannot be pressed, for its disabled button; none when
  // it can (exactly when can_open_editor holds).
  std::optional<std::string> editor_waits_for() const;

 private:
  void settle();
  bool drain_download();
  void drain_repair();
  void take_browser_result();
  void take_sign_in_result(Clock::time_point now, std::chrono::system_clock::time_point wall);
  bool watch_game(Clock::time_point now);
  void watch_editor_download();
  void watch_editor_process(Clock::time_point now);
};

}  // namespace tovik_launcher
