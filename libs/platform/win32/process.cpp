#include "platform/process.hpp"

#include <io.h>
#include <windows.h>

#include <fcntl.h>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/files.hpp"
#include "platform/system_error.hpp"
#include "platform/win32/command_line.hpp"
#include "platform/win32/paths.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/utf16.hpp"

namespace tovik::platform {
namespace {

// Without a console window of its own: the game and the editor are window
// programs, and a console program started here would otherwise open one.
constexpr DWORD creation_flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;

// A process's current folder lives in a buffer of MAX_PATH characters that
// also holds a final backslash and the NUL, whatever the path's prefix: no
// program starts in a longer one (and Wine's start crashes on one).
constexpr std::size_t longest_working_folder_chars = MAX_PATH - 2;

// A handle closed when it goes out of scope.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      if (*this) ::CloseHandle(handle_);
      handle_ = other.release();
    }
    return *this;
  }
  ~OwnedHandle() {
    if (*this) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, nullptr); }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_ = nullptr;
};

// A variable's name ends at the first "=" after its first byte: the
// system's own entries for the drives' folders begin with "=" ("=C:=C:\").
std::string_view name_of(std::string_view entry) {
  const std::size_t equals = entry.find('=', 1);
  return equals == std::string_view::npos ? entry : entry.substr(0, equals);
}

std::wstring_view name_of(std::wstring_view entry) {
  const std::size_t equals = entry.find(L'=', 1);
  return equals == std::wstring_view::npos ? entry : entry.substr(0, equals);
}

// The system's comparison of names, which ignores case ("Path" is "PATH").
int compare_names(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                TRUE);
}

bool same_name(std::string_view a, std::string_view b) {
  auto wide_a = win32::to_utf16(a);
  auto wide_b = win32::to_utf16(b);
  // A name that is not UTF-8 reaches no process; it matches only itself.
  if (!wide_a || !wide_b) return a == b;
  return compare_names(*wide_a, *wide_b) == CSTR_EQUAL;
}

template <class Text>
bool holds_nul(const Text& text) {
  return text.find(typename Text::value_type{}) != Text::npos;
}

Error invalid(std::string message) { return Error::io(ERROR_INVALID_PARAMETER, std::move(message)); }

// The system would cut a string at its first NUL and so run or open
// something other than what the caller named.
Status check_no_nul(const Command& command) {
  if (holds_nul(command.program.native())) return fail(invalid("the program path holds a NUL byte"));
  for (const std::string& argument : command.arguments)
    if (holds_nul(argument)) return fail(invalid("an argument holds a NUL byte"));
  for (const std::string& entry : command.environment)
    if (holds_nul(entry)) return fail(invalid("an environment entry holds a NUL byte"));
  if (command.working_folder && holds_nul(command.working_folder->native()))
    return fail(invalid("the working folder holds a NUL byte"));
  if (command.error_file && holds_nul(command.error_file->native()))
    return fail(invalid("the error file path holds a NUL byte"));
  return {};
}

Result<std::wstring> wide(std::string_view text, std::string_view what) {
  auto out = win32::to_utf16(text);
  if (!out) return fail(Error::io(out.error().os_error(), fmt::format("{} is not UTF-8 text", what)));
  return out;
}

