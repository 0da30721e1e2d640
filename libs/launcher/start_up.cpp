#include <chrono>
#include <utility>

#include "launcher-choice/folder.hpp"
#include "launcher/account/sign_in.hpp"
#include "launcher/editor/channel.hpp"
#include "launcher/install/install.hpp"
#include "launcher/install/work.hpp"
#include "launcher/launcher.hpp"
#include "launcher/reports/reports.hpp"
#include "update/crash/session_sweep.hpp"

namespace tovik_launcher {
namespace {

// A game whose session file has not been touched for this long is taken to
// have ended without closing it; a shorter grace would close the session of
// a game that is still running beside a second launcher window.
constexpr std::chrono::seconds crash_sweep_grace{150};

}  // namespace

Launcher Launcher::start_up(folder::Folder folder, folder::Running running, Context context,
                            Clock::time_point now) {
  install::tidy(folder, running);
  install::FollowedAtStart followed = install::follow_at_start(std::move(folder), running);
  folder = std::move(followed.folder);

  const std::filesystem::path game = folder.game();
  if (auto swept = tovik_update::crash::sweep(folder.crashes(), crash_sweep_grace); !swept) {
    context.diagnostics("crash folder: " + swept.error().to_string());
  }

  // One read serves both: nothing writes the two files in between. The
  // crash reports go out under the account name of the settings, which may
  // differ from the one of a kept sign-in.
  auto [settings, kept] = account::remembered(game);
  reports::send_at_start(folder.portal, game, settings.username, context);
  const bool reports_off = reports::switched_off(game);
  editor::Loaded channel = editor::load(folder.root);

  Launcher launcher = from_parts(std::move(folder), std::move(running), std::move(context), now);
  launcher.notice = std::move(followed.notice);
  if (kept) {
    launcher.sign_in = std::move(*kept);
  } else {
    launcher.sign_in.username = std::move(settings.username);
  }
  launcher.remember = settings.remember;
  launcher.crash_reports_on = !reports_off;
  launcher.editor_channel = std::move(channel);
  launcher.check();
  return launcher;
}

}  // namespace tovik_launcher
