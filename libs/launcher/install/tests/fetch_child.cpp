// The install worker in a process of its own, for the tests that kill an
// install part way: it opens the launcher folder as the window does, takes
// the build the shell would start as the running one, and installs what the
// given latest.json offers. Each event goes to standard error, one a line.
//
//   tovik-install-child <launcher folder> <latest.json file>

#include <fmt/format.h>

#include <filesystem>
#include <variant>

#include "json/parse.hpp"
#include "launcher-shell/shell.hpp"
#include "launcher/folder/folder.hpp"
#include "launcher/install/work.hpp"
#include "platform/files.hpp"
#include "update/http/http.hpp"

namespace {

namespace fs = std::filesystem;
namespace install = tovik_launcher::install;

std::string line_of(const install::Event& event) {
  struct Line {
    std::string operator()(const install::Progress& p) const {
      return fmt::format("Progress {} {}", p.done, p.total);
    }
    std::string operator()(const install::Installed& i) const { return "Installed " + i.build; }
    std::string operator()(const install::Checked& c) const {
      return fmt::format("Checked {} {}", c.n, c.of);
    }
    std::string operator()(const install::Repaired& r) const { return fmt::format("Repaired {}", r.count); }
    std::string operator()(const install::Paused&) const { return "Paused"; }
    std::string operator()(const install::Failed& f) const { return "Failed " + f.text; }
  };
  return std::visit(Line{}, event);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fmt::print(stderr, "usage: tovik-install-child <launcher folder> <latest.json file>\n");
    return 2;
  }
  const fs::path root = argv[1];
  auto folder = tovik_launcher::folder::Folder::open(root);
  if (!folder) {
    fmt::print(stderr, "cannot open the folder: {}\n", folder.error().to_string());
    return 1;
  }
  auto running = tovik_launcher::folder::Running::find(*folder, tovik_launcher_shell::pick(root).pack);
  if (!running) {
    fmt::print(stderr, "no running build: {}\n", running.error().to_string());
    return 1;
  }
  // The cap of the update check's fetch, which brings latest.json otherwise.
  auto text = tovik::platform::read_capped(argv[2], tovik_update::http::max_get_bytes);
  if (!text) {
    fmt::print(stderr, "cannot read {}: {}\n", argv[2], text.error().to_string());
    return 1;
  }
  auto latest = tovik_json::parse(*text);
  if (!latest) {
    fmt::print(stderr, "latest.json: {}\n", latest.error().to_string());
    return 1;
  }
  auto [sender, receiver] = tovik::channel<install::Event>();
  install::fetch(*folder, *running, std::move(*latest), std::move(sender), tovik_launcher::Context{});
  bool installed = false;
  for (;;) {
    auto got = receiver.try_receive();
    const auto* event = std::get_if<install::Event>(&got);
    if (event == nullptr) break;
    fmt::print(stderr, "{}\n", line_of(*event));
    installed = std::holds_alternative<install::Installed>(*event);
  }
  return installed ? 0 : 1;
}
