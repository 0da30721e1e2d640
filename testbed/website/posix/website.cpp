/*
 * Serves the browser sign-in of a test website and the exchange that follows it. A GET of /login
 * shows a form that carries the launcher's port, state, challenge and method along; a POST with a
 * known account stores a pending code and redirects the browser to the launcher's loopback port
 * with it. A POST to /oauth/token then uses up that code, and grants a token if the port and
 * verifier match. Pending codes, scripted answers and the records that tests read are shared
 * between requests and callers, so one mutex guards them; the handlers only read the options.
 */
#include "testbed/website/website.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/decimal.hpp"
#include "base/hex.hpp"
#include "platform/random.hpp"

namespace tovik::testbed::website {
namespace {

// The length of a SHA-256 digest in base64url without padding: 32 bytes are 256 bits, which take
// 43 characters of 6 bits.
constexpr std::size_t challenge_chars = 43;
// Written as hexadecimal, so a code is 64 characters long, and so is a token.
constexpr std::size_t code_bytes = 32;
constexpr std::size_t token_bytes = 32;

// Both kinds of quote are replaced, so the result can stand inside a quoted attribute as well as
// in text.
std::string html_escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string random_hex(std::size_t bytes) {
  std::vector<std::uint8_t> buffer(bytes);
  // There is no fallback: without random bytes the whole process ends, so callers need not handle
  // a failure.
  if (!platform::random_bytes(buffer)) std::abort();
  return hex::encode(buffer);
}

// The first field of that name wins. A missing field and an empty one both give an empty string,
// so callers cannot tell them apart.
std::string field(const std::vector<std::pair<std::string, std::string>>& fields, std::string_view name) {
  for (const auto& [n, v] : fields) {
    if (n == name) return v;
  }
  return {};
}

bool base64url(std::string_view text) {
  // The cast matters because isalnum is undefined for negative values, which a plain char above
  // 127 can have.
  return std::ranges::all_of(
      text, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_'; });
}

// The sign-in the launcher asked for, when it is well formed.
std::optional<Login> login_of(const std::vector<std::pair<std::string, std::string>>& fields) {
  Login login{field(fields, "port"), field(fields, "state"), field(fields, "challenge"),
              field(fields, "method")};
  // The port must fit 16 bits and not be zero, so 70000 and 0 are both refused. The text itself is
  // kept in the login, since later steps compare and print it as text.
  const auto port = parse_decimal<std::uint16_t>(login.port);
  if (!port || *port == 0 || login.state.empty() || login.challenge.size() != challenge_chars ||
      !base64url(login.challenge) || login.method != "S256") {
    return std::nullopt;
  }
  return login;
}

// The content goes into the page as it stands, so any text that came from a request must pass
// through html_escaped first.
Answer html(std::uint16_t status, std::string_view content) {
  Answer answer;
  answer.status = status;
  answer.body = fmt::format(
      "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width\"><title>Corravel: sign in</title>"
      "<body style=\"font-family:sans-serif;max-width:24em;margin:4em auto\">{}</body></html>",
      content);
  answer.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
  return answer;
}

// The four values travel in hidden fields, because the server keeps nothing between showing the
// form and receiving it. They come back in the POST body, where login_of checks them again.
Answer form_page(const Login& login, std::string_view message) {
  std::string hidden;
  auto add = [&hidden](std::string_view name, std::string_view value) {
    hidden += fmt::format(R"(<input type="hidden" name="{}" value="{}">)", name, html_escaped(value));
  };
  add("port", login.port);
  add("state", login.state);
  add("challenge", login.challenge);
  add("method", login.method);
  return html(
      200,
      fmt::format(
          "<h1>Sign in to Corravel</h1>{}<form method=\"post\" action=\"/login\">{}"
          "<p><label>Account name<br><input name=\"account\" autocomplete=\"username\" autofocus></label>"
          "<p><label>Password<br><input name=\"password\" type=\"password\" "
          "autocomplete=\"current-password\"></label>"
          "<p><button type=\"submit\">Sign in</button></form>",
          message.empty() ? std::string() : fmt::format("<p><strong>{}</strong>", message), hidden));
}

Answer json(std::uint16_t status, std::string body) {
  Answer answer;
  answer.status = status;
  answer.body = std::move(body);
  answer.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
  return answer;
}

}  // namespace

Result<std::unique_ptr<Website>> Website::start(Options options) {
  std::unique_ptr<Website> site(new Website());
  site->options_ = std::move(options);
  // The handler holds a plain pointer to the object on the heap, which stays valid when the
  // unique_ptr is moved out to the caller. If the portal fails to start, the site is destroyed
  // with no server, which is why the destructor tests for one.
  Website* self = site.get();
  site->server_ = TRY(Portal::start({.https = site->options_.https,
                                     .port = site->options_.port,
                                     .handler = [self](const Request& r) { return self->handle(r); }}));
  return site;
}

Website::~Website() {
  // The handler refers to this website: no connection may outlive it.
  if (server_) server_->stop();
}

void Website::script_token(Answer answer) {
  const std::lock_guard lock(mutex_);
  scripted_.push_back(std::move(answer));
}

// Returns a copy made under the lock, so the caller can go through it while further requests add
// to the original.
std::vector<Login> Website::logins() const {
  const std::lock_guard lock(mutex_);
  return logins_;
}

std::vector<Exchange> Website::exchanges() const {
  const std::lock_guard lock(mutex_);
  return exchanges_;
}

std::vector<Grant> Website::grants() const {
  const std::lock_guard lock(mutex_);
  return grants_;
}

std::optional<Answer> Website::handle(const Request& request) {
  const std::string_view target(request.target);
  // Without a question mark find gives npos and substr takes the whole target. Paths must match
  // exactly, so /login/ is not served here.
  const std::string_view path = target.substr(0, target.find('?'));
  if (path == "/login" && request.method == "GET") return login_page(request);
  if (path == "/login" && request.method == "POST") return login_form(request);
  if (path == "/oauth/token" && request.method == "POST") return token(request);
  return std::nullopt;
}

Answer Website::login_page(const Request& request) {
  const std::string_view target(request.target);
  const std::size_t question = target.find('?');
  const auto fields = form_fields(question == std::string_view::npos ? "" : target.substr(question + 1));
  {
    // Recorded before the check, so that tests also see the sign-ins that are refused with 400.
    const std::lock_guard lock(mutex_);
    logins_.push_back(
        {field(fields, "port"), field(fields, "state"), field(fields, "challenge"), field(fields, "method")});
  }
  const std::optional<Login> login = login_of(fields);
  if (!login) return html(400, "<h1>This sign-in link is broken.</h1><p>Press Play in the launcher again.");
  return form_page(*login, "");
}

Answer Website::login_form(const Request& request) {
  const auto fields = form_fields(request.body);
  const std::optional<Login> login = login_of(fields);
  if (!login) return html(400, "<h1>This sign-in link is broken.</h1><p>Press Play in the launcher again.");
  const auto account = options_.accounts.find(field(fields, "account"));
  if (account == options_.accounts.end() || account->second != field(fields, "password")) {
    // The form comes back with status 200 and the same hidden fields, so the user can try again
    // without a new link.
    return form_page(*login, "That account name or password is wrong.");
  }
  const std::string code = random_hex(code_bytes);
  {
    const std::lock_guard lock(mutex_);
    // Stored before the redirect is sent, because the launcher may exchange the code as soon as
    // the browser reaches it.
    pending_[code] = Pending{login->challenge, login->port};
  }
  // The state is free text and is percent-encoded for the address. The port needs no encoding, as
  // login_of has accepted it as a number.
  Answer answer = html(302, "<p>Back to the launcher...");
  answer.headers.emplace_back("Location", fmt::format("http://127.0.0.1:{}/done?code={}&state={}",
                                                      login->port, code, percent_encoded(login->state)));
  return answer;
}

Answer Website::token(const Request& request) {
  const auto fields = form_fields(request.body);
  Exchange exchange{field(fields, "code"), field(fields, "verifier"), field(fields, "port")};
  std::optional<Answer> scripted;
  Grant grant;
  {
    // Lookup, removal, record and grant happen under a single lock, so two exchanges of the same
    // code cannot both find it.
    const std::lock_guard lock(mutex_);
    // A code is good for one exchange, right or wrong.
    if (auto it = pending_.find(exchange.code); it != pending_.end()) {
      exchange.verified = it->second.port == exchange.port && it->second.challenge == s256(exchange.verifier);
      pending_.erase(it);
    }
    exchanges_.push_back(exchange);
    if (!exchange.verified) return json(400, R"({"error":"invalid_grant"})");
    // Scripted answers are used up only by exchanges that passed the check, one each in the order
    // they were added. Such an exchange adds no grant.
    if (!scripted_.empty()) {
      scripted = std::move(scripted_.front());
      scripted_.pop_front();
    } else {
      grant.token = random_hex(token_bytes);
      if (options_.remember) grant.remember = random_hex(token_bytes);
      grants_.push_back(grant);
    }
  }
  if (scripted) return std::move(*scripted);
  return json(200, grant.remember
                       ? fmt::format(R"({{"token":"{}","remember":"{}"}})", grant.token, *grant.remember)
                       : fmt::format(R"({{"token":"{}"}})", grant.token));
}

}  // namespace tovik::testbed::website
