#include <chrono>
#include <utility>

#include "json/parse.hpp"
#include "lang/table.hpp"
#include "launcher-choice/folder.hpp"
#include "launcher/install/install.hpp"
#include "launcher/install/work.hpp"
#include "launcher/keys/keys.hpp"
#include "launcher/launcher.hpp"
#include "launcher/words.hpp"
#include "platform/spawn.hpp"
#include "update/crash/session_markers.hpp"
#include "update/http/http.hpp"
#include "update/signing/signers.hpp"

namespace tovik_launcher {
namespace {

// The portal's latest release, or nothing: an unreachable portal, an error
// answer and a body that is no JSON all mean the same to the player.
std::optional<tovik_json::Value> fetch_latest(const folder::Folder& folder, const Context& context) {
  auto client = folder.client(context.portal);
  if (!client) return std::nullopt;
  auto body = tovik_update::http::get(*client, "/" + folder.platform + "/latest.json");
  if (!body) return std::nullopt;
  auto parsed = tovik_json::parse(*body);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// The body of the check worker. The signer pass runs before the answer is
// sent, so that a change it applies is in signers.json when consider reads
// the signers again.
void check_worker(const folder::Folder& folder, const Context& context,
                  const tovik::Sender<std::optional<tovik_json::Value>>& answer) {
  std::optional<tovik_json::Value> latest = fetch_latest(folder, context);
  if (auto followed = keys::follow(folder, latest ? *latest : tovik_json::Value(nullptr),
                                   std::chrono::system_clock::now(), context);
      !followed) {
    context.diagnostics("key change: " + followed.error().to_string());
  }
  answer.send(std::move(latest));
}

}  // namespace

void Launcher::check() {
  // A new check could start a second fetch over the running download or
  // repair, and the step would lose the first one's result.
  if (downloading || repairing) return;
  auto [sender, receiver] = tovik::channel<std::optional<tovik_json::Value>>();
  // A refused thread drops the sender unrun, which the step takes as a check
  // that brought nothing.
  tovik::platform::spawn([folder = folder, context = context, sender = std::move(sender)] {
    check_worker(folder, context, sender);
  });
  update = update::Checking{};
  checking = std::move(receiver);
}

void Launcher::consider(std::optional<tovik_json::Value> answer) {
  if (!answer) {
    if (running.has_game()) {
      update = update::Offline{};
    } else {
      update = update::Failed{text("launcher.launcher.cannot_reach_the_update_server")};
    }
    return;
  }
  // A key change that the check worker just applied must count for the
  // download it may start; an unreadable file keeps the set we have.
  if (auto signers = tovik_update::signing::SignerSet::read(folder.root))
    folder.signers = std::move(*signers);
  const install::Plan plan = install::plan(*answer, folder, running);
  latest = *answer;

  if (const auto* fetch = std::get_if<install::Fetch>(&plan)) {
    auto [sender, receiver] = tovik::channel<install::Event>();
    // A refused thread drops the sender unrun: the step sees the queue gone
    // and shows the update as stopped.
    tovik::platform::spawn([folder = folder, running = running, latest = std::move(*answer),
                            sender = std::move(sender), context = context]() mutable {
      install::fetch(std::move(folder), std::move(running), std::move(latest), std::move(sender),
                     std::move(context));
    });
    update = update::Downloading{.build = fetch->build, .done = 0, .total = 0};
    downloading = std::move(receiver);
  } else if (const auto* new_launcher = std::get_if<install::NewLauncher>(&plan)) {
    update = update::NewLauncher{new_launcher->address};
  } else if (const auto* refused = std::get_if<install::Refused>(&plan)) {
    if (running.has_game()) {
      update = update::Refused{refused->build};
    } else {
      update = update::Failed{text("launcher.launcher.the_newest_build_did_not")};
    }
  } else if (!running.has_game()) {
    update = update::Failed{text("launcher.launcher.the_update_server_offers_no")};
  } else {
    update = update::Ready{};
    // Only a downloaded build can be repaired from the portal; the folder's
    // own build has no pack there to compare against.
    if (running.downloaded && install::repair_wanted(folder)) {
      repair();
    }
  }
}

}  // namespace tovik_launcher
