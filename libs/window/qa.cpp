#include "window/qa.hpp"

#include <system_error>

#include "base/utf8.hpp"
#include "json/parse.hpp"
#include "launcher/state_dump.hpp"
#include "platform/atomic_file.hpp"
#include "platform/files.hpp"
#include "platform/process_id.hpp"
#include "update/store/names.hpp"

namespace tovik_window::ui {

namespace fs = std::filesystem;

std::string picture_name(std::string_view bytes) {
  const auto document = tovik_json::parse(bytes);
  if (!document || document->object() == nullptr) return std::string(default_picture_name);
  const tovik_json::Value* name = document->find_last("name");
  if (name == nullptr || name->string() == nullptr || !tovik_update::plain_name(*name->string())) {
    return std::string(default_picture_name);
  }
  return *name->string();
}

std::optional<std::string> take_capture_request(const fs::path& qa_directory) {
  const fs::path path = qa_directory / capture_file;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
  auto bytes = tovik::platform::read_capped(path, max_capture_request_bytes, tovik::platform::Longer::cut);
  if (!bytes) return std::nullopt;
  fs::remove(path, ec);
  return picture_name(*bytes);
}

void write_state(const fs::path& qa_directory, const tovik_launcher::Launcher& launcher) {
  // The snapshot is replaced whole, so that a harness polling it never meets
  // half a file, and never waits for the disk: it is rewritten every
  // dump_interval on the frame, and the next one replaces it anyway.
  (void)tovik::platform::write_atomic(
      qa_directory / state_file,
      tovik::utf8::lossy(tovik_launcher::state_dump(launcher, tovik::platform::own_process_id())),
      tovik::platform::Access::shared, tovik::platform::Sync::skip);
}

bool save_picture(const fs::path& qa_directory, std::string_view name, const Image& image) {
  const std::optional<std::string> png = encode_png(image);
  if (!png) return false;
  // Written on the frame: a harness reads it long before the disk would
  // need it, so the frame does not wait for a flush.
  return tovik::platform::write_atomic(qa_directory / (std::string(name) + ".png"), *png,
                                       tovik::platform::Access::shared, tovik::platform::Sync::skip)
      .has_value();
}

}  // namespace tovik_window::ui
