#include "launcher/account/worker.hpp"

#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/decimal.hpp"
#include "client/account.hpp"
#include "client/lobby.hpp"
#include "client/sign_in_errors.hpp"
#include "lang/table.hpp"
#include "launcher-choice/folder.hpp"
#include "platform/socket.hpp"
#include "platform/spawn.hpp"

namespace tovik_launcher::account {
namespace {

using tovik::Clock;
using tovik::Deadline;
using tovik_transport::SocketAddress;
namespace session = tovik_client::account;

// "host:port" split at its last colon, the brackets of an IPv6 address
// taken off; none when there is no port.
std::optional<std::pair<std::string, std::string>> host_and_port(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return std::pair{std::string(host), std::string(text.substr(colon + 1))};
}

Way way_for(std::string one_time, const SignIn& credentials, bool remember) {
  if (!one_time.empty()) return way::OneTime{std::move(one_time)};
  if (credentials.password.empty() && !credentials.token.empty()) return way::Saved{credentials.token};
  if (remember) return way::PasswordAndRemember{credentials.username, credentials.password};
  return way::Password{credentials.username, credentials.password};
}

tovik::Result<session::AccountSession> open_session(Way way, std::string trust, const SocketAddress& address,
                                                    Deadline deadline) {
  // Every request that has a terms field says the player accepted none.
  constexpr std::uint16_t no_terms = 0;
  if (auto* w = std::get_if<way::OneTime>(&way)) {
    return session::AccountSession::resume(address, std::move(trust), std::move(w->token), deadline);
  }
  if (auto* w = std::get_if<way::Saved>(&way)) {
    return session::AccountSession::remembered(address, std::move(trust), std::move(w->token), no_terms,
                                               deadline);
  }
  if (auto* w = std::get_if<way::PasswordAndRemember>(&way)) {
    return session::AccountSession::login_accepting(address, std::move(trust), std::move(w->username),
                                                    std::move(w->password), no_terms, deadline);
  }
  auto& w = std::get<way::Password>(way);
  return session::AccountSession::login(address, std::move(trust), std::move(w.username),
                                        std::move(w.password), deadline);
}

// The realm has said the saved token is of no further use: it ended, or the
// account must accept new terms before any saved sign-in works again.
bool saved_sign_in_ended(const tovik::Error& error) {
  if (tovik::find_payload<session::CredentialsRejected>(error) != nullptr) return true;
  const auto* refused = tovik::find_payload<session::Refused>(error);
  return refused != nullptr && refused->reason == "terms_required";
}

}  // namespace

tovik::Result<SocketAddress> resolve(std::string_view text) {
  const auto parts = host_and_port(text);
  // A port the lookup would take as a service name is no realm address.
  const auto port = parts ? tovik::parse_decimal<std::uint16_t>(parts->second) : std::nullopt;
  if (!port) {
    return tovik::fail(
        tovik::Error(fmt::format("{} names no port", text)).context(fmt::format("cannot resolve {}", text)));
  }
  const std::vector<SocketAddress> found = TRY(tovik::with_context(
      tovik::platform::resolve(parts->first, *port), fmt::format("cannot resolve {}", text)));
  if (!found.empty()) return found.front();
  return tovik::fail("{} has no address", text);
}

tovik::Result<std::pair<tovik_protocol::account::JoinTicket, std::optional<std::string>>> ask(
    Way way, std::string trust, const SocketAddress& address, Deadline deadline) {
  session::AccountSession opened = TRY(open_session(std::move(way), std::move(trust), address, deadline));
  tovik_protocol::account::JoinTicket ticket = opened.ticket("");
  std::optional<std::string> remember = opened.remember();
  // The ticket is ours already; how the close ends changes nothing.
  std::move(opened).close(Clock::now() + session::close_deadline);
  return std::pair{std::move(ticket), std::move(remember)};
}

SignInOutcome run(const folder::Folder& folder, SignIn credentials, bool remember, Deadline deadline) {
  const std::string& realm = folder.gateway ? *folder.gateway : folder.server;
  auto address = resolve(realm);
  if (!address) return SignInFailed{.text = std::string(tovik_client::lobby::unreachable_server())};

  // A one-time token is spent by this run whatever happens: it never goes
  // back in the credentials.
  std::string one_time = std::exchange(credentials.one_time, {});
  Way way = way_for(std::move(one_time), credentials, remember);
  const bool saved = std::holds_alternative<way::Saved>(way);
  const bool by_one_time = std::holds_alternative<way::OneTime>(way);

  auto answer = ask(std::move(way), folder.trust, *address, deadline);
  if (!answer) {
    const tovik::Error& error = answer.error();
    if (saved && saved_sign_in_ended(error)) {
      std::error_code ignored;
      std::filesystem::remove(folder.game() / tovik_launcher_choice::folder::sign_in_file, ignored);
      return SignInFailed{.text = std::string(tovik_lang::text("launcher.account.your_saved_sign_in_has")),
                          .saved_sign_in_ended = true};
    }
    return SignInFailed{
        .text = tovik_client::lobby::sign_in_failure(error),
        .one_time_rejected =
            by_one_time && tovik::find_payload<session::CredentialsRejected>(error) != nullptr,
    };
  }
  auto& [ticket, new_token] = *answer;
  if (new_token) credentials.token = std::move(*new_token);
  // A saved sign-in stands in for the password, which is never kept beside it.
  if (!credentials.token.empty()) credentials.password.clear();
  return Signed{.credentials = std::move(credentials), .ticket = std::move(ticket), .address = *address};
}

tovik::Receiver<SignInOutcome> sign_in(const folder::Folder& folder, SignIn credentials, bool remember,
                                       const Context&) {
  auto [sender, receiver] = tovik::channel<SignInOutcome>();
  tovik::platform::spawn([sender = std::move(sender), folder = folder, credentials = std::move(credentials),
                          remember]() mutable {
    sender.send(run(folder, std::move(credentials), remember, Clock::now() + session::sign_in_deadline));
  });
  return std::move(receiver);
}

}  // namespace tovik_launcher::account
