#pragma once

// The sign-in worker: opens an account session at the realm with the
// credentials, gets a join ticket and ends with the credentials to keep.
//
//   launcher.signing_in = account::sign_in(folder, sign_in, remember, context);
//   // once a frame: signing_in->try_receive()

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/channel.hpp"
#include "base/error.hpp"
#include "launcher/account/sign_in.hpp"
#include "launcher/context.hpp"
#include "launcher/folder/folder.hpp"
#include "protocol/join_ticket.hpp"
#include "transport/address.hpp"
#include "transport/reactor.hpp"

namespace tovik_launcher::account {

struct Signed {
  SignIn credentials;  // as the worker ended with them
  tovik_protocol::account::JoinTicket ticket;
  tovik_transport::SocketAddress address;  // the realm's socket address
};

struct SignInFailed {
  std::string text;
  bool saved_sign_in_ended = false;  // the realm refused the saved token as ended
  // The realm refused the browser's one-time token: it can never work again,
  // so the launcher must not keep offering it.
  bool one_time_rejected = false;
};

using SignInOutcome = std::variant<Signed, SignInFailed>;

// How one run signs in, chosen from the credentials and the remember setting.
namespace way {
struct OneTime {
  std::string token;
};
struct Saved {
  std::string token;
};
struct PasswordAndRemember {
  std::string username;
  std::string password;
};
struct Password {
  std::string username;
  std::string password;
};
}  // namespace way
using Way = std::variant<way::OneTime, way::Saved, way::PasswordAndRemember, way::Password>;

// Starts the worker with copies of what it needs; the receiving end of its
// one outcome. The whole sign-in is bounded by the account session's
// sign_in_deadline from the moment the worker begins, the close after it by
// its close_deadline.
tovik::Receiver<SignInOutcome> sign_in(const folder::Folder& folder, SignIn credentials, bool remember,
                                       const Context& context);

// The worker's body: blocks until the realm has answered or `deadline`.
SignInOutcome run(const folder::Folder& folder, SignIn credentials, bool remember, tovik::Deadline deadline);

// Opens the session the way asks for at `address`, takes the join ticket and
// the remember token the realm sent, and closes the session. The session's
// own errors, their typed refusals kept.
tovik::Result<std::pair<tovik_protocol::account::JoinTicket, std::optional<std::string>>> ask(
    Way way, std::string trust, const tovik_transport::SocketAddress& address, tovik::Deadline deadline);

// A realm address as launcher.json holds it ("host:port", "[v6]:port") as
// the first socket address the system's lookup gives.
tovik::Result<tovik_transport::SocketAddress> resolve(std::string_view text);

}  // namespace tovik_launcher::account
