#include "window/opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "base/utf8.hpp"
#include "json/write.hpp"
#include "platform/atomic_file.hpp"

extern char** environ;

namespace tovik_window::ui {

std::string web_sign_in_json(std::string_view url) {
  std::string out = "{";
  tovik_json::write_key(out, "url");
  tovik_json::write_string(out, tovik::utf8::lossy(url));
  out += '}';
  return out;
}

void Opener::open_url(std::string_view url) {
  reap();
  if (const char* forms = std::getenv(std::string(forms_variable).c_str())) {
    // An empty name is no folder: the file would land in whatever folder
    // the window happens to run in.
    if (*forms != '\0') {
      // Written on the frame for a harness that reads it at once: no flush
      // to wait for.
      (void)tovik::platform::write_atomic(std::filesystem::path(forms) / web_sign_in_file,
                                          web_sign_in_json(url), tovik::platform::Access::shared,
                                          tovik::platform::Sync::skip);
    }
    return;
  }
  if (!url.starts_with("https://") && !url.starts_with("http://")) return;
  const std::string address(url);
  char program[] = "xdg-open";
  char* argv[] = {program, const_cast<char*>(address.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) == 0) starters_.push_back(pid);
}

void Opener::reap() {
  std::erase_if(starters_, [](pid_t pid) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    return got == pid || got < 0;
  });
}

}  // namespace tovik_window::ui
