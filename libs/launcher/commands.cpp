/*
 * Carries out what the player asks for and turns the resulting state into the texts shown. The
 * commands record their outcome in three variants, account, update and editor, and status,
 * status_detail and editor_status derive their lines from these at each call, so assigning a
 * variant is enough to change what is shown. The repair and the editor download run on threads of
 * their own with copies of folder, running and context; the launcher keeps the receiving end of a
 * channel and learns of progress through it. A command ends early, before it changes anything,
 * when its can_ check refuses.
 */
#include <array>
#include <charconv>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <utility>

#include "lang/format.hpp"
#include "lang/table.hpp"
#include "launcher-choice/folder.hpp"
#include "launcher/account/worker.hpp"
#include "launcher/editor/install.hpp"
#include "launcher/editor/start.hpp"
#include "launcher/install/work.hpp"
#include "launcher/launcher.hpp"
#include "launcher/reports/reports.hpp"
#include "launcher/web/web.hpp"
#include "launcher/words.hpp"
#include "platform/narrow_path.hpp"
#include "platform/process.hpp"
#include "platform/spawn.hpp"

namespace tovik_launcher {
namespace {

// The status line counts in decimal megabytes, as download sizes are
// usually quoted to players.
constexpr double bytes_per_megabyte = 1'000'000.0;

// One digit after the point, rounded from the exact value of the double
// with an exact tie going to the even digit (to_chars rounds exactly, where
// a hand-made rounding of the byte count would not match the double).
std::string megabytes(std::uint64_t bytes) {
  // The largest 64-bit count gives 18446744073709.6, which is 16 characters, so to_chars cannot
  // run out of room here and its error code needs no check.
  std::array<char, 32> buffer;
  // 1'250'000 bytes is exactly 1.25, a tie, and gives 1.2; 1'750'000 bytes is exactly 1.75 and
  // gives 1.8.
  const double value = static_cast<double>(bytes) / bytes_per_megabyte;
  const auto written =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 1);
  // to_chars writes no terminating NUL, so the end pointer it returns is what bounds the text.
  return std::string(buffer.data(), written.ptr);
}

// Each number is rounded on its own, so the text can show equal numbers before the end: 4'960'000
// of 5'000'000 bytes reads 5.0 of 5.0.
std::string megabytes_of(std::uint64_t done, std::uint64_t total) {
  return tovik_lang::format("launcher.launcher.mb_of_mb",
                            {{"done", megabytes(done)}, {"total", megabytes(total)}});
}

}  // namespace

void Launcher::play() {
  if (!can_play()) return;
  settle();
  // Any one of the three is enough to sign in directly. With all of them empty the browser has to
  // supply the sign-in, and account is then set by sign_in_on_the_web instead of below.
  if (sign_in.one_time.empty() && sign_in.token.empty() && sign_in.password.empty()) {
    sign_in_on_the_web();
    return;
  }
  account = account_state::SigningIn{};
  signing_in = account::sign_in(folder, sign_in, remember, context);
}

void Launcher::sign_in_on_the_web() {
  // Holds either the wait that has begun or the text of its failure. On failure open_url and web
  // keep their earlier values, and only account changes.
  std::variant<web::Waiting, std::string> begun = web::begin(folder.site, context);
  if (auto* failure = std::get_if<std::string>(&begun)) {
    account = account_state::Failed{tovik_lang::format("launcher.web.could_not_wait", {{"error", *failure}})};
    return;
  }
  web::Waiting& waiting = std::get<web::Waiting>(begun);
  // The address is taken before the move on the next line, since waiting refers into begun and is
  // not to be read once moved from.
  open_url = waiting.login_address;
  web = std::move(waiting);
  account = account_state::Browser{};
}

// Text pasted while no browser sign-in is waiting is dropped. The text sits behind a pointer with
// its own mutex, so it must be written under that lock; a second paste replaces the first instead
// of adding to it.
void Launcher::paste(std::string text) {
  if (!web) return;
  const std::lock_guard lock(web->pasted->lock);
  web->pasted->text = std::move(text);
}