// The block CreateProcessW takes: "NAME=value" entries, each ended by a NUL,
// sorted by name as the system keeps its own, and one more NUL at the end.
Result<std::wstring> environment_block(const Environment& environment) {
  std::vector<std::wstring> entries;
  entries.reserve(environment.size());
  for (const std::string& entry : environment) entries.push_back(TRY(wide(entry, "an environment entry")));
  std::ranges::stable_sort(entries, [](const std::wstring& a, const std::wstring& b) {
    return compare_names(name_of(a), name_of(b)) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  // An empty block still needs its two NULs.
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// An inheritable copy of `handle` for the new process; nothing when there is
// no valid handle to copy (a window program has no standard handles).
OwnedHandle inheritable_copy(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return {};
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
    return {};
  return OwnedHandle(copy);
}

// The list of handles the new process inherits: only these, whatever else of
// this process is inheritable at the moment (another thread's pipe, say).
class HandleList {
 public:
  HandleList() = default;
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;
  ~HandleList() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }

  // `handles` must outlive the process's creation.
  Status set(std::span<const HANDLE> handles) {
    SIZE_T bytes = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &bytes);
    storage_ = std::make_unique<std::max_align_t[]>(bytes / sizeof(std::max_align_t) + 1);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &bytes)) return fail(last_error());
    list_ = list;
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                     const_cast<HANDLE*>(handles.data()), handles.size_bytes(), nullptr,
                                     nullptr))
      return fail(last_error());
    return {};
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::unique_ptr<std::max_align_t[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

Environment current_environment() {
  Environment out;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return out;
  for (const wchar_t* entry = block; *entry != L'\0';) {
    const std::wstring_view text(entry);
    entry += text.size() + 1;
    // Entries without a value separator are malformed; skipped, as on Linux.
    if (name_of(text).size() == text.size()) continue;
    out.push_back(win32::to_utf8(text));
  }
  ::FreeEnvironmentStringsW(block);
  return out;
}

std::optional<std::string> variable(std::string_view name) {
  const Result<std::wstring> wide_name = win32::to_utf16(name);
  if (!wide_name || wide_name->empty() || wide_name->find(L'=') != std::wstring::npos) return std::nullopt;
  std::wstring value(128, L'\0');
  // The value may grow between the calls; a few rounds settle it.
  for (int round = 0; round < 4; ++round) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD size =
        ::GetEnvironmentVariableW(wide_name->c_str(), value.data(), static_cast<DWORD>(value.size()));
    // Set but empty gives 0 too, without an error.
    if (size == 0)
      return ::GetLastError() == ERROR_SUCCESS ? std::optional<std::string>(std::string()) : std::nullopt;
    if (size < value.size()) {
      value.resize(size);
      return win32::to_utf8(value);
    }
    value.resize(size);
  }
  return std::nullopt;
}

void remove_variable(Environment& environment, std::string_view name) {
  std::erase_if(environment, [&](const std::string& entry) {
    const std::string_view entry_name = name_of(entry);
    return entry_name.size() < entry.size() && same_name(entry_name, name);
  });
}

Status set_own_variable(std::string_view name, std::optional<std::string_view> value) {
  const std::wstring wide_name = TRY(wide(name, "a variable's name"));
  const std::wstring wide_value = value ? TRY(wide(*value, "a variable's value")) : std::wstring();
  // The C runtime's call rather than the system's alone: it keeps the
  // runtime's own copy, which std::getenv reads, in step with the system's.
  if (const errno_t rc = ::_wputenv_s(wide_name.c_str(), wide_value.c_str()); rc != 0)
    return fail(system_error(std::error_code(rc, std::generic_category())));
  return {};
}

void set_variable(Environment& environment, std::string_view name, std::string_view value) {
  remove_variable(environment, name);
  std::string entry;
  entry.reserve(name.size() + 1 + value.size());
  entry.append(name).append("=").append(value);
  environment.push_back(std::move(entry));
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      input_(std::move(other.input_)),
      exit_(other.exit_),
      handle_(std::exchange(other.handle_, -1)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    pid_ = std::exchange(other.pid_, -1);
    input_ = std::move(other.input_);
    exit_ = other.exit_;
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

// Closing the handle neither waits for the process nor ends it; nothing is
// left of a process once it has ended and its last handle is closed.
Child::~Child() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Status Child::write_input(std::string_view bytes) {
  if (!input_) return fail(Error::io(ERROR_INVALID_HANDLE, "the process has no open input pipe"));
  return write_all(input_.get(), bytes);
}

void Child::close_input() { input_.reset(); }

Result<std::optional<Exit>> Child::try_wait() {
  if (exit_) return exit_;
  if (handle_ == -1) return fail(system_error(ERROR_INVALID_HANDLE));
  const auto process = reinterpret_cast<HANDLE>(handle_);
  const DWORD waited = ::WaitForSingleObject(process, 0);
  if (waited == WAIT_TIMEOUT) return std::optional<Exit>();
  if (waited != WAIT_OBJECT_0) return fail(last_error());
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) return fail(last_error());
  // The code's 32 bits are kept as they are: a crash's exception code
  // (0xC0000005) reads back whole through exit_code_of.
  exit_ = Exit{.code = static_cast<int>(code)};
  ::CloseHandle(process);
  handle_ = -1;
  return exit_;
}

Result<Exit> Child::wait_until(Deadline deadline) {
  for (;;) {
    const std::optional<Exit> exit = TRY(try_wait());
    if (exit) return *exit;
    const auto now = Clock::now();
    if (now >= deadline)
      return fail(Error::of_kind(Kind::deadline_elapsed,
                                 fmt::format("process {} did not end by its deadline", pid_)));
    // Waits on the process itself, up to the deadline, rounded up so that
    // the wait never ends just short of it and spins.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    const auto wait_ms = static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
    if (::WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), wait_ms) == WAIT_FAILED)
      return fail(last_error());
  }
}

