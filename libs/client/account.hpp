#pragma once

// One conversation with the realm's account service: a QUIC connection, one
// control stream on it, the hello, a sign-in request and its answer, then
// any number of further requests, each with its answer.
//
// Every call blocks on this thread's reactor, which also drives the
// connection; a session stays on the thread that opened it.
//
// Every call that waits takes an absolute deadline from its caller, which
// bounds the whole call; inside it each step still keeps its own limit (the
// handshake connect_deadline, each frame frame_deadline, the wait in close
// close_deadline), so a caller that wants only those passes now + the
// call's *_deadline below, and a sign-in worker can bound a whole sign-in
// (several calls) with one instant. A deadline that passes gives the
// deadline_elapsed error under the step's context ("world connect deadline
// exceeded (local ...)", "read deadline exceeded", ...).
//
//   const Deadline by = Clock::now() + sign_in_deadline;
//   auto session = TRY(AccountSession::remembered(address, trust, token, 0, by));
//   JoinTicket ticket = session.ticket("");
//   std::move(session).close(Clock::now() + close_deadline);
//
// Opening fails with the typed refusals of sign_in_errors.hpp as the
// outermost error (Banned, Refused, CredentialsRejected, OutOfDate), or with
// the transport's and the protocol's errors unchanged.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "client/link.hpp"
#include "client/realtime.hpp"
#include "protocol/join_ticket.hpp"
#include "transport/address.hpp"
#include "transport/frame.hpp"
#include "transport/quic.hpp"

namespace tovik_protocol::account {
struct AccountRequest;
struct AccountResponse;
}  // namespace tovik_protocol::account

namespace tovik_client::account {

using tovik::Deadline;

inline constexpr std::uint16_t protocol_version = 165;
inline constexpr std::string_view build_label = "rc-2026-12-07.1";
inline constexpr std::size_t token_bytes = 64;
inline constexpr std::uint32_t close_code = 0;
inline constexpr std::string_view close_reason = "account control complete";
// How long close() waits for the connection to end.
inline constexpr auto close_deadline = std::chrono::seconds(5);

// The longest each call takes when every step uses its whole limit: a
// sign-in is the handshake and three frames (hello, sign-in request,
// answer), a request two frames. now + these bounds nothing tighter than
// the steps do.
inline constexpr auto sign_in_deadline =
    tovik_transport::connect_deadline + 3 * tovik_transport::frame_deadline;
inline constexpr auto request_deadline = 2 * tovik_transport::frame_deadline;

class AccountSession {
 public:
  using AccountRequest = tovik_protocol::account::AccountRequest;
  using AccountResponse = tovik_protocol::account::AccountResponse;

  // Connects through `door` (its handshake within connect_deadline), opens
  // the control stream, sends the hello and `request` (the sign-in) and
  // reads the answer, each frame within frame_deadline, all before
  // `deadline`: an Authenticated answer with a token of token_bytes opens
  // the session. A failed opening leaves no connection of a direct door
  // behind.
  static tovik::Result<AccountSession> open_at(realtime::Door door, AccountRequest request,
                                               Deadline deadline);
  // open_at with a direct door.
  static tovik::Result<AccountSession> open(tovik_transport::SocketAddress address, std::string trust,
                                            AccountRequest request, Deadline deadline);

  // The four sign-in forms.
  static tovik::Result<AccountSession> login(tovik_transport::SocketAddress address, std::string trust,
                                             std::string username, std::string password, Deadline deadline);
  static tovik::Result<AccountSession> login_accepting(tovik_transport::SocketAddress address,
                                                       std::string trust, std::string username,
                                                       std::string password, std::uint16_t terms,
                                                       Deadline deadline);
  static tovik::Result<AccountSession> remembered(tovik_transport::SocketAddress address, std::string trust,
                                                  std::string token, std::uint16_t terms, Deadline deadline);
  static tovik::Result<AccountSession> resume(tovik_transport::SocketAddress address, std::string trust,
                                              std::string token, Deadline deadline);

  // One request and its answer, whatever the answer is (Rejected included),
  // each frame within frame_deadline and both before `deadline`.
  tovik::Result<AccountResponse> request(const AccountRequest& request, Deadline deadline);

  // The ticket that lets the game client enter with this session. Never
  // waits.
  tovik_protocol::account::JoinTicket ticket(std::string character_id) const;

  // Closes the connection (close_code, close_reason) and waits for it to end
  // until `deadline`, at most close_deadline. A shared gateway connection
  // stays open, so the wait then takes all of that unless the gateway goes
  // away sooner. Never fails.
  void close(Deadline deadline) &&;

  // The session token (token_bytes) and the remember token the server sent.
  const std::string& token() const;
  const std::optional<std::string>& remember() const;
  const link::Link& link() const;

  // Destruction closes a direct connection with close_code and
  // close_reason, without waiting.
  ~AccountSession();
  AccountSession(AccountSession&&) noexcept;
  AccountSession& operator=(AccountSession&&) noexcept;
  AccountSession(const AccountSession&) = delete;
  AccountSession& operator=(const AccountSession&) = delete;

 private:
  struct Parts;
  explicit AccountSession(std::unique_ptr<Parts> parts);

  // Empty once moved from or closed.
  std::unique_ptr<Parts> parts_;
};

}  // namespace tovik_client::account
