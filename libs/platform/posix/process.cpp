/*
 * Edits environment lists, starts programs through posix_spawn and collects their exits.
 * start_process checks the Command, turns it into C arrays, file actions and spawn attributes, and
 * hands the process id and the pipe's write end to a Child. The Child then feeds that pipe and
 * polls waitpid, keeping the exit once the process is reaped. Edits of an Environment touch only
 * the caller's list; set_own_variable changes this process itself.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/files.hpp"
#include "platform/system_error.hpp"

extern char** environ;

namespace tovik::platform {
namespace {

// A variable's name ends at the first "=" after its first byte: like the C
// library, accept names that begin with "=".
std::string_view name_of(std::string_view entry) {
  // Searching from index 1 gives "=C:=x" the name "=C:". An entry with no such "=" comes back
  // whole, which callers detect by comparing sizes.
  const std::size_t equals = entry.find('=', 1);
  return equals == std::string_view::npos ? entry : entry.substr(0, equals);
}

// Destroys the file actions on every early return of start_process. Copying is barred because two
// owners would destroy the same object.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct Attributes {
  posix_spawnattr_t attributes;
  Attributes() { posix_spawnattr_init(&attributes); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  ~Attributes() { posix_spawnattr_destroy(&attributes); }
};

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The C interfaces would cut a string at its first NUL byte and so run or
// open something other than what the caller named.
Status check_no_nul(const Command& command) {
  if (holds_nul(command.program.native()))
    return fail(Error::io(EINVAL, "the program path holds a NUL byte"));
  for (const std::string& argument : command.arguments)
    if (holds_nul(argument)) return fail(Error::io(EINVAL, "an argument holds a NUL byte"));
  for (const std::string& entry : command.environment)
    if (holds_nul(entry)) return fail(Error::io(EINVAL, "an environment entry holds a NUL byte"));
  if (command.working_folder && holds_nul(command.working_folder->native()))
    return fail(Error::io(EINVAL, "the working folder holds a NUL byte"));
  if (command.error_file && holds_nul(command.error_file->native()))
    return fail(Error::io(EINVAL, "the error file path holds a NUL byte"));
  return {};
}

// The posix_spawn helpers return their error number instead of setting errno, so the error is
// built from rc.
Status check(int rc) {
  if (rc != 0) return fail(Error::from_errno(rc));
  return {};
}

}  // namespace

Environment current_environment() {
  Environment out;
  // environ itself can be null, as after clearenv, so both the array and its end marker are
  // tested.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Entries without a value separator are malformed; the C library skips them too.
    if (name_of(text).size() == text.size()) continue;
    out.emplace_back(text);
  }
  return out;
}

std::optional<std::string> variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void remove_variable(Environment& environment, std::string_view name) {
  std::erase_if(environment, [&](const std::string& entry) {
    const std::string_view entry_name = name_of(entry);
    // An entry without a separator is as long as its name, so it stays even when its whole text
    // equals `name`.
    return entry_name.size() < entry.size() && entry_name == name;
  });
}

// An empty value still sets the variable; only an absent one removes it. The views are copied
// because the C calls need NUL-terminated strings.
Status set_own_variable(std::string_view name, std::optional<std::string_view> value) {
  const std::string name_text(name);
  const int rc =
      value ? ::setenv(name_text.c_str(), std::string(*value).c_str(), 1) : ::unsetenv(name_text.c_str());
  if (rc != 0) return fail(last_error());
  return {};
}

void set_variable(Environment& environment, std::string_view name, std::string_view value) {
  remove_variable(environment, name);
  std::string entry;
  entry.reserve(name.size() + 1 + value.size());
  entry.append(name).append("=").append(value);
  environment.push_back(std::move(entry));
}

// The process id moves, so one Child at most can reap the process. A recorded exit is copied, so
// the source still reports it.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), input_(std::move(other.input_)), exit_(other.exit_) {}

Child::~Child() = default;

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    pid_ = std::exchange(other.pid_, -1);
    input_ = std::move(other.input_);
    exit_ = other.exit_;
  }
  return *this;
}

Status Child::write_input(std::string_view bytes) {
  if (!input_) return fail(Error::io(EBADF, "the process has no open input pipe"));
  return write_all(input_.get(), bytes);
}

void Child::close_input() { input_.reset(); }

Result<std::optional<Exit>> Child::try_wait() {
  // A process can be reaped only once and a second waitpid would fail, so later calls answer from
  // the stored exit.
  if (exit_) return exit_;
  // A moved-from child must never wait for "any child" (pid -1).
  if (pid_ <= 0) return fail(Error::from_errno(ECHILD));
  int status = 0;
  const pid_t r = retry_on_interrupt([&] { return ::waitpid(pid_, &status, WNOHANG); });
  if (r < 0) return fail(Error::from_errno(errno));
  // With WNOHANG, 0 means that the process is still running.
  if (r == 0) return std::optional<Exit>();
  Exit exit;
  // A process that calls exit(3) gives code 3 and signal 0; one killed by SIGKILL gives no code
  // and signal 9.
  if (WIFEXITED(status)) {
    exit.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit.signal = WTERMSIG(status);
  }
  exit_ = exit;
  return exit_;
}

Result<Exit> Child::wait_until(Deadline deadline) {
  // Pauses grow 1, 2, 4, 8, 16 and then stay at 20 ms, so a short process is noticed quickly and a
  // long one costs few wake-ups. Each round asks for the exit before the clock, so a process that
  // has already ended is reported even after the deadline. Missing the deadline leaves the process
  // running.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const std::optional<Exit> exit = TRY(try_wait());
    if (exit) return *exit;
    const auto now = Clock::now();
    if (now >= deadline)
      return fail(Error::of_kind(Kind::deadline_elapsed,
                                 fmt::format("process {} did not end by its deadline", pid_)));
    // The pause is capped at the time left: with 5 ms to go and a 20 ms pause it asks for 5 ms,
    // then looks once more.
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

Result<Child> start_process(const Command& command) {
  TRY_VOID(check_no_nul(command));
  if (command.program.empty()) return fail(Error::from_errno(ENOENT));

  // The child changes its folder before it runs the program, so a relative
  // program path must be made absolute here, against this process's folder.
  std::filesystem::path program = command.program;
  if (program.is_relative()) {
    std::error_code ec;
    program = std::filesystem::absolute(command.program, ec);
    if (ec) return fail(Error::from_errno(ec.value()).context("cannot find the current folder"));
  }

  // Both arrays point into the strings of `command`, which must stay unchanged until posix_spawn
  // returns. argv[0] keeps the path as the caller wrote it, while the absolute path is what runs.
  // The two extra slots hold that name and the closing null.
  std::vector<char*> argv;
  argv.reserve(command.arguments.size() + 2);
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& argument : command.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(command.environment.size() + 1);
  for (const std::string& entry : command.environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  // The child carries out these actions in the order they are added. The closing of higher
  // descriptors must come last, because the dup2 steps before it still read from the pipe and the
  // error file.
  FileActions actions;
  // The read end closes in this process on return. If it stayed open, writes after the child had
  // gone would fill the pipe instead of failing.
  UniqueFd input_read;
  UniqueFd input_write;
  if (command.input_pipe) {
    int ends[2];
    // Close-on-exec keeps the write end out of programs that other threads start meanwhile; a copy
    // there would hold back the end of input after close_input.
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(Error::from_errno(errno).context("cannot make a pipe"));
    input_read.reset(ends[0]);
    input_write.reset(ends[1]);
    TRY_VOID(check(posix_spawn_file_actions_adddup2(&actions.actions, input_read.get(), STDIN_FILENO)));
  }
  UniqueFd error_file;
  if (command.error_file) {
    // Opened here rather than in the child, so a relative path is taken from this process's folder
    // and a failure can name the file.
    auto opened = open_file(*command.error_file, command.error_append ? Open::append : Open::truncate);
    if (!opened)
      return fail(
          std::move(opened).error().context(fmt::format("cannot open {}", command.error_file->string())));
    error_file = std::move(*opened);
    TRY_VOID(check(posix_spawn_file_actions_adddup2(&actions.actions, error_file.get(), STDERR_FILENO)));
  }
  if (command.working_folder)
    TRY_VOID(check(posix_spawn_file_actions_addchdir_np(&actions.actions, command.working_folder->c_str())));
  // Descriptors opened without close-on-exec (by a library, say) must not
  // leak into the new program: it could hold a lock or a listener open.
  TRY_VOID(check(posix_spawn_file_actions_addclosefrom_np(&actions.actions, STDERR_FILENO + 1)));

  // A blocked-signal mask and ignored signals both survive exec, so without these attributes the
  // new program would inherit them. The mask and the default set take effect only through the two
  // flags set below.
  Attributes attributes;
  sigset_t none;
  sigemptyset(&none);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  TRY_VOID(check(posix_spawnattr_setsigmask(&attributes.attributes, &none)));
  TRY_VOID(check(posix_spawnattr_setsigdefault(&attributes.attributes, &pipe_signal)));
  TRY_VOID(check(
      posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)));

  // glibc reports a failed chdir or exec in the child through the return
  // value, so a program that cannot run is known before this returns.
  pid_t pid = 0;
  const int rc =
      posix_spawn(&pid, program.c_str(), &actions.actions, &attributes.attributes, argv.data(), envp.data());
  if (rc != 0) return fail(Error::from_errno(rc));
  return Child(pid, std::move(input_write));
}

}  // namespace tovik::platform
