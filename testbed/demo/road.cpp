#include "testbed/demo/road.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/decimal.hpp"
#include "base/sha256.hpp"
#include "json/parse.hpp"
#include "launcher-choice/folder.hpp"
#include "platform/atomic_file.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "realm-trust/trust.hpp"
#include "testbed/certs/certs.hpp"
#include "testbed/display/display.hpp"
#include "testbed/game/game.hpp"
#include "testbed/portal/portal.hpp"
#include "testbed/realm/realm.hpp"
#include "testbed/signing/release.hpp"
#include "testbed/website/website.hpp"
#include "update/signing/signers.hpp"
#include "window/image.hpp"
#include "window/opener.hpp"
#include "window/qa.hpp"

extern char** environ;

namespace tovik::testbed::demo {
namespace {

namespace fs = std::filesystem;
namespace kit = tovik::testbed::signing;
namespace names = tovik_launcher_choice::folder;
namespace stand_in = tovik::testbed::game;
namespace tr = tovik::testbed::realm;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::atomic<bool> stop_asked{false};

constexpr std::string_view platform_name = "pc";
constexpr std::string_view windows_platform_name = "win64";
constexpr std::string_view app_name = "pc-shell-1";
constexpr std::string_view viewer_file = "tovik-viewer.exe";
constexpr std::string_view build_note_file = "build.txt";
constexpr std::string_view first_build = "b1";
constexpr std::string_view new_build = "b2";
// The realm's answers: a session for the game, and a remember token that the
// second start must offer back.
const std::string session_token(64, 's');
// Remember tokens are 32 bytes in hexadecimal.
const std::string remember_token(64, 'c');
// The stand-in stays up this long once it has drawn, then ends by itself.
constexpr unsigned game_stay_ms = 3000;
// The new build carries a data file that is served slowly, in pieces, so
// that its download and progress can be seen whatever the size of the game.
constexpr std::string_view data_file = "data.pak";
constexpr std::size_t data_bytes = 2 << 20;
constexpr std::size_t data_piece_bytes = 64 << 10;
constexpr std::chrono::milliseconds data_piece_pause_ms{60};
constexpr std::chrono::milliseconds poll_interval_ms{20};
constexpr std::chrono::seconds picture_limit_s{20};
constexpr std::chrono::seconds end_grace_s{3};
constexpr std::size_t max_state_bytes = 1 << 20;
constexpr std::size_t max_log_tail_bytes = 4096;
constexpr std::size_t max_program_bytes = std::size_t{1} << 30;
// Making a Wine prefix takes about half a minute on an idle machine.
constexpr std::chrono::seconds wine_prefix_limit_s{300};
constexpr std::chrono::seconds wine_command_limit_s{60};
// Written into the Wine prefix once it is made and its crash debugger is
// off, so that a prefix cut short while being made is made again.
constexpr std::string_view wine_ready_file = "tovik-road-ready";
// Wine shows the Linux file system as this drive.
constexpr std::string_view wine_root_drive = "Z:";

std::optional<std::string> read(const fs::path& path, std::size_t limit = max_state_bytes) {
  auto bytes = tovik::platform::read_capped(path, limit);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The processes of the road. The driver is their subreaper, so that the
// window (whose shell has ended) and the game (whose window has closed) are
// its children too: each is reaped here and ended by its id at the end.
class Children {
 public:
  Children() { (void)::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~Children() { end_all(); }
  Children(const Children&) = delete;
  Children& operator=(const Children&) = delete;

  // Standard output and error both go to `log`, appended.
  pid_t spawn(const fs::path& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env, const fs::path& log) {
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = env;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Collects every child that has ended.
  void reap() {
    for (;;) {
      int status = 0;
      const pid_t pid = ::waitpid(-1, &status, WNOHANG);
      if (pid <= 0) return;
      ended_[pid] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
  bool ended(pid_t pid) {
    reap();
    return ended_.contains(pid);
  }
  // The exit status of a child that has ended.
  std::optional<int> status(pid_t pid) {
    reap();
    const auto found = ended_.find(pid);
    return found == ended_.end() ? std::nullopt : std::optional<int>(found->second);
  }

  // Ends every child still there: asked first, then killed.
  void end_all() {
    reap();
    for (int signal : {SIGTERM, SIGKILL}) {
      std::vector<pid_t> left = living();
      if (left.empty()) return;
      for (pid_t pid : left) ::kill(pid, signal);
      const auto deadline = Clock::now() + end_grace_s;
      while (!living().empty() && Clock::now() < deadline) {
        std::this_thread::sleep_for(poll_interval_ms);
        reap();
      }
    }
    reap();
  }

 private:
  // The processes whose parent is this one, from /proc.
  static std::vector<pid_t> living() {
    std::vector<pid_t> found;
    const pid_t self = ::getpid();
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return found;
    while (const dirent* entry = ::readdir(dir)) {
      const auto pid = tovik::parse_decimal<unsigned>(entry->d_name);
      if (!pid) continue;
      const auto stat = read(fs::path("/proc") / entry->d_name / "stat", 4096);
      if (!stat) continue;
      // "pid (name) state ppid ...": the name may hold spaces and brackets.
      const std::size_t close = stat->rfind(')');
      if (close == std::string::npos) continue;
      std::string_view rest = std::string_view(*stat).substr(close + 1);
      if (rest.size() < 4) continue;
      rest.remove_prefix(3);  // " S "
      const std::size_t end = rest.find(' ');
      const auto parent = tovik::parse_decimal<unsigned>(rest.substr(0, end));
      if (parent && static_cast<pid_t>(*parent) == self) found.push_back(static_cast<pid_t>(*pid));
    }
    ::closedir(dir);
    return found;
  }

  std::map<pid_t, int> ended_;
};

// A picture of the drawn window has the page's artwork, text and frames in
// it: far more colours than this. A blank or black one means nothing was drawn.
constexpr std::size_t min_picture_colours = 64;

// Why the PNG at `path` is not a picture of a drawn window, or nothing.
std::optional<std::string> not_drawn(const fs::path& path) {
  const auto bytes = read(path, max_program_bytes);
  if (!bytes) return fmt::format("{} cannot be read", path.string());
  const auto image = tovik_window::ui::decode_png(
      std::span(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size()));
  if (!image || image->width <= 0 || image->height <= 0)
    return fmt::format("{} is no PNG picture", path.string());
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i + 3 < image->rgba.size() && colours.size() < min_picture_colours; i += 4) {
    colours.insert(static_cast<std::uint32_t>(image->rgba[i]) << 16 | image->rgba[i + 1] << 8 |
                   image->rgba[i + 2]);
  }
  if (colours.size() < min_picture_colours) {
    return fmt::format("{} shows an undrawn window ({} colours)", path.string(), colours.size());
  }
  return std::nullopt;
}

struct Stopped {
  std::string stage;
  std::string reason;
};

class Road {
 public:
  explicit Road(const Options& options) : o_(options) {}

  int run() {
    std::optional<Stopped> stopped = walk();
    end_wine();
    children_.end_all();
    if (!stopped) {
      say("the road is complete: the stand-in game started after the browser sign-in and again after the "
          "remembered one");
      say(fmt::format("pictures: {}", o_.pictures.string()));
      return 0;
    }
    const bool interrupted = stop_asked.load();
    std::fprintf(o_.out, "\nthe road stopped at stage \"%s\": %s\n", stopped->stage.c_str(),
                 interrupted ? "interrupted" : stopped->reason.c_str());
    if (launched_) {
      std::fprintf(o_.out, "the launcher's last state: %s\n",
                   read(qa_ / tovik_window::ui::state_file).value_or("(none written)").c_str());
      const std::string log = read(log_, max_program_bytes).value_or("");
      std::fprintf(o_.out, "the end of its output (%s):\n%s\n", log_.string().c_str(),
                   log.substr(log.size() > max_log_tail_bytes ? log.size() - max_log_tail_bytes : 0).c_str());
    }
    std::fprintf(o_.out, "pictures so far: %s\n", o_.pictures.string().c_str());
    std::fflush(o_.out);
    return interrupted ? 130 : 1;
  }

 private:
  void say(const std::string& line) {
    std::fprintf(o_.out, "%s\n", line.c_str());
    std::fflush(o_.out);
  }
  void stage(std::string name) {
    stage_ = std::move(name);
    const std::chrono::duration<double> since = Clock::now() - began_;
    say(fmt::format("[{}] {} (at {:.1f} s)", ++stage_number_, stage_, since.count()));
  }
  Stopped stop(std::string reason) { return Stopped{stage_, std::move(reason)}; }
  static long long since_ms(Clock::time_point from) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
  }

  std::optional<tovik_json::Value> state() {
    const auto text = read(qa_ / tovik_window::ui::state_file);
    if (!text) return std::nullopt;
    auto document = tovik_json::parse(*text);
    if (!document || document->object() == nullptr) return std::nullopt;
    return std::move(*document);
  }
  static std::string text(const tovik_json::Value& v, std::string_view key) {
    const tovik_json::Value* m = v.find(key);
    return m != nullptr && m->string() != nullptr ? *m->string() : "";
  }
  static bool flag(const tovik_json::Value& v, std::string_view key) {
    const tovik_json::Value* m = v.find(key);
    return m != nullptr && m->boolean() != nullptr && *m->boolean();
  }
  static pid_t pid_of(const tovik_json::Value& v) {
    const tovik_json::Value* m = v.find("pid");
    return m != nullptr && m->u64() != nullptr ? static_cast<pid_t>(*m->u64()) : -1;
  }

  // Waits until `done` holds; false at the stage limit or on interrupt.
  bool wait(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + o_.stage_limit;
    while (Clock::now() < deadline && !stop_asked) {
      children_.reap();
      if (done()) return true;
      std::this_thread::sleep_for(poll_interval_ms);
    }
    return false;
  }
  // The first snapshot for which `wanted` holds.
  std::optional<tovik_json::Value> wait_state(const std::function<bool(const tovik_json::Value&)>& wanted) {
    std::optional<tovik_json::Value> found;
    wait([&] {
      found = state();
      return found && wanted(*found);
    });
    if (found && !wanted(*found)) found.reset();
    return found;
  }

  // Asks the window for a picture and keeps it as NN-name.png.
  std::optional<Stopped> picture(std::string_view name) {
    const std::string file = fmt::format("{:02}-{}", ++picture_number_, name);
    const fs::path png = qa_ / (file + ".png");
    if (!tovik::platform::write_atomic(qa_ / tovik_window::ui::capture_file,
                                       fmt::format(R"({{"name":"{}"}})", file))) {
      return stop("cannot ask the window for a picture");
    }
    const auto deadline = Clock::now() + picture_limit_s;
    while (!fs::exists(png) && Clock::now() < deadline && !stop_asked)
      std::this_thread::sleep_for(poll_interval_ms);
    std::error_code ec;
    if (!fs::copy_file(png, o_.pictures / (file + ".png"), fs::copy_options::overwrite_existing, ec)) {
      return stop(fmt::format("the window gave no picture {}", file));
    }
    if (auto why = not_drawn(png)) return stop(*why);
    say(fmt::format("    picture {}", (o_.pictures / (file + ".png")).string()));
    return std::nullopt;
  }

  bool on_windows() const { return o_.wine_prefix.has_value(); }
  // A path as the road's programs are handed it: for Windows programs, the
  // name Wine shows them for it.
  std::string given(const fs::path& path) const {
    std::string text = fs::absolute(path).string();
    if (!on_windows()) return text;
    std::ranges::replace(text, '/', '\\');
    return std::string(wine_root_drive) + text;
  }
  std::vector<std::string> with_wine(std::vector<std::string> env) const {
    tovik::platform::set_variable(env, "WINEPREFIX", o_.wine_prefix->string());
    tovik::platform::set_variable(env, "WINEDEBUG", "-all");
    return env;
  }
  // Starts one of the road's programs, a Windows one under Wine.
  pid_t launch(const fs::path& program, std::vector<std::string> args, std::vector<std::string> env) {
    if (!on_windows()) return children_.spawn(program, args, env, log_);
    args.insert(args.begin(), given(program));
    return children_.spawn("wine", args, with_wine(std::move(env)), log_);
  }
  // Runs a Wine command (the first word: wine, wineboot, wineserver) to its
  // end; its exit status, or nothing when it did not end within `limit` or
  // the road was asked to stop.
  std::optional<int> wine_command(const std::vector<std::string>& command, std::vector<std::string> env,
                                  std::chrono::seconds limit, bool stoppable) {
    const pid_t pid = children_.spawn(command.front(), {command.begin() + 1, command.end()},
                                      with_wine(std::move(env)), o_.work / "wine.log");
    if (pid <= 0) return std::nullopt;
    const auto deadline = Clock::now() + limit;
    while (!children_.ended(pid) && Clock::now() < deadline && !(stoppable && stop_asked))
      std::this_thread::sleep_for(poll_interval_ms);
    if (const auto status = children_.status(pid)) return status;
    ::kill(pid, SIGKILL);
    return std::nullopt;
  }
  // Ends the Wine server of the road's prefix, and with it every Windows
  // program still running there.
  void end_wine() {
    if (!wine_started_) return;
    (void)wine_command({"wineserver", "-k"}, tovik::platform::current_environment(), wine_command_limit_s,
                       false);
  }
  // Whether the window whose state named `pid`, started from the folder
  // `dir`, has ended. A Windows program's id is Windows' own, not a Linux
  // process's: under Wine the road looks for the window program of `dir`.
  bool window_ended(pid_t pid, const fs::path& dir) {
    if (!on_windows()) return children_.ended(pid);
    children_.reap();
    return !window_running(dir);
  }
  bool window_running(const fs::path& dir) const;

  std::optional<Stopped> prepare();
  std::optional<Stopped> prepare_wine();
  std::optional<Stopped> start_peers();
  std::optional<Stopped> make_folder();
  std::optional<Stopped> start_shell();
  std::optional<Stopped> game_started(std::string_view how);
  std::optional<Stopped> walk();

  const Options& o_;
  const Clock::time_point began_ = Clock::now();
  Children children_;
  std::string stage_;
  int stage_number_ = 0;
  int picture_number_ = 0;
  bool launched_ = false;      // the shell was started at least once
  bool wine_started_ = false;  // the road's Wine server was started
  fs::path root_, qa_, forms_, log_, password_file_, home_;
  std::optional<std::string> display_;
  std::unique_ptr<Portal> portal_;
  std::unique_ptr<tr::Server> realm_;
  std::unique_ptr<website::Website> site_;
  std::string realm_ca_der_;
  kit::ReleaseOptions first_, second_;
  std::optional<kit::Signer> signer_;
};

std::optional<Stopped> Road::prepare() {
  stage("a fresh work folder");
  std::error_code ec;
  if (fs::exists(o_.work, ec) && !fs::is_empty(o_.work, ec) && !fs::exists(o_.work / work_marker_file, ec)) {
    return stop(
        fmt::format("{} holds files of something else: name an empty or new folder", o_.work.string()));
  }
  fs::remove_all(o_.work, ec);
  fs::create_directories(o_.work, ec);
  if (ec) return stop(fmt::format("cannot make {}: {}", o_.work.string(), ec.message()));
  (void)tovik::platform::write_plain(o_.work / work_marker_file, "");
  root_ = o_.work / "launcher";
  qa_ = o_.work / "qa";
  forms_ = o_.work / "forms";
  home_ = o_.work / "home";
  log_ = o_.work / "launcher.log";
  password_file_ = o_.work / "no-password";
  fs::create_directories(forms_, ec);
  fs::create_directories(home_, ec);
  fs::create_directories(o_.pictures, ec);
  for (const auto& entry : fs::directory_iterator(o_.pictures, ec)) {
    if (entry.path().extension() == ".png") fs::remove(entry.path(), ec);
  }
  // An empty password: the window's test press of Play then finds nothing to
  // sign in with and goes to the browser, as a new player's first Play does.
  if (auto written = tovik::platform::write_plain(password_file_, ""); !written) {
    return stop(written.error().to_string());
  }
  say(fmt::format("    {}", o_.work.string()));
  return std::nullopt;
}

// Wine shows a Windows program's command line as its Linux process's.
bool Road::window_running(const fs::path& dir) const {
  std::string wanted = given(dir / names::window_program);
  std::ranges::transform(wanted, wanted.begin(), [](unsigned char c) { return std::tolower(c); });
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    if (!tovik::parse_decimal<unsigned>(entry.path().filename().string())) continue;
    std::string line = read(entry.path() / "cmdline", 4096).value_or("");
    line = line.substr(0, line.find('\0'));
    if (line.starts_with(R"(\\?\)")) line.erase(0, 4);
    std::ranges::transform(line, line.begin(), [](unsigned char c) { return std::tolower(c); });
    if (line == wanted) return true;
  }
  return false;
}

std::optional<Stopped> Road::prepare_wine() {
  stage("Wine, in a prefix of the road's own");
  const fs::path& prefix = *o_.wine_prefix;
  std::vector<std::string> env = tovik::platform::current_environment();
  // Nothing of Wine's first start shows on the player's screen, and it
  // offers no Mono or Gecko, which the road's programs do not use.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) tovik::platform::remove_variable(env, name);
  tovik::platform::set_variable(env, "WINEDLLOVERRIDES", "mscoree,mshtml=");
  const auto began = Clock::now();
  std::error_code ec;
  const bool made = fs::exists(prefix / wine_ready_file, ec);
  if (!made) {
    fs::remove_all(prefix, ec);
    fs::create_directories(prefix, ec);
    if (ec) return stop(fmt::format("cannot make {}: {}", prefix.string(), ec.message()));
  }
  // One server for the whole road: a server left to end itself when idle
  // ends now and then just as the next program connects to it.
  wine_started_ = true;
  if (wine_command({"wineserver", "-p"}, env, wine_command_limit_s, true) != 0)
    return stop(fmt::format("the Wine server did not start (see {})", (o_.work / "wine.log").string()));
  if (!made) {
    if (wine_command({"wineboot", "-i"}, env, wine_prefix_limit_s, true) != 0)
      return stop(
          fmt::format("wineboot did not make {} (see {})", prefix.string(), (o_.work / "wine.log").string()));
    // Without a crash debugger a crashed program ends at once with its
    // exception's code, rather than printing a backtrace and losing it.
    if (wine_command({"wine", "reg", "add", R"(HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug)",
                      "/v", "Debugger", "/t", "REG_SZ", "/d", "false", "/f"},
                     env, wine_command_limit_s, true) != 0) {
      return stop("cannot turn Wine's crash debugger off");
    }
    if (auto written = tovik::platform::write_plain(prefix / wine_ready_file, ""); !written)
      return stop(written.error().to_string());
  }
  say(fmt::format(
      "    {} ({})", prefix.string(),
      made ? std::string("made by an earlier road")
           : fmt::format("made in {} s",
                         std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began).count())));
  return std::nullopt;
}

std::optional<Stopped> Road::start_peers() {
  stage("the peers: portal with a signed new build, realm server, website");
  auto portal = Portal::start({});
  if (!portal) return stop(portal.error().to_string());
  portal_ = std::move(*portal);

  auto certs = make_realm_certs();
  if (!certs) return stop(certs.error().to_string());
  realm_ca_der_ = certs->ca.der;
  auto realm = tr::Server::start(
      {.cert_pem = certs->v4.pem,
       .key_pem = certs->v4.key.pem,
       .script = {tr::Receive{}, tr::Receive{},
                  tr::Send{fmt::format(R"({{"type":"Authenticated","token":"{}","remember":"{}"}})",
                                       session_token, remember_token)}}});
  if (!realm) return stop(realm.error().to_string());
  realm_ = std::move(*realm);

  auto site =
      website::Website::start({.accounts = {{std::string(account_name), std::string(account_password)}}});
  if (!site) return stop(site.error().to_string());
  site_ = std::move(*site);

  auto signer = kit::ed25519_signer("release-key");
  if (!signer) return stop(signer.error().to_string());
  signer_ = std::move(*signer);

  const auto game = read(o_.game, max_program_bytes);
  if (!game) return stop(fmt::format("cannot read the stand-in game {}", o_.game.string()));
  std::error_code ec;
  const std::uintmax_t window_size = fs::file_size(o_.window, ec);
  if (ec) return stop(fmt::format("cannot read the window program {}", o_.window.string()));
  std::string window;
  if (window_size <= max_shipped_window_bytes) {
    window = read(o_.window, max_program_bytes).value_or("");
  } else if (on_windows()) {
    return stop(fmt::format("the window program {} is {} MiB, too big to ship", o_.window.string(),
                            window_size >> 20));
  } else {
    // Single-quoted for the shell, each ' in the path written as '\''.
    std::string quoted;
    for (char c : fs::absolute(o_.window).string())
      quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    window = fmt::format("#!/bin/sh\nexec '{}' \"$@\"\n", quoted);
    say(fmt::format("    the window program is {} MiB: the new build starts it from where it was built",
                    window_size >> 20));
  }
  first_ = {
      .platform = std::string(on_windows() ? windows_platform_name : platform_name),
      .release = "main",
      .build = std::string(first_build),
      .version = 1,
      .app = std::string(app_name),
      .files = {{std::string(viewer_file), *game}, {std::string(build_note_file), "the first build\n"}}};
  second_ = first_;
  second_.build = std::string(new_build);
  second_.version = 2;
  // The new build's game differs from the bundled one (bytes after the end
  // of a program are never read), so it is downloaded rather than found.
  const std::string new_game = *game + "\nbuild b2\n";
  // Bytes that gzip cannot shrink.
  std::string data(data_bytes, '\0');
  std::uint32_t x = 12345;
  for (char& c : data) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  second_.files = {{std::string(viewer_file), new_game},
                   {std::string(build_note_file), "the new build\n"},
                   {std::string(data_file), data},
                   {std::string(names::window_program), window}};
  auto release = kit::signed_release(*signer_, second_);
  if (!release) return stop(release.error().to_string());
  kit::publish(*portal_, *release);
  portal_->script("/files/" + tovik::Sha256::hex_of(data),
                  Answer{.body = gzip(data), .piece = data_piece_bytes, .pause = data_piece_pause_ms});
  say(fmt::format("    portal {} (build {}, signed by {}), realm {}, website {}", portal_->address(),
                  new_build, signer_->id, realm_->address().to_string(), site_->address()));
  return std::nullopt;
}

std::optional<Stopped> Road::make_folder() {
  stage(fmt::format("a new player's launcher folder with build {}", first_build));
  const fs::path bundled = root_ / names::bundled_folder;
  std::error_code ec;
  fs::create_directories(bundled, ec);
  if (ec) return stop(fmt::format("cannot make {}: {}", bundled.string(), ec.message()));
  const std::string launcher = fmt::format(
      R"({{"portal":"{}","site":"{}","server":"{}","platform":"{}","app":"{}"}})", portal_->address(),
      site_->address(), realm_->address().to_string(), first_.platform, app_name);
  for (const auto& [path, bytes] : std::vector<std::pair<fs::path, std::string>>{
           {root_ / names::launcher_file, launcher},
           {root_ / tovik_update::signing::signers_file,
            kit::signers_file(std::vector<kit::Signer>{*signer_})},
           {root_ / tovik_realm_trust::realm_ca_file, realm_ca_der_},
           {bundled / names::bundled_pack_file, kit::pack_of(first_)}}) {
    if (auto written = tovik::platform::write_plain(path, bytes); !written)
      return stop(written.error().to_string());
  }
  for (const kit::BuildFile& file : first_.files) {
    if (auto written = tovik::platform::write_plain(bundled / file.path, file.content); !written) {
      return stop(written.error().to_string());
    }
  }
  fs::permissions(bundled / viewer_file,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  ec);
  // The shell finds its folder from its own path, so it is a copy; the
  // bundled window may be the built program itself.
  fs::copy_file(o_.shell, root_ / "tovik-launcher.exe", fs::copy_options::overwrite_existing, ec);
  if (ec) return stop(fmt::format("cannot copy the shell {}: {}", o_.shell.string(), ec.message()));
  // Wine makes no symbolic links and runs no program through one.
  if (on_windows()) {
    fs::copy_file(o_.window, bundled / names::window_program, fs::copy_options::overwrite_existing, ec);
  } else {
    fs::create_symlink(fs::absolute(o_.window), bundled / names::window_program, ec);
  }
  if (ec) return stop(fmt::format("cannot link the window {}: {}", o_.window.string(), ec.message()));
  say(fmt::format("    {}", root_.string()));
  return std::nullopt;
}

std::optional<Stopped> Road::start_shell() {
  std::vector<std::string> env = tovik::platform::current_environment();
  for (const char* name : {names::root_variable.data(), names::pack_variable.data(), "WAYLAND_DISPLAY"}) {
    tovik::platform::remove_variable(env, name);
  }
  tovik::platform::set_variable(env, "DISPLAY", *display_);
  tovik::platform::set_variable(env, tovik_window::ui::forms_variable, given(forms_));
  // The remembered sign-in's key stays in the road's folder, not the user's.
  if (std::getenv("XAUTHORITY") == nullptr) {
    if (const char* home = std::getenv("HOME")) {
      tovik::platform::set_variable(env, "XAUTHORITY", (fs::path(home) / ".Xauthority").string());
    }
  }
  tovik::platform::set_variable(env, "HOME", home_.string());
  tovik::platform::remove_variable(env, "XDG_DATA_HOME");
  const std::vector<std::string> args = {"--qa-directory",
                                         given(qa_),
                                         "--account",
                                         std::string(account_name),
                                         "--password-file",
                                         given(password_file_),
                                         fmt::format("--game-arg={}", stand_in::draw_option),
                                         fmt::format("--game-arg={}{}", stand_in::stay_option, game_stay_ms)};
  const pid_t shell = launch(root_ / names::shell_program, args, env);
  if (shell <= 0) return stop("the shell did not start");
  launched_ = true;
  return std::nullopt;
}

// The stand-in game's record in the new build's folder, with the session the
// realm gave.
std::optional<Stopped> Road::game_started(std::string_view how) {
  stage(fmt::format("the stand-in game starts ({})", how));
  const fs::path record_path =
      root_ / names::game_folder / names::builds_folder / new_build / stand_in::record_file;
  std::string failed;
  if (!wait([&] {
        if (const auto v = state(); v && text(*v, "account").starts_with("Failed("))
          failed = text(*v, "account");
        return fs::exists(record_path) || !failed.empty();
      })) {
    return stop("the game was not started");
  }
  if (!fs::exists(record_path)) return stop(fmt::format("the game was not started: {}", failed));
  const auto record = stand_in::read_record(record_path);
  if (!record) return stop(record.error().to_string());
  if (record->input.find(session_token) == std::string::npos) {
    return stop(fmt::format("the game was not given the realm's session: {}", record->input));
  }
  say(fmt::format("    {} {}",
                  (root_ / names::game_folder / names::builds_folder / new_build / viewer_file).string(),
                  fmt::join(record->arguments, " ")));
  return std::nullopt;
}

std::optional<Stopped> Road::walk() {
  if (auto s = prepare()) return s;
  if (on_windows()) {
    if (auto s = prepare_wine()) return s;
  }
  if (auto s = start_peers()) return s;
  if (auto s = make_folder()) return s;

  stage(o_.headless ? "a virtual display" : "the display");
  if (o_.headless) {
    const auto display = start_virtual_display(Screen{}, o_.work / "xvfb.log", &stop_asked);
    if (!display) return stop("Xvfb did not start");
    display_ = display->name;
    say(fmt::format("    Xvfb {}", display->pid));
  } else if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') {
    display_ = display;
  } else {
    return stop("no DISPLAY: run headless");
  }
  say(fmt::format("    DISPLAY={}", *display_));

  stage(fmt::format("the shell starts the window of build {}", first_build));
  const auto shell_started = Clock::now();
  if (auto s = start_shell()) return s;
  const auto opened = wait_state([](const auto& v) { return !flag(v, "from_pack"); });
  if (!opened) return stop("the window did not open");
  const pid_t first_window = pid_of(*opened);
  // Whether a window has ended is told by its process: one that cannot be
  // found while it runs would pass every later wait for its end.
  if (window_ended(first_window, root_ / names::bundled_folder))
    return stop(fmt::format("no process of window {} is to be found", first_window));
  say(fmt::format("    window {} on build {}: {}", first_window, text(*opened, "build"),
                  text(*opened, "update")));
  say(fmt::format("    from the shell's start to the window's first state: {} ms", since_ms(shell_started)));

  stage(fmt::format("the update check finds build {} and downloads it", new_build));
  const auto downloading = wait_state([](const auto& v) {
    const std::string u = text(v, "update");
    return u.starts_with("Downloading") && u.find("done: 0,") == std::string::npos;
  });
  if (!downloading) return stop("no download was seen");
  say(fmt::format("    {}", text(*downloading, "update")));
  if (auto s = picture("downloading")) return s;

  stage(fmt::format("installed, the window restarts into build {}", new_build));
  const auto restarted = wait_state([&](const auto& v) {
    return flag(v, "from_pack") && text(v, "build") == new_build && pid_of(v) != first_window;
  });
  if (!restarted) return stop(fmt::format("the window did not restart into build {}", new_build));
  say(fmt::format("    window {} on build {}; the first window has ended: {}", pid_of(*restarted),
                  text(*restarted, "build"),
                  window_ended(first_window, root_ / names::bundled_folder) ? "yes" : "not yet"));
  const pid_t second_window = pid_of(*restarted);
  const fs::path new_build_dir = root_ / names::game_folder / names::builds_folder / new_build;

  stage("Play finds no sign-in and sends the player to the website");
  const fs::path address_file = forms_ / tovik_window::ui::web_sign_in_file;
  std::string login_address;
  if (!wait([&] {
        const auto v = state();
        const auto bytes = read(address_file);
        if (!v || text(*v, "account") != "Browser" || !bytes) return false;
        const auto document = tovik_json::parse(*bytes);
        const tovik_json::Value* url = document ? document->find("url") : nullptr;
        if (url == nullptr || url->string() == nullptr) return false;
        login_address = *url->string();
        return true;
      })) {
    return stop("the window did not ask for the browser");
  }
  say(fmt::format("    {}", login_address));
  if (auto s = picture("browser-sign-in")) return s;

  stage(fmt::format("the player signs in on the website as {}", account_name));
  const auto visit = website::visit_as_browser(login_address, account_name, account_password, std::nullopt);
  if (!visit) return stop(visit.error().to_string());
  if (visit->done_status != 200) {
    return stop(fmt::format("the launcher's page answered {}: {}", visit->done_status, visit->done_page));
  }
  if (auto s = game_started("browser sign-in")) return s;
  const auto grants = site_->grants();
  const auto seen = realm_->seen();
  if (grants.empty() ||
      std::ranges::find(seen.frames, fmt::format(R"({{"type":"Resume","token":"{}"}})",
                                                 grants.front().token)) == seen.frames.end()) {
    return stop("the realm was not offered the website's one-time token");
  }
  if (!wait([&] { return window_ended(second_window, new_build_dir); }))
    return stop("the window stayed open over the game");
  say("    the window closed over the game");

  stage("the player starts the launcher again");
  std::error_code ec;
  fs::remove(root_ / names::game_folder / names::builds_folder / new_build / stand_in::record_file, ec);
  fs::remove(address_file, ec);
  fs::remove(qa_ / tovik_window::ui::state_file, ec);
  const std::size_t frames_before = realm_->seen().frames.size();
  // The window answers this at its first frame, before Play is pressed.
  const std::string again = fmt::format("{:02}-second-start", ++picture_number_);
  (void)tovik::platform::write_atomic(qa_ / tovik_window::ui::capture_file,
                                      fmt::format(R"({{"name":"{}"}})", again));
  const auto shell_restarted = Clock::now();
  if (auto s = start_shell()) return s;
  const auto reopened = wait_state([&](const auto& v) { return text(v, "build") == new_build; });
  if (!reopened) return stop(fmt::format("the window did not open on build {}", new_build));
  say(fmt::format("    window {} on build {}", pid_of(*reopened), text(*reopened, "build")));
  say(fmt::format("    from the shell's start to the window's first state: {} ms",
                  since_ms(shell_restarted)));

  if (auto s = game_started("remembered sign-in")) return s;
  if (fs::exists(address_file)) return stop("the second start went to the browser again");
  const auto later = realm_->seen();
  const std::string remembered =
      fmt::format(R"({{"type":"Remembered","token":"{}","terms":0}})", remember_token);
  if (std::find(later.frames.begin() + static_cast<std::ptrdiff_t>(frames_before), later.frames.end(),
                remembered) == later.frames.end()) {
    return stop("the realm was not offered the remembered sign-in");
  }
  const pid_t third_window = pid_of(*reopened);
  if (!wait([&] { return window_ended(third_window, new_build_dir); }))
    return stop("the window stayed open over the game");
  say("    the window closed over the game");
  // Asked for before the window opened, it was taken at its first frames.
  if (!fs::copy_file(qa_ / (again + ".png"), o_.pictures / (again + ".png"),
                     fs::copy_options::overwrite_existing, ec)) {
    return stop(fmt::format("the window gave no picture {}", again));
  }
  if (auto why = not_drawn(qa_ / (again + ".png"))) return stop(*why);
  say(fmt::format("    picture {}", (o_.pictures / (again + ".png")).string()));
  return std::nullopt;
}

}  // namespace

int run_road(const Options& options) { return Road(options).run(); }

void interrupt() { stop_asked = true; }

}  // namespace tovik::testbed::demo