void Launcher::repair() {
  if (!can_repair()) return;
  auto [sender, receiver] = tovik::channel<install::Event>();
  // A thread the system refuses drops the sender unrun: the step then sees
  // the queue gone and tells the player the repair stopped.
  tovik::platform::spawn(
      [folder = folder, running = running, sender = std::move(sender), context = context]() mutable {
        // The lambda is mutable so that its captured copies can be moved on; the thread works on
        // these and touches no member of the launcher.
        install::repair(std::move(folder), std::move(running), std::move(sender), std::move(context));
      });
  repairing = std::move(receiver);
  // While checking is true the two counts are files, so the total is known from the manifest at
  // once and status_detail can show 0 of all files before the first event arrives.
  update = update::Repairing{.checking = true, .done = 0, .total = running.manifest.files.size()};
}

signup::JobHandle Launcher::sign_out() {
  // The exchange empties the member and keeps the token for the call at the end, so a play pressed
  // after this finds no token, whatever becomes of that call.
  std::string token = std::exchange(sign_in.token, std::string());
  sign_in.password.clear();
  // The sign-in is gone from this run either way; a file that stays is read
  // again only at the next start.
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing, which would skip the sign-out
  // call below and lose the token taken above.
  std::filesystem::remove(folder.game() / tovik_launcher_choice::folder::sign_in_file, ignored);
  return signup::sign_out(signup::realm_of(folder), std::move(token));
}

void Launcher::switch_crash_reports(bool on) {
  // The setting is stored as "off", hence the negation: switching reports on passes false. The
  // flag follows only after the write has succeeded.
  const tovik::Status saved = reports::set_off(folder.game(), !on);
  if (saved) {
    crash_reports_on = on;
    return;
  }
  // The flag keeps its old value, so the switch shows the setting on disk.
  context.diagnostics("crash report switch: " + saved.error().message());
  notice =
      tovik_lang::format("launcher.ui.the_crash_report_setting_could", {{"error", plain_io(saved.error())}});
}

// True means that the shell program was started. On false the reason is left in update, where
// status finds it, and this process carries on.
bool Launcher::restart_into_shell(const std::vector<std::string>& arguments) {
  tovik::platform::Command command;
  command.program = folder.root / tovik_launcher_choice::folder::shell_program;
  command.arguments = arguments;
  // The child is given the environment as this process has it at the moment of the restart.
  command.environment = tovik::platform::current_environment();
  auto child = tovik::platform::start_process(command);
  if (child) return true;  // dropping it neither waits for the shell nor ends it
  update = update::Failed{tovik_lang::format(
      "launcher.ui.the_update_is_ready_but",
      {{"display", tovik::platform::shown_path(command.program)}, {"error", child.error().to_string()}})};
  return false;
}

