/*
 * Builds the launcher's initial state, turns its three state variants into text, and decides which
 * buttons can be pressed. The button checks are const and derive their answer from the current
 * fields on each call, so no stored flag has to be kept in step with them. They share two
 * predicates, playable for the update state and busy for the account state, and the editor check
 * builds on the one for PLAY.
 */
#include "launcher/launcher.hpp"

#include <utility>

#include <fmt/format.h>

namespace tovik_launcher {
namespace {

// The text forms are read by test harnesses, so every variant spells itself
// out here rather than through a generic printer whose output could drift.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// Quoting marks where a free text begins and ends, so brackets or commas inside it cannot be taken
// for part of the surrounding form.
std::string quoted(const std::string& text) { return tovik_json::quote(text); }

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

// std::visit needs the same return type from every lambda, so those that return a literal name
// std::string explicitly. There is no catch-all lambda: a new alternative in Update stops this
// from compiling until it gets its own text.
std::string to_text(const Update& update) {
  return std::visit(
      Overloaded{
          [](const update::Checking&) -> std::string { return "Checking"; },
          [](const update::Downloading& d) {
            // Doubled braces print as single ones: build "b1" with 1 of 2 done gives Downloading {
            // build: "b1", done: 1, total: 2 }.
            return fmt::format("Downloading {{ build: {}, done: {}, total: {} }}", quoted(d.build), d.done,
                               d.total);
          },
          [](const update::Restarting& r) { return fmt::format("Restarting({})", quoted(r.build)); },
          [](const update::Ready&) -> std::string { return "Ready"; },
          [](const update::Refused& r) { return fmt::format("Refused({})", quoted(r.build)); },
          [](const update::Offline&) -> std::string { return "Offline"; },
          [](const update::Paused&) -> std::string { return "Paused"; },
          [](const update::NewLauncher& n) { return fmt::format("NewLauncher({})", quoted(n.address)); },
          [](const update::Repairing& r) {
            // With checking set and 3 of 10 done this gives Repairing { checking: true, done: 3,
            // total: 10 }.
            return fmt::format("Repairing {{ checking: {}, done: {}, total: {} }}", flag(r.checking), r.done,
                               r.total);
          },
          [](const update::Repaired& r) { return fmt::format("Repaired({})", r.count); },
          [](const update::RepairFailed& f) { return fmt::format("RepairFailed({})", quoted(f.text)); },
          [](const update::Failed& f) { return fmt::format("Failed({})", quoted(f.text)); },
      },
      update);
}

std::string to_text(const Account& account) {
  return std::visit(
      Overloaded{
          [](const account_state::Idle&) -> std::string { return "Idle"; },
          [](const account_state::Browser&) -> std::string { return "Browser"; },
          [](const account_state::SigningIn&) -> std::string { return "SigningIn"; },
          [](const account_state::Starting&) -> std::string { return "Starting"; },
          [](const account_state::Failed& f) { return fmt::format("Failed({})", quoted(f.text)); },
      },
      account);
}

// Downloading here carries no build, so its text has only done and total, unlike the update state
// of the same name.
std::string to_text(const EditorState& editor) {
  return std::visit(
      Overloaded{
          [](const editor_state::Idle&) -> std::string { return "Idle"; },
          [](const editor_state::Downloading& d) {
            return fmt::format("Downloading {{ done: {}, total: {} }}", d.done, d.total);
          },
          [](const editor_state::Starting&) -> std::string { return "Starting"; },
          [](const editor_state::Open& o) { return fmt::format("Open({})", quoted(o.text)); },
          [](const editor_state::Closed&) -> std::string { return "Closed"; },
          [](const editor_state::Failed& f) { return fmt::format("Failed({})", quoted(f.text)); },
      },
      editor);
}

// A failed repair still counts as playable while a plain Failed does not. Checking, Downloading,
// Restarting, NewLauncher and Repairing also hold PLAY back.
bool playable(const Update& update) {
  return std::holds_alternative<update::Ready>(update) || std::holds_alternative<update::Refused>(update) ||
         std::holds_alternative<update::Offline>(update) || std::holds_alternative<update::Paused>(update) ||
         std::holds_alternative<update::Repaired>(update) ||
         std::holds_alternative<update::RepairFailed>(update);
}

// Failed is not busy, so a sign-in that went wrong leaves the buttons free for another try.
bool busy(const Account& account) {
  return std::holds_alternative<account_state::Browser>(account) ||
         std::holds_alternative<account_state::SigningIn>(account) ||
         std::holds_alternative<account_state::Starting>(account);
}

Launcher Launcher::from_parts(folder::Folder folder, folder::Running running, Context context,
                              Clock::time_point now) {
  // Designated initializers must follow the order in which the struct declares its fields, so a
  // field moved there has to move here too. The update state begins as Checking, which is not
  // playable, so PLAY, World editor and Repair all stay unavailable until that state changes.
  return Launcher{
      .folder = std::move(folder),
      .running = std::move(running),
      .update = update::Checking{},
      .account = account_state::Idle{},
      .sign_in = {},
      .latest = std::nullopt,
      .game_arguments = {},
      .notice = std::nullopt,
      .editor_channel = std::nullopt,
      .editor = editor_state::Idle{},
      .editor_arguments = {},
      .editor_download = std::nullopt,
      .editor_process = std::nullopt,
      .checking = std::nullopt,
      .downloading = std::nullopt,
      .repairing = std::nullopt,
      .signing_in = std::nullopt,
      .web = std::nullopt,
      .open_url = std::nullopt,
      .game = std::nullopt,
      .editor_pid = std::nullopt,
      .started = now,
      .game_started_ms = 0,
      .remember = false,
      .qa_play = false,
      .crash_reports_on = true,
      .qa_open_editor = false,
      .settled = false,
      .context = std::move(context),
  };
}

bool Launcher::can_play() const { return playable(update) && !busy(account) && running.has_game(); }

bool Launcher::can_open_editor() const {
  // Closed and Failed are left out on purpose, as is Idle: after either of them the editor can be
  // started again.
  const bool editor_busy = std::holds_alternative<editor_state::Downloading>(editor) ||
                           std::holds_alternative<editor_state::Starting>(editor) ||
                           std::holds_alternative<editor_state::Open>(editor);
  return editor_channel.has_value() && !editor_busy && can_play();
}

bool Launcher::can_repair() const {
  // The two receivers are tested as well as the update state, so a repair cannot begin while a
  // download or another repair still has its channel in place.
  if (!running.downloaded || downloading || repairing || busy(account)) return false;
  // Repair reaches one state further than PLAY: with update at Failed, can_play is false but this
  // check passes. Checking or NewLauncher stops both.
  if (!playable(update) && !std::holds_alternative<update::Failed>(update)) return false;
  return running.has_game();
}

}  // namespace tovik_launcher
