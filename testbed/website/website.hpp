#pragma once

// The game's website on loopback, for the browser sign-in in tests and the
// demo. It runs on a testbed Portal (HTTP/1.0 or HTTPS, every request
// recorded) and answers:
//   GET  /login?port=&state=&challenge=&method=S256   records the challenge and
//        shows a page with a form (account name, password, Sign in);
//   POST /login    checks the account and sends the browser on, with a fresh
//        one-time code and the state, to http://127.0.0.1:{port}/done?...;
//   POST /oauth/token   takes code, verifier and port; a code is good once,
//        for its port, and only with the verifier whose S256 challenge went
//        to /login. A good exchange gets the next scripted answer, or else a
//        grant of fresh tokens; a bad one gets 400 {"error":"invalid_grant"}.
// The challenge is checked with this file's own base64url, not the
// launcher's, so that a fault there cannot hide itself.
//
//   auto site = Website::start({.accounts = {{"ann", "pw"}}}).value();
//   site->script_token(Answer{.status = 403, .body = R"({"error":"banned"})"});
//   auto visit = visit_as_browser(login_address, "ann", "pw", std::nullopt).value();
//   site->exchanges();  // what /oauth/token was asked, and whether it checked out

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "testbed/portal/portal.hpp"

namespace tovik::testbed::website {

// A GET of /login, as asked.
struct Login {
  std::string port;
  std::string state;
  std::string challenge;
  std::string method;
};

// One request to /oauth/token.
struct Exchange {
  std::string code;
  std::string verifier;
  std::string port;
  bool verified = false;  // the code was issued for this port and the verifier fits its challenge
};

struct Grant {
  std::string token;
  std::optional<std::string> remember;
};

class Website {
 public:
  struct Options {
    bool https = false;
    std::uint16_t port = 0;
    // Account name to password; the form refuses everyone else.
    std::map<std::string, std::string> accounts{};
    // Grants carry a remember token too.
    bool remember = true;
  };

  static Result<std::unique_ptr<Website>> start(Options options);
  ~Website();
  Website(const Website&) = delete;
  Website& operator=(const Website&) = delete;

  // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>"; HTTPS uses the
  // portal's process_ca().
  std::string address() const { return server_->address(); }
  // The server underneath, for its request record and path scripts.
  Portal& server() { return *server_; }

  // The next good exchange (in order of calls) gets `answer` instead of a grant.
  void script_token(Answer answer);

  std::vector<Login> logins() const;
  std::vector<Exchange> exchanges() const;
  std::vector<Grant> grants() const;

  void stop() { server_->stop(); }

 private:
  struct Pending {
    std::string challenge;
    std::string port;
  };

  Website() = default;
  std::optional<Answer> handle(const Request& request);
  Answer login_page(const Request& request);
  Answer login_form(const Request& request);
  Answer token(const Request& request);

  Options options_;
  std::unique_ptr<Portal> server_;
  mutable std::mutex mutex_;
  std::deque<Answer> scripted_;
  std::map<std::string, Pending> pending_;  // by code
  std::vector<Login> logins_;
  std::vector<Exchange> exchanges_;
  std::vector<Grant> grants_;
  // The testbed host's number for this website, where it runs there.
  std::uint64_t remote_ = 0;
};

// `text` with every byte but the unreserved characters percent-encoded, as a
// form or a query carries it.
std::string percent_encoded(std::string_view text);

// Form fields (application/x-www-form-urlencoded, or a query) decoded, in order.
std::vector<std::pair<std::string, std::string>> form_fields(std::string_view text);

// S256 of a verifier, computed here independently of the launcher.
std::string s256(std::string_view verifier);

// What a browser went through.
struct Visit {
  long login_status = 0;  // the login page
  long form_status = 0;   // the form's answer
  std::string redirect;   // the form's Location, if any
  long done_status = 0;   // the page behind the redirect; 0 when not followed
  std::string done_page;
};

// Plays the player's browser: opens `login_address`, signs in through the
// form with `account` and `password`, and follows the redirect to the
// launcher's loopback listener as a browser would (Host 127.0.0.1:port).
// Without `follow`, stops at the redirect, as a browser that cannot reach
// the launcher does.
Result<Visit> visit_as_browser(const std::string& login_address, std::string_view account,
                               std::string_view password, const std::optional<std::string>& trusted_ca_file,
                               bool follow = true);

}  // namespace tovik::testbed::website
