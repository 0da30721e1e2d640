#include "platform/browser.hpp"

// windows.h first: the others need its types.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include "platform/win32/utf16.hpp"

namespace tovik::platform {
namespace {

// The shell opens whatever it has a handler for (a program, a document, a
// share), not only web pages: only web addresses go to it.
bool is_web_address(std::string_view url) {
  const auto starts = [&](std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      const char c = url[i];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != scheme[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

}  // namespace

void BrowserStarter::open(const std::string& url) {
  if (!is_web_address(url)) return;
  auto wide = win32::to_utf16(url);
  if (!wide) return;
  // The shell's handlers may use COM, on whichever thread calls this.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The browser is not waited for, and no message box is shown on failure.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = wide->c_str();
  info.nShow = SW_SHOWNORMAL;
  ::ShellExecuteExW(&info);
  if (SUCCEEDED(com)) ::CoUninitialize();
}

// The shell hands the address to the browser and keeps no process of ours.
void BrowserStarter::reap() {}

}  // namespace tovik::platform
