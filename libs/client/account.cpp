/*
 * Opens an account session, carries its requests and closes it. The sign-in forms build an
 * AccountRequest and pass through open() to open_at(), which connects, sends the hello and the
 * request, and lets judge() turn the single answer into a token or a typed error. Success puts the
 * connection, streams and tokens into one Parts, whose lifetime is that of the session. An empty
 * parts_ marks a session that was moved from or closed.
 */
#include "client/account.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "client/sign_in_errors.hpp"
#include "protocol/account.hpp"
#include "protocol/request.hpp"
#include "transport/frame.hpp"

namespace tovik_client::account {

using tovik_protocol::account::AccountRequest;
using tovik_protocol::account::AccountResponse;

// Members are destroyed in reverse order, so the streams and the link go before the endpoint they
// were opened from.
struct AccountSession::Parts {
  tovik_transport::Endpoint endpoint;
  link::Link link;
  tovik_transport::SendStream send;
  tovik_transport::RecvStream recv;
  std::string token;
  std::optional<std::string> remember;

  // Also runs when a session is dropped without close(); Link::close skips a shared connection.
  ~Parts() { link.close(close_code, close_reason); }
};

namespace {

using tovik::Clock;

// A step with a limit of its own gets that limit from now, inside the
// caller's deadline for the whole call.
Deadline step_deadline(Deadline whole, Clock::duration limit) {
  // With 3 seconds left in the whole call and a limit of 5, the step gets 3; with 60 left it gets
  // 5.
  return std::min(whole, Clock::now() + limit);
}

// Must be called right before each frame, because the limit counts from the moment of the call.
Deadline next_frame_by(Deadline whole) { return step_deadline(whole, tovik_transport::frame_deadline); }

// The session that an answer to the sign-in opens, or the refusal it says.
tovik::Status judge(AccountResponse& answer, std::string& token, std::optional<std::string>& remember) {
  // token and remember are written only in this branch, so a refusal leaves the caller's strings
  // alone.
  if (auto* yes = std::get_if<AccountResponse::Authenticated>(&answer.message)) {
    // Checked before anything is moved, so a token of the wrong length opens no session.
    if (yes->token.size() != token_bytes) return tovik::fail("invalid session token");
    token = std::move(yes->token);
    remember = std::move(yes->remember);
    return {};
  }
  if (auto* banned = std::get_if<AccountResponse::Banned>(&answer.message)) {
    return tovik::fail(error(Banned{std::move(banned->until), std::move(banned->reason)}));
  }
  if (auto* rejected = std::get_if<AccountResponse::Rejected>(&answer.message)) {
    const std::string& reason = rejected->reason;
    if (reason == "authentication_required") return tovik::fail(error(CredentialsRejected{}));
    // Both reasons become OutOfDate, with the server's word kept in the message; reasons not named
    // here end up as Refused.
    if (reason == "protocol_version_or_authorization" || reason == "build_not_allowed") {
      return tovik::fail(realtime::error(realtime::OutOfDate{"account handshake rejected: " + reason}));
    }
    return tovik::fail(error(Refused{std::move(rejected->reason)}));
  }
  // An answer that belongs to another request: a plain message, so that
  // callers do not take it for wrong credentials.
  return tovik::fail("authentication rejected");
}

}  // namespace

AccountSession::AccountSession(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
// Defaulted here rather than in the header because unique_ptr needs the complete Parts to destroy
// it.
AccountSession::~AccountSession() = default;
AccountSession::AccountSession(AccountSession&&) noexcept = default;
// Assigning over an open session destroys its Parts first, which closes its direct connection.
AccountSession& AccountSession::operator=(AccountSession&&) noexcept = default;

// Each TRY returns at the first failing step, and all steps share the one absolute deadline, so
// time spent connecting is taken from the frames.
tovik::Result<AccountSession> AccountSession::open_at(realtime::Door door, AccountRequest request,
                                                      Deadline deadline) {
  auto [endpoint, link] = TRY(realtime::open(std::move(door), deadline));
  auto [send, recv] = TRY(link.open_control(deadline));

  std::string hello;
  // The hello is a Request of the general protocol, serialized by hand, while what follows on the
  // stream is an AccountRequest. Nothing is read between the two, so a refused hello shows up in
  // the answer to the sign-in.
  tovik_protocol::serialize(hello, tovik_protocol::Request{tovik_protocol::Request::AccountHello{
                                       protocol_version, std::string(build_label)}});
  TRY_VOID(tovik_transport::send_bytes(send, hello, next_frame_by(deadline)));
  TRY_VOID(tovik_transport::send(send, request, next_frame_by(deadline)));

  AccountResponse answer = TRY(tovik_transport::receive<AccountResponse>(recv, next_frame_by(deadline)));
  std::string token;
  std::optional<std::string> remember;
  TRY_VOID(judge(answer, token, remember));
  // Built in place: a moved-from Parts would close a connection it no
  // longer holds.
  return AccountSession(std::make_unique<Parts>(std::move(endpoint), std::move(link), std::move(send),
                                                std::move(recv), std::move(token), std::move(remember)));
}

tovik::Result<AccountSession> AccountSession::open(tovik_transport::SocketAddress address, std::string trust,
                                                   AccountRequest request, Deadline deadline) {
  return open_at(realtime::Door{realtime::Door::Direct{address, std::move(trust)}}, std::move(request),
                 deadline);
}

tovik::Result<AccountSession> AccountSession::login(tovik_transport::SocketAddress address, std::string trust,
                                                    std::string username, std::string password,
                                                    Deadline deadline) {
  // Sends 0 and false where login_accepting sends the caller's terms and true.
  return open(address, std::move(trust),
              AccountRequest{AccountRequest::Login{std::move(username), std::move(password), 0, false}},
              deadline);
}

tovik::Result<AccountSession> AccountSession::login_accepting(tovik_transport::SocketAddress address,
                                                              std::string trust, std::string username,
                                                              std::string password, std::uint16_t terms,
                                                              Deadline deadline) {
  return open(address, std::move(trust),
              AccountRequest{AccountRequest::Login{std::move(username), std::move(password), terms, true}},
              deadline);
}

tovik::Result<AccountSession> AccountSession::remembered(tovik_transport::SocketAddress address,
                                                         std::string trust, std::string token,
                                                         std::uint16_t terms, Deadline deadline) {
  return open(address, std::move(trust), AccountRequest{AccountRequest::Remembered{std::move(token), terms}},
              deadline);
}

tovik::Result<AccountSession> AccountSession::resume(tovik_transport::SocketAddress address,
                                                     std::string trust, std::string token,
                                                     Deadline deadline) {
  return open(address, std::move(trust), AccountRequest{AccountRequest::Resume{std::move(token)}}, deadline);
}

// Answers are paired with requests by order alone, so one call has to finish before the next
// starts. The send and the wait for the answer each get a fresh frame limit.
tovik::Result<AccountResponse> AccountSession::request(const AccountRequest& request, Deadline deadline) {
  if (!parts_) return tovik::fail("the account session is closed");
  TRY_VOID(tovik_transport::send(parts_->send, request, next_frame_by(deadline)));
  return tovik_transport::receive<AccountResponse>(parts_->recv, next_frame_by(deadline));
}

// Copies the token, so the ticket outlives the session; after a close or a move the ticket carries
// an empty token.
tovik_protocol::account::JoinTicket AccountSession::ticket(std::string character_id) const {
  return {parts_ ? parts_->token : std::string(), std::move(character_id)};
}

// Callable on an rvalue only, since it uses the session up; a second call finds parts_ empty and
// returns at once.
void AccountSession::close(Deadline deadline) && {
  if (!parts_) return;
  // The close has to come before the wait, which otherwise would sit until its limit on a healthy
  // connection.
  parts_->link.close(close_code, close_reason);
  // Whether the connection ended in time changes nothing for the caller.
  [[maybe_unused]] const auto ended = parts_->link.closed(step_deadline(deadline, close_deadline));
  // Makes later requests fail with "the account session is closed" instead of using ended streams.
  parts_.reset();
}

// These three need an open session, as they read parts_ without a check. The references last until
// the session is closed, destroyed or assigned over.
const std::string& AccountSession::token() const { return parts_->token; }
const std::optional<std::string>& AccountSession::remember() const { return parts_->remember; }
const link::Link& AccountSession::link() const { return parts_->link; }

}  // namespace tovik_client::account
