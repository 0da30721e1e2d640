#include "launcher/account/sign_in.hpp"
#include "launcher/launcher.hpp"
#include "launcher/signup/jobs.hpp"

namespace tovik_launcher::signup {

void keep(Launcher& launcher, const std::optional<std::string>& remember) {
  if (!remember) return;
  launcher.sign_in.token = *remember;
  // A job brings a token back only for a sign-in the player chose to keep,
  // so it is saved with remember on whatever this run's setting says.
  if (auto notice = account::remember(launcher.folder.game(), launcher.sign_in, true)) {
    launcher.notice = std::move(*notice);
  }
}

}  // namespace tovik_launcher::signup
