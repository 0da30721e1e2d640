#pragma once

// The sign-in worker: opens an account session at the realm with the
// credentials, gets a join ticket and ends with the credentials to keep.

#include <string>
#include <variant>

#include "base/channel.hpp"
#include "launcher/account/sign_in.hpp"
#include "launcher/context.hpp"
#include "launcher/folder/folder.hpp"
#include "protocol/account.hpp"
#include "transport/address.hpp"

namespace tovik_launcher::account {

struct Signed {
  SignIn credentials;  // as the worker ended with them
  tovik_protocol::account::JoinTicket ticket;
  tovik_transport::SocketAddress address;  // the realm's socket address
};

struct SignInFailed {
  std::string text;
  bool saved_sign_in_ended = false;  // the realm refused the saved token as ended
};

using SignInOutcome = std::variant<Signed, SignInFailed>;

// Starts the worker with copies of what it needs; the receiving end of its
// one outcome.
tovik::Receiver<SignInOutcome> sign_in(const folder::Folder& folder, SignIn credentials, bool remember,
                                       const Context& context);

}  // namespace tovik_launcher::account
