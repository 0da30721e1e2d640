#pragma once

// One conversation with the realm's account service: a QUIC connection, one
// control stream on it, the hello, a sign-in request and its answer, then
// any number of further requests, each with its answer.
//
// Every call blocks on this thread's reactor, which also drives the
// connection; a session stays on the thread that opened it.
//
//   auto session = TRY(AccountSession::remembered(address, trust, token, 0));
//   JoinTicket ticket = session.ticket("");
//   std::move(session).close();
//
// Opening fails with the typed refusals of sign_in_errors.hpp as the
// outermost error (Banned, Refused, CredentialsRejected, OutOfDate), or with
// the transport's and the protocol's errors unchanged.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "client/link.hpp"
#include "client/realtime.hpp"
#include "client/sign_in_errors.hpp"
#include "protocol/account.hpp"
#include "transport/address.hpp"

namespace tovik_client::account {

inline constexpr std::uint16_t kProtocolVersion = 165;
inline constexpr std::string_view kBuild = "rc-2026-12-07.1";
inline constexpr std::size_t kTokenLength = 64;
inline constexpr std::uint32_t kCloseCode = 0;
inline constexpr std::string_view kCloseReason = "account control complete";
// How long close() waits for the connection to end.
inline constexpr auto kCloseWait = std::chrono::seconds(5);

class AccountSession {
 public:
  using AccountRequest = tovik_protocol::account::AccountRequest;
  using AccountResponse = tovik_protocol::account::AccountResponse;

  // Connects through `door`, sends the hello and `request` (the sign-in) and
  // reads the answer: an Authenticated answer with a 64-byte token opens the
  // session. A failed opening leaves no connection of a direct door behind.
  static tovik::Result<AccountSession> open_at(realtime::Door door, AccountRequest request);
  // open_at with a direct door.
  static tovik::Result<AccountSession> open(tovik_transport::SocketAddress address, std::string trust,
                                            AccountRequest request);

  // The four sign-in forms.
  static tovik::Result<AccountSession> login(tovik_transport::SocketAddress address, std::string trust,
                                             std::string username, std::string password);
  static tovik::Result<AccountSession> login_accepting(tovik_transport::SocketAddress address,
                                                       std::string trust, std::string username,
                                                       std::string password, std::uint16_t terms);
  static tovik::Result<AccountSession> remembered(tovik_transport::SocketAddress address, std::string trust,
                                                  std::string token, std::uint16_t terms);
  static tovik::Result<AccountSession> resume(tovik_transport::SocketAddress address, std::string trust,
                                              std::string token);

  // One request and its answer, whatever the answer is (Rejected included).
  tovik::Result<AccountResponse> request(const AccountRequest& request);

  // The ticket that lets the game client enter with this session.
  tovik_protocol::account::JoinTicket ticket(std::string character_id) const;

  // Closes the connection (code 0, "account control complete") and waits up
  // to 5 s for it to end. A shared gateway connection stays open, so the
  // wait then takes the full 5 s unless the gateway goes away sooner.
  void close() &&;

  // The session token (64 bytes) and the remember token the server sent.
  const std::string& token() const;
  const std::optional<std::string>& remember() const;
  const link::Link& link() const;

  // Destruction closes a direct connection with code 0 and "account control
  // complete", without waiting.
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