Result<Child> start_process(const Command& command) {
  TRY_VOID(check_no_nul(command));
  if (command.program.empty()) return fail(system_error(ERROR_FILE_NOT_FOUND));
  // No Windows path holds a quote; the command line could not carry one.
  if (command.program.native().find(L'"') != std::wstring::npos)
    return fail(system_error(ERROR_INVALID_NAME));

  // Made absolute here, against this process's folder, so that neither the
  // working folder nor the system's search for programs changes what runs.
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::absolute(command.program, ec);
  if (ec) return fail(system_error(ec.value()).context("cannot find the current folder"));

  std::wstring folder;
  if (command.working_folder) {
    folder = std::filesystem::absolute(*command.working_folder, ec).native();
    if (ec) return fail(system_error(ec.value()).context("cannot find the current folder"));
    const std::size_t prefix = folder.starts_with(LR"(\\?\)") ? 4 : 0;
    if (folder.size() - prefix > longest_working_folder_chars)
      return fail(system_error(ERROR_FILENAME_EXCED_RANGE));
  }

  std::vector<std::wstring> arguments;
  arguments.reserve(command.arguments.size());
  for (const std::string& argument : command.arguments)
    arguments.push_back(TRY(wide(argument, "an argument")));
  std::wstring line = win32::command_line(command.program.native(), arguments);
  const std::wstring environment = TRY(environment_block(command.environment));

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;

  UniqueFd input_write;
  OwnedHandle input_read;
  if (command.input_pipe) {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    // Neither end is inheritable by default; the child's end becomes so only
    // to go through the handle list below.
    if (!::CreatePipe(&read, &write, nullptr, 0)) return fail(last_error().context("cannot make a pipe"));
    input_read = OwnedHandle(read);
    OwnedHandle write_end(write);
    if (!::SetHandleInformation(read, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
      return fail(last_error().context("cannot make a pipe"));
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(write), _O_WRONLY | _O_BINARY);
    if (fd < 0) return fail(system_error(ERROR_TOO_MANY_OPEN_FILES).context("cannot make a pipe"));
    write_end.release();
    input_write.reset(fd);
  }
  OwnedHandle input = command.input_pipe ? OwnedHandle() : inheritable_copy(::GetStdHandle(STD_INPUT_HANDLE));
  OwnedHandle output = inheritable_copy(::GetStdHandle(STD_OUTPUT_HANDLE));
  OwnedHandle error;
  if (command.error_file) {
    auto opened = open_file(*command.error_file, command.error_append ? Open::append : Open::truncate);
    if (!opened)
      return fail(
          std::move(opened).error().context(fmt::format("cannot open {}", command.error_file->string())));
    // The descriptor's handle is this process's own; the new one gets a copy.
    error = inheritable_copy(reinterpret_cast<HANDLE>(::_get_osfhandle(opened->get())));
    if (!error)
      return fail(last_error().context(fmt::format("cannot open {}", command.error_file->string())));
  } else {
    error = inheritable_copy(::GetStdHandle(STD_ERROR_HANDLE));
  }
  startup.StartupInfo.hStdInput = command.input_pipe ? input_read.get() : input.get();
  startup.StartupInfo.hStdOutput = output.get();
  startup.StartupInfo.hStdError = error.get();

  std::vector<HANDLE> inherited;
  for (const HANDLE handle :
       {startup.StartupInfo.hStdInput, startup.StartupInfo.hStdOutput, startup.StartupInfo.hStdError})
    if (handle != nullptr) inherited.push_back(handle);
  HandleList list;
  DWORD flags = creation_flags;
  if (!inherited.empty()) {
    TRY_VOID(list.set(inherited));
    startup.lpAttributeList = list.get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  PROCESS_INFORMATION started{};
  const std::wstring program_path = win32::system_path(program);
  if (!::CreateProcessW(program_path.c_str(), line.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE,
                        flags, const_cast<wchar_t*>(environment.c_str()),
                        command.working_folder ? folder.c_str() : nullptr, &startup.StartupInfo, &started))
    // Some of the system's words name the program ("Bad EXE format for
    // %1."): they are given its path, so that they read whole.
    return fail(win32::system_error_naming(static_cast<int>(::GetLastError()), program));
  ::CloseHandle(started.hThread);
  Child child(static_cast<pid_t>(started.dwProcessId), std::move(input_write));
  child.handle_ = reinterpret_cast<std::intptr_t>(started.hProcess);
  return child;
}

}  // namespace tovik::platform