// One line has to serve three variants, so they are ranked: a sign-in or game start under way
// comes first, then the editor, then the update. With the editor open and the account idle the
// editor's line shows; pressing play replaces it with the signing-in line. A failed account has no
// text here and lets the editor or update line through.
std::string Launcher::status() const {
  if (std::holds_alternative<account_state::Idle>(account) ||
      std::holds_alternative<account_state::Failed>(account)) {
    if (std::optional<std::string> editor_line = editor_status()) return std::move(*editor_line);
  }
  if (std::holds_alternative<account_state::Browser>(account))
    return text("launcher.web.finish_in_the_browser");
  if (std::holds_alternative<account_state::SigningIn>(account)) return text("launcher.launcher.signing_in");
  if (std::holds_alternative<account_state::Starting>(account))
    return text("launcher.launcher.opening_the_game");

  // One overload for each alternative of update. An alternative added without one makes the
  // std::visit below fail to compile, so no state can go without a line.
  struct Line {
    std::string operator()(const update::Checking&) const {
      return text("launcher.launcher.checking_for_updates");
    }
    std::string operator()(const update::Downloading& d) const {
      return tovik_lang::format("launcher.launcher.downloading_build_build", {{"build", d.build}});
    }
    std::string operator()(const update::Restarting& r) const {
      return tovik_lang::format("launcher.launcher.build_build_is_ready_restarting", {{"build", r.build}});
    }
    std::string operator()(const update::Ready&) const { return text("launcher.launcher.the_game_is_up_to"); }
    std::string operator()(const update::Refused& r) const {
      return tovik_lang::format("launcher.launcher.the_newest_build_build_did", {{"build", r.build}});
    }
    std::string operator()(const update::Offline&) const {
      return text("launcher.launcher.could_not_check_for_updates");
    }
    std::string operator()(const update::Paused&) const {
      return text("launcher.launcher.downloads_are_paused");
    }
    std::string operator()(const update::NewLauncher&) const {
      return text("launcher.launcher.this_build_needs_a_new");
    }
    std::string operator()(const update::Repairing& r) const {
      return text(r.checking ? "launcher.launcher.repairing_check" : "launcher.launcher.repairing_download");
    }
    // A repair that replaced nothing has a text of its own, so the counted text is used from 1
    // upward.
    std::string operator()(const update::Repaired& r) const {
      if (r.count == 0) return text("launcher.launcher.repaired_none");
      return tovik_lang::format("launcher.launcher.repaired", {{"count", r.count}});
    }
    // The failure states carry text that was put together when the failure happened, so it is
    // passed on as it is.
    std::string operator()(const update::RepairFailed& f) const { return f.text; }
    std::string operator()(const update::Failed& f) const { return f.text; }
  };
  return std::visit(Line{}, update);
}

// Gives the numbers that belong to the line from status, so it must hold back whenever that line
// is about the account or the editor; otherwise download figures would stand beside an unrelated
// text.
std::optional<std::string> Launcher::status_detail() const {
  const bool account_busy = busy(account);
  if (!account_busy && editor_status()) return std::nullopt;
  if (const auto* d = std::get_if<update::Downloading>(&update)) {
    // A total of 0 leaves nothing to measure against, so no detail is shown instead of 0.0 of 0.0.
    if (account_busy || d->total == 0) return std::nullopt;
    return megabytes_of(d->done, d->total);
  }
  if (const auto* r = std::get_if<update::Repairing>(&update)) {
    if (account_busy) return std::nullopt;
    // The same two fields change their unit between the phases: files while checking, bytes
    // afterwards. Formatting them without looking at checking would show 300 files as 0.0
    // megabytes.
    if (r->checking) {
      return tovik_lang::format("launcher.launcher.files_of_files", {{"done", r->done}, {"total", r->total}});
    }
    if (r->total == 0) return std::nullopt;
    return megabytes_of(r->done, r->total);
  }
  return std::nullopt;
}

// Each failure on the way ends in editor_state::Failed with its text. The steps run from what is
// cheap and local to what needs the server: the channel, the checkout, an editor already laid out,
// and last the download.
void Launcher::open_editor() {
  if (!can_open_editor()) return;
  settle();
  // Read again at each press, so a fixed editor.json needs no restart; a
  // file gone since keeps the channel read before.
  if (editor::Loaded loaded = editor::load(folder.root)) editor_channel = std::move(loaded);
  // The optional must be filled by now, from the read above or an earlier one. Inside it is either
  // the channel or the text that says why editor.json could not be used.
  if (const auto* failure = std::get_if<std::string>(&*editor_channel)) {
    editor = editor_state::Failed{*failure};
    return;
  }
  const editor::Channel channel = std::get<editor::Channel>(*editor_channel);
  if (std::optional<std::string> missing = channel.missing(folder)) {
    editor = editor_state::Failed{std::move(*missing)};
    return;
  }
  // An editor already laid out for the running build needs no server, so it is started before the
  // offline test below; that test guards the download alone.
  if (std::optional<std::filesystem::path> program = editor::installed(folder, running.manifest.build)) {
    start_editor(channel, *program);
    return;
  }
  if (std::holds_alternative<update::Offline>(update)) {
    editor = editor_state::Failed{text("launcher.launcher.cannot_reach_the_update_server_2")};
    return;
  }
  auto [sender, receiver] = tovik::channel<install::Event>();
  // A thread the system refuses drops the sender unrun: the step then sees
  // the queue gone and says the download stopped.
  tovik::platform::spawn(
      [folder = folder, running = running, sender = std::move(sender), context = context]() mutable {
        editor::fetch(std::move(folder), std::move(running), std::move(sender), std::move(context));
      });
  editor_download = std::move(receiver);
  // The zero total makes editor_status choose its line without megabytes until a size is known.
  editor = editor_state::Downloading{.done = 0, .total = 0};
}

