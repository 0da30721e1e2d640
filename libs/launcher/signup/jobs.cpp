#include "launcher/signup/jobs.hpp"

#include <utility>

#include "client/account.hpp"
#include "client/lobby.hpp"
#include "client/sign_in_errors.hpp"
#include "lang/format.hpp"
#include "lang/table.hpp"
#include "launcher/account/worker.hpp"
#include "platform/spawn.hpp"
#include "protocol/account.hpp"

namespace tovik_launcher::signup {
namespace {

using tovik::Clock;
using tovik::Deadline;
using tovik_transport::SocketAddress;
namespace session = tovik_client::account;
namespace protocol = tovik_protocol::account;

// The longest a job waits for the realm: its session's opening and its one
// request, each step still within the session's own limits.
constexpr auto job_deadline = session::sign_in_deadline + session::request_deadline;

// The launcher accepted no terms of use on this path: the remembered token
// stands on terms the player already accepted.
constexpr std::uint16_t no_terms = 0;

tovik::Result<session::AccountSession> open_remembered(const SocketAddress& address, std::string trust,
                                                       std::string token, Deadline deadline) {
  return session::AccountSession::remembered(address, std::move(trust), std::move(token), no_terms, deadline);
}

// The realm's word that the remembered token is no longer good, wherever the
// opening's chain carries it.
bool token_refused(const tovik::Error& error) {
  return tovik::find_payload_in_chain<session::CredentialsRejected>(error) != nullptr;
}

Done failed(std::string_view text) { return done::Failed{std::string(text)}; }

}  // namespace

Realm realm_of(const folder::Folder& folder) {
  return Realm{.address = folder.gateway ? *folder.gateway : folder.server, .trust = folder.trust};
}

Work signing_out(std::string trust, std::string token) {
  return [trust = std::move(trust), token = std::move(token)](
             const SocketAddress& address, Deadline deadline) mutable -> tovik::Result<Done> {
    auto opened = open_remembered(address, std::move(trust), std::move(token), deadline);
    if (!opened) {
      const auto outcome =
          token_refused(opened.error()) ? done::Outcome::AlreadyEnded : done::Outcome::NotTold;
      return done::SignedOut{outcome};
    }
    // The session's new remember token is dropped with the session: the
    // saved sign-in is being ended.
    auto answer = opened->request(protocol::AccountRequest{protocol::AccountRequest::Logout{}}, deadline);
    // Only an accepted sign-out has ended the sign-in at the realm; a refusal
    // or any other answer leaves it alive there, so the player must not be
    // told it ended everywhere.
    if (answer && std::holds_alternative<protocol::AccountResponse::Ok>(answer->message)) {
      return done::SignedOut{done::Outcome::Everywhere};
    }
    return done::SignedOut{done::Outcome::NotTold};
  };
}

Work searching_renames(std::string trust, std::string token) {
  return [trust = std::move(trust), token = std::move(token)](
             const SocketAddress& address, Deadline deadline) mutable -> tovik::Result<Done> {
    session::AccountSession opened =
        TRY(open_remembered(address, std::move(trust), std::move(token), deadline));
    std::optional<std::string> remember = opened.remember();
    const protocol::AccountResponse answer =
        TRY(opened.request(protocol::AccountRequest{protocol::AccountRequest::Renames{}}, deadline));
    return renames_found(answer, std::move(remember));
  };
}

Work choosing_name(std::string trust, std::string token, std::string character_id, std::string name) {
  return [trust = std::move(trust), token = std::move(token), character_id = std::move(character_id),
          name = std::move(name)](const SocketAddress& address,
                                  Deadline deadline) mutable -> tovik::Result<Done> {
    session::AccountSession opened =
        TRY(open_remembered(address, std::move(trust), std::move(token), deadline));
    std::optional<std::string> remember = opened.remember();
    const protocol::AccountRequest choice{protocol::AccountRequest::ChooseName{character_id, name}};
    const protocol::AccountResponse answer = TRY(opened.request(choice, deadline));
    return named(answer, name, std::move(remember));
  };
}

Done run(std::string_view address, Work work, Deadline deadline) {
  auto resolved = account::resolve(address);
  if (!resolved) return failed(tovik_client::lobby::unreachable_server());
  // The session ends with `work`: dropping it closes the connection without
  // waiting for the realm to confirm, which the job has no use for.
  auto result = work(*resolved, deadline);
  if (!result) return done::Failed{tovik_client::lobby::sign_in_failure(result.error())};
  return std::move(*result);
}

JobHandle start(std::string address, Work work, Deadline deadline) {
  auto [sender, receiver] = tovik::channel<Done>();
  auto job = std::shared_ptr<Job>(new Job{.mutex = {}, .receiver = std::move(receiver)});
  // When no thread can be made the body goes unrun and takes the sender with
  // it, so the card finds the channel closed and tells the player.
  tovik::platform::spawn([sender = std::move(sender), address = std::move(address), work = std::move(work),
                          deadline]() mutable { sender.send(run(address, std::move(work), deadline)); });
  return job;
}

JobHandle sign_out(Realm realm, std::string token) {
  return start(std::move(realm.address), signing_out(std::move(realm.trust), std::move(token)),
               Clock::now() + job_deadline);
}

JobHandle find_renames(Realm realm, std::string token) {
  return start(std::move(realm.address), searching_renames(std::move(realm.trust), std::move(token)),
               Clock::now() + job_deadline);
}

JobHandle choose_name(Realm realm, std::string token, std::string character_id, std::string name) {
  return start(
      std::move(realm.address),
      choosing_name(std::move(realm.trust), std::move(token), std::move(character_id), std::move(name)),
      Clock::now() + job_deadline);
}

Done renames_found(const protocol::AccountResponse& answer, std::optional<std::string> remember) {
  if (const auto* renames = std::get_if<protocol::AccountResponse::Renames>(&answer.message)) {
    return done::Found{.renames = renames->characters, .remember = std::move(remember)};
  }
  return failed(tovik_lang::text("launcher.signup.the_server_did_not_answer"));
}

Done named(const protocol::AccountResponse& answer, const std::string& name,
           std::optional<std::string> remember) {
  if (std::holds_alternative<protocol::AccountResponse::Ok>(answer.message)) {
    return done::Message{.text = tovik_lang::format("launcher.web.is_ready_to_play", {{"name", name}}),
                         .remember = std::move(remember)};
  }
  if (const auto* rejected = std::get_if<protocol::AccountResponse::Rejected>(&answer.message)) {
    return failed(tovik_client::lobby::refusal_words(rejected->reason));
  }
  return failed(tovik_lang::text("launcher.signup.the_server_did_not_answer"));
}

}  // namespace tovik_launcher::signup
