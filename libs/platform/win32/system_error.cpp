#include "platform/system_error.hpp"

#include <windows.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/system_error_system.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/utf16.hpp"

namespace tovik::platform {
namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which mingw's headers lack.
constexpr DWORD disk_quota_exceeded = 1295;

// The system's words with the places for names left out: some messages name
// what failed ("Bad EXE format for %1."), and no names are given here. What
// was around a place closes up ("Bad EXE format for."), and a sentence that
// began with one begins with a capital.
std::string without_inserts(std::string_view words) {
  const auto digit = [&](std::size_t at) {
    return at < words.size() && words[at] >= '0' && words[at] <= '9';
  };
  const auto closes = [&](std::size_t at) {
    return at < words.size() && std::string_view(" .,:").find(words[at]) != std::string_view::npos;
  };
  std::string out;
  out.reserve(words.size());
  for (std::size_t at = 0; at < words.size(); ++at) {
    if (words[at] != '%' || !digit(at + 1) || words[at + 1] == '0') {
      out += words[at];
      continue;
    }
    // The place: %1, %12, or with a printf form, %1!u!. `at` ends on its
    // last character.
    ++at;
    while (digit(at + 1)) ++at;
    if (at + 1 < words.size() && words[at + 1] == '!') {
      if (const std::size_t end = words.find('!', at + 2); end != std::string_view::npos) at = end;
    }
    if (out.ends_with("0x")) out.resize(out.size() - 2);
    while (out.ends_with(' ') && closes(at + 1)) out.pop_back();
    if (out.empty() || out.ends_with('\n')) {
      while (at + 1 < words.size() && words[at + 1] == ' ') ++at;
      if (at + 1 < words.size() && words[at + 1] >= 'a' && words[at + 1] <= 'z') {
        out += static_cast<char>(words[at + 1] - 'a' + 'A');
        ++at;
      }
    }
  }
  return out;
}

// Whether every place for a name in `words` is a plain %1, which one
// argument fills; %% and %0 and the line-break forms (%n, %r) are no places.
bool only_first_place(std::wstring_view words) {
  for (std::size_t at = words.find(L'%'); at != std::wstring_view::npos; at = words.find(L'%', at + 2)) {
    if (at + 1 >= words.size()) return true;
    const wchar_t next = words[at + 1];
    if (next < L'1' || next > L'9') continue;
    if (next != L'1') return false;
    if (at + 2 < words.size() && ((words[at + 2] >= L'0' && words[at + 2] <= L'9') || words[at + 2] == L'!'))
      return false;
  }
  return true;
}

// The system's text for `code`: with its places left in (none given), or
// with `arguments` in them.
std::wstring message_of(int code, const DWORD_PTR* arguments) {
  wchar_t* text = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                      (arguments == nullptr ? FORMAT_MESSAGE_IGNORE_INSERTS : FORMAT_MESSAGE_ARGUMENT_ARRAY);
  const DWORD length =
      ::FormatMessageW(flags, nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0,
                       reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
  std::wstring words;
  if (length > 0 && text != nullptr) words.assign(text, length);
  if (text != nullptr) ::LocalFree(text);
  return words;
}

}  // namespace

Failure failure_of(int code) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return Failure::not_found;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Failure::exists;
    case ERROR_ACCESS_DENIED:
      return Failure::access_denied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return Failure::in_use;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_NOT_ENOUGH_QUOTA:
    case disk_quota_exceeded:
      return Failure::disk_full;
    case WSAEWOULDBLOCK:
      return Failure::would_block;
    case WSAEINTR:
      return Failure::interrupted;
    case ERROR_DIR_NOT_EMPTY:
      return Failure::not_empty;
    case ERROR_FILE_TOO_LARGE:
      return Failure::too_long;
    case WSAETIMEDOUT:
      return Failure::timed_out;
    default:
      return Failure::other;
  }
}

namespace system {

int last_code() { return static_cast<int>(::GetLastError()); }

std::string words_of(int code) { return without_inserts(win32::to_utf8(message_of(code, nullptr))); }

}  // namespace system

Error win32::system_error_naming(int code, const std::filesystem::path& name) {
  const std::wstring words = message_of(code, nullptr);
  if (words.find(L'%') == std::wstring::npos || !only_first_place(words)) return system_error(code);
  // Only what the system names a file by: a long path's \\?\ prefix is no
  // part of what the player knows it as.
  std::wstring shown = name.native();
  if (shown.starts_with(LR"(\\?\)")) shown.erase(0, 4);
  const DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(shown.c_str())};
  const std::wstring filled = message_of(code, arguments);
  if (filled.empty()) return system_error(code);
  return Error::system(code, system::shown_words(code, win32::to_utf8(filled)));
}

}  // namespace tovik::platform

namespace tovik::platform {
namespace {

// The system's code for an errno that the C runtime reports, for the ones
// that mean something to the callers; 0 for the others.
DWORD code_of_errno(int value) {
  switch (value) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case EBUSY:
      return ERROR_SHARING_VIOLATION;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EAGAIN:
      return WSAEWOULDBLOCK;
    case EINTR:
      return WSAEINTR;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EFBIG:
      return ERROR_FILE_TOO_LARGE;
    case ETIMEDOUT:
      return WSAETIMEDOUT;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    default:
      return 0;
  }
}

}  // namespace

// The C++ library reports the system's code for most calls and the C
// runtime's errno for a few; both become the system's code where one fits.
// Another errno keeps its words but not its number as the code, which would
// read as an unrelated system code (EIO is 5, ERROR_ACCESS_DENIED).
Error system_error(const std::error_code& code) {
  if (code.category() == std::system_category()) return system_error(code.value());
  if (const DWORD own = code_of_errno(code.value()); own != 0) return system_error(static_cast<int>(own));
  return Error::io(ERROR_GEN_FAILURE, fmt::format("{} (C runtime error {})", code.message(), code.value()));
}

}  // namespace tovik::platform
