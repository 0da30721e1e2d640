#include <windows.h>

#include <memory>

#include "testbed/remote/remote.hpp"

namespace tovik::testbed::remote {
namespace {

// Wine's own translations between its drive paths and the Unix ones, which
// only Wine's kernel32 exports: the host is a Linux program and names every
// file the Unix way. Each answer is allocated on the process heap.
using ToUnix = char*(__cdecl*)(const wchar_t*);
using ToDos = wchar_t*(__cdecl*)(const char*);

struct HeapFree {
  void operator()(void* p) const { ::HeapFree(::GetProcessHeap(), 0, p); }
};

template <class F>
Result<F> wine_call(const char* name) {
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  const FARPROC found = kernel != nullptr ? ::GetProcAddress(kernel, name) : nullptr;
  if (found == nullptr) return fail("{} is missing: the testbed host needs Wine", name);
  return reinterpret_cast<F>(reinterpret_cast<void*>(found));
}

}  // namespace

Result<std::string> host_path(const std::filesystem::path& path) {
  const auto to_unix = TRY(wine_call<ToUnix>("wine_get_unix_file_name"));
  const std::unique_ptr<char, HeapFree> unix_path(to_unix(std::filesystem::absolute(path).c_str()));
  if (!unix_path) return fail("Wine has no Unix path for {}", path.string());
  return std::string(unix_path.get());
}

Result<std::filesystem::path> local_path(const std::string& host_path) {
  const auto to_dos = TRY(wine_call<ToDos>("wine_get_dos_file_name"));
  const std::unique_ptr<wchar_t, HeapFree> dos_path(to_dos(host_path.c_str()));
  if (!dos_path) return fail("Wine has no drive path for {}", host_path);
  return std::filesystem::path(dos_path.get());
}

}  // namespace tovik::testbed::remote
