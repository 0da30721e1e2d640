#include "window/opener.hpp"

#include <cstdlib>
#include <filesystem>

#include "base/utf8.hpp"
#include "json/write.hpp"
#include "platform/atomic_file.hpp"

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
  browser_.open(std::string(url));
}

}  // namespace tovik_window::ui
