#include "launcher/account/worker.hpp"

#include <utility>

namespace tovik_launcher::account {

// Not built yet: signing in at the realm. The queue is gone at once, which
// the frame step tells the player as a failed sign-in.
tovik::Receiver<SignInOutcome> sign_in(const folder::Folder&, SignIn, bool, const Context&) {
  auto [sender, receiver] = tovik::channel<SignInOutcome>();
  return std::move(receiver);
}

}  // namespace tovik_launcher::account
