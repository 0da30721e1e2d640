#pragma once

// Every web address the window opens goes through Opener::open_url, so the
// forms hook catches all of them and a test never starts a browser.

#include <string>
#include <string_view>

#include "platform/browser.hpp"

namespace tovik_window::ui {

// The folder variable of the forms hook, read anew at each address.
inline constexpr std::string_view forms_variable = "TOVIK_LAUNCHER_FORMS";
inline constexpr std::string_view web_sign_in_file = "web-sign-in.json";

// {"url":"..."}, with bytes that are not UTF-8 written as U+FFFD so that the
// file stays JSON.
std::string web_sign_in_json(std::string_view url);

class Opener {
 public:
  // Only an http or https address goes anywhere; any other is dropped, since
  // a local path or another scheme would make the desktop open or run a file.
  // With the forms variable set: writes web-sign-in.json in that folder (the
  // folder is not created, an empty name names none; a failure is ignored)
  // and opens nothing.
  // Otherwise hands the address to the desktop's browser (xdg-open on
  // Linux), without a shell and without waiting. Reports nothing either way.
  void open_url(std::string_view url);

  // Collects the browser starters that have ended; never waits.
  void reap() { browser_.reap(); }

 private:
  tovik::platform::BrowserStarter browser_;
};

}  // namespace tovik_window::ui