void Launcher::start_editor(const editor::Channel& channel, const std::filesystem::path& executable) {
  auto started = editor::start(folder.root, channel, executable, editor_arguments, context.diagnostics);
  if (!started) {
    editor = editor_state::Failed{tovik_lang::format("launcher.launcher.the_world_editor_did_not",
                                                     {{"error", plain(started.error())}})};
    return;
  }
  // The id is read before the next line moves the process away. A failed start returns above, so
  // editor_pid and editor_process then keep their earlier values.
  editor_pid = static_cast<std::uint32_t>(started->id());
  editor_process = EditorProcess{.process = std::move(*started), .started = std::nullopt, .channel = channel};
  editor = editor_state::Starting{};
}

// None means that the editor has nothing to say, and status then goes on to the update. Closed and
// Failed do give a line, so they cover the update's line until the editor's state changes or the
// account becomes active.
std::optional<std::string> Launcher::editor_status() const {
  struct Line {
    std::optional<std::string> operator()(const editor_state::Idle&) const { return std::nullopt; }
    std::optional<std::string> operator()(const editor_state::Downloading& d) const {
      if (d.total == 0) return text("launcher.launcher.downloading_the_world_editor");
      return tovik_lang::format("launcher.launcher.downloading_the_world_editor_mb",
                                {{"done", megabytes(d.done)}, {"total", megabytes(d.total)}});
    }
    std::optional<std::string> operator()(const editor_state::Starting&) const {
      return text("launcher.launcher.opening_the_world_editor");
    }
    std::optional<std::string> operator()(const editor_state::Open& o) const {
      return tovik_lang::format("launcher.launcher.the_world_editor_is_open", {{"map", o.text}});
    }
    std::optional<std::string> operator()(const editor_state::Closed&) const {
      return text("launcher.launcher.the_world_editor_closed");
    }
    std::optional<std::string> operator()(const editor_state::Failed& f) const { return f.text; }
  };
  return std::visit(Line{}, editor);
}

// Gives the reason why the editor cannot be opened, or none when it can. The first match wins, so
// with an update that is not playable and an editor that is open, the update is named. The order
// matters for the last line too, which is reached by elimination.
std::optional<std::string> Launcher::editor_waits_for() const {
  if (can_open_editor()) return std::nullopt;
  if (!playable(update)) return text("launcher.launcher.editor_waits_update");
  if (!running.has_game()) return text("launcher.launcher.editor_waits_game");
  if (std::holds_alternative<editor_state::Open>(editor)) return text("launcher.launcher.editor_waits_open");
  if (std::holds_alternative<editor_state::Downloading>(editor) ||
      std::holds_alternative<editor_state::Starting>(editor)) {
    return text("launcher.launcher.editor_waits_starting");
  }
  // Idle, Closed or Failed: with a channel present, the account is the
  // reason; the button is shown only when there is a channel.
  return text("launcher.launcher.editor_waits_account");
}

}  // namespace tovik_launcher
