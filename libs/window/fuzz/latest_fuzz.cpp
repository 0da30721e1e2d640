// libFuzzer target: the portal's latest.json, which is not signed, through
// the update plan and the build notes the window shows. The folder is fixed:
// portal http://127.0.0.1:1, app pc-shell-1, the bundled build b1 at version
// 7 with its game, and b9 refused. A fetch must name a plain build that is
// neither running nor refused, a new launcher must be looked for on the
// folder's own portal, and the notes must come out as UTF-8 lines within
// their cap.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "base/test_support/fuzz.hpp"
#include "base/test_support/temp_dir.hpp"
#include "base/utf8.hpp"
#include "json/parse.hpp"
#include "launcher-choice/folder.hpp"
#include "launcher/folder/folder.hpp"
#include "launcher/install/install.hpp"
#include "platform/files.hpp"
#include "update/store/names.hpp"
#include "window/markdown.hpp"
#include "window/notes.hpp"

namespace {

using tovik::test_support::require;

namespace fs = std::filesystem;
namespace names = tovik_launcher_choice::folder;
namespace install = tovik_launcher::install;
using tovik_launcher::folder::Folder;
using tovik_launcher::folder::Running;

constexpr std::string_view portal = "http://127.0.0.1:1";
// Must agree with the bundled pack that laid() writes, as refused_build must with the refused
// file; otherwise check_plan compares against the wrong names.
constexpr std::string_view running_build = "b1";
constexpr std::string_view refused_build = "b9";

// A failure to create the folders is ignored because the write after it then fails and aborts.
void put(const fs::path& path, std::string_view text) {
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);
  if (!tovik::platform::write_plain(path, text)) std::abort();
}

struct Laid {
  Folder folder;
  Running running;
};

// Lays the folder out on the first call and returns the same one afterwards, so inputs differ only
// in latest.json. The directory is declared first, so it exists before the folder is opened and is
// destroyed after it.
const Laid& laid() {
  static const tovik::test_support::TempDir dir("tovik-latest-fuzz");
  static const Laid once = [] {
    const fs::path& top = dir.path();
    put(top / names::launcher_file,
        R"({"server":"127.0.0.1:2","portal":"http://127.0.0.1:1/","platform":"w","app":"pc-shell-1"})");
    // The size of 4 is the length of "game", the content written for this file below.
    put(top / names::bundled_folder / names::bundled_pack_file,
        R"({"build":"b1","version":7,"app":"pc-shell-1","files":[{"path":"tovik-viewer.exe","sha256":)"
        R"("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","size":4}]})");
    put(top / names::bundled_folder / "tovik-viewer.exe", "game");
    put(top / names::game_folder / names::refused_file, "b9\n");
    put(top / names::server_certificate_file, "certificate");
    put(top / "signers.json", R"({"version":1,"signers":[{"id":"alpha","kind":"ed25519",)"
                              R"("public_key":"5FJxNWL4/24gBJ83WYvL0mJ9I0gALmIK9BzgU7toAYY="}]})");
    auto folder = Folder::open(top);
    if (!folder) std::abort();
    auto running = Running::find(*folder, std::nullopt);
    // Without a running game the plan would be made for another situation than the one the checks
    // assume, so the set-up stops here.
    if (!running || !running->has_game()) std::abort();
    return Laid{std::move(*folder), std::move(*running)};
  }();
  return once;
}

// Checks the three outcomes that carry a build or an address; any other outcome passes unchecked.
void check_plan(const tovik_json::Value& latest) {
  const Laid& at = laid();
  const install::Plan plan = install::plan(latest, at.folder, at.running);
  if (const auto* fetch = std::get_if<install::Fetch>(&plan)) {
    require(tovik_update::plain_name(fetch->build));
    require(fetch->build != running_build && fetch->build != refused_build);
  } else if (const auto* refused = std::get_if<install::Refused>(&plan)) {
    require(refused->build == refused_build);
  } else if (const auto* new_launcher = std::get_if<install::NewLauncher>(&plan)) {
    require(new_launcher->address.starts_with(std::string(portal) + "/"));
  }
}

void check_notes(const tovik_json::Value& latest) {
  require(tovik::utf8::valid(tovik_window::ui::build_line(latest)));
  for (const std::string_view name : {"whats_new", "known_issues"}) {
    // When a name is repeated, the last member counts. The input may be any JSON value, not just
    // an object.
    const tovik_json::Value* member = latest.find_last(name);
    const std::string* text = member == nullptr ? nullptr : member->string();
    // A missing note, or one that is not a string, has nothing to cut or split.
    if (text == nullptr) continue;
    const std::string cut = tovik_window::ui::first_characters(*text, tovik_window::ui::max_note_characters);
    require(tovik::utf8::valid(cut));
    // The cap counts characters and size() counts bytes; a UTF-8 character takes at most 4 bytes.
    require(cut.size() <= 4 * tovik_window::ui::max_note_characters);
    for (const auto& line : tovik_window::ui::plain_markdown(cut)) {
      require(tovik::utf8::valid(line.text));
      // Each entry is one line to draw, so a line break left inside it would mean the split had
      // failed.
      require(line.text.find('\n') == std::string::npos);
    }
  }
}

}  // namespace

// Input that is not JSON is dropped without a finding. The bytes have no terminating zero, so the
// view takes its length from size.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto latest = tovik_json::parse(bytes);
  if (!latest) return 0;
  check_plan(*latest);
  check_notes(*latest);
  return 0;
}
