#include "window/opener.hpp"

#include <filesystem>
#include <optional>

#include "base/utf8.hpp"
#include "json/write.hpp"
#include "platform/atomic_file.hpp"
#include "platform/narrow_path.hpp"
#include "platform/process.hpp"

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
  // Refused before the hook too, so that what a test sees recorded is what a
  // player's browser would be handed.
  if (!url.starts_with("https://") && !url.starts_with("http://")) return;
  if (const std::optional<std::string> forms = tovik::platform::variable(forms_variable)) {
    // An empty name is no folder: the file would land in whatever folder
    // the window happens to run in.
    if (!forms->empty()) {
      // Written on the frame for a harness that reads it at once: no flush
      // to wait for.
      (void)tovik::platform::write_atomic(tovik::platform::path_from_text(*forms) / web_sign_in_file,
                                          web_sign_in_json(url), tovik::platform::Access::shared,
                                          tovik::platform::Sync::skip);
    }
    return;
  }
  browser_.open(std::string(url));
}

}  // namespace tovik_window::ui
