#include "testbed/website/website.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/decimal.hpp"
#include "base/hex.hpp"
#include "base/sha256.hpp"
#include "platform/random.hpp"
#include "update/http/curl.hpp"

namespace tovik::testbed::website {
namespace {

constexpr std::size_t challenge_chars = 43;
constexpr std::size_t code_bytes = 32;
constexpr std::size_t token_bytes = 32;
constexpr long browser_timeout_ms = 20000;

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

std::string percent_encoded(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += fmt::format("%{:02X}", u);
    }
  }
  return out;
}

std::string random_hex(std::size_t bytes) {
  std::vector<std::uint8_t> buffer(bytes);
  if (!platform::random_bytes(buffer)) std::abort();
  return hex::encode(buffer);
}

std::string field(const std::vector<std::pair<std::string, std::string>>& fields, std::string_view name) {
  for (const auto& [n, v] : fields) {
    if (n == name) return v;
  }
  return {};
}

bool base64url(std::string_view text) {
  return std::ranges::all_of(
      text, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_'; });
}

// The sign-in the launcher asked for, when it is well formed.
std::optional<Login> login_of(const std::vector<std::pair<std::string, std::string>>& fields) {
  Login login{field(fields, "port"), field(fields, "state"), field(fields, "challenge"),
              field(fields, "method")};
  const auto port = parse_decimal<std::uint16_t>(login.port);
  if (!port || *port == 0 || login.state.empty() || login.challenge.size() != challenge_chars ||
      !base64url(login.challenge) || login.method != "S256") {
    return std::nullopt;
  }
  return login;
}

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

std::vector<std::pair<std::string, std::string>> form_fields(std::string_view text) {
  auto decoded = [](std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        out += ' ';
      } else if (s[i] == '%' && i + 2 < s.size()) {
        const auto byte = hex::decode(s.substr(i + 1, 2));
        if (byte && byte->size() == 1) {
          out += static_cast<char>((*byte)[0]);
          i += 2;
        } else {
          out += '%';
        }
      } else {
        out += s[i];
      }
    }
    return out;
  };
  std::vector<std::pair<std::string, std::string>> fields;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    const std::size_t equals = piece.find('=');
    if (!piece.empty()) {
      fields.emplace_back(decoded(piece.substr(0, equals)), equals == std::string_view::npos
                                                                ? std::string()
                                                                : decoded(piece.substr(equals + 1)));
    }
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return fields;
}

std::string s256(std::string_view verifier) {
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const Sha256::Digest digest = Sha256::of(verifier);
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const std::uint8_t byte : digest) {
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += alphabet[(bits >> count) & 0x3f];
    }
  }
  if (count > 0) out += alphabet[(bits << (6 - count)) & 0x3f];
  return out;
}

Result<std::unique_ptr<Website>> Website::start(Options options) {
  std::unique_ptr<Website> site(new Website());
  site->options_ = std::move(options);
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
    return form_page(*login, "That account name or password is wrong.");
  }
  const std::string code = random_hex(code_bytes);
  {
    const std::lock_guard lock(mutex_);
    pending_[code] = Pending{login->challenge, login->port};
  }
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
    const std::lock_guard lock(mutex_);
    // A code is good for one exchange, right or wrong.
    if (auto it = pending_.find(exchange.code); it != pending_.end()) {
      exchange.verified = it->second.port == exchange.port && it->second.challenge == s256(exchange.verifier);
      pending_.erase(it);
    }
    exchanges_.push_back(exchange);
    if (!exchange.verified) return json(400, R"({"error":"invalid_grant"})");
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

namespace {

struct Page {
  long status = 0;
  std::string body;
  std::string location;
};

std::size_t keep(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

Result<Page> fetch(const std::string& url, const std::optional<std::string>& post,
                   const std::optional<std::string>& trusted_ca_file) {
  tovik_update::http::init_curl();
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return fail("cannot make a curl handle");
  Page page;
  std::array<char, CURL_ERROR_SIZE> error{};
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error.data());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, browser_timeout_ms);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keep);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &page.body);
  if (post) curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, post->c_str());
  if (trusted_ca_file) curl_easy_setopt(easy, CURLOPT_CAINFO, trusted_ca_file->c_str());
  const CURLcode result = curl_easy_perform(easy);
  if (result == CURLE_OK) {
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &page.status);
    char* location = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
    if (location != nullptr) page.location = location;
  }
  curl_easy_cleanup(easy);
  if (result != CURLE_OK)
    return fail("cannot fetch {}: {}: {}", url, curl_easy_strerror(result), error.data());
  return page;
}

}  // namespace

Result<Visit> visit_as_browser(const std::string& login_address, std::string_view account,
                               std::string_view password, const std::optional<std::string>& trusted_ca_file,
                               bool follow) {
  Visit visit;
  const Page login = TRY(fetch(login_address, std::nullopt, trusted_ca_file));
  visit.login_status = login.status;
  if (login.status != 200) return visit;
  // The form posts its hidden fields, which carry the login address's query.
  const std::size_t question = login_address.find('?');
  const std::string form_address = login_address.substr(0, question);
  const std::string query =
      question == std::string::npos ? std::string() : login_address.substr(question + 1);
  const Page form = TRY(fetch(
      form_address,
      fmt::format("{}&account={}&password={}", query, percent_encoded(account), percent_encoded(password)),
      trusted_ca_file));
  visit.form_status = form.status;
  visit.redirect = form.location;
  if (form.location.empty() || !follow) return visit;
  const Page done = TRY(fetch(form.location, std::nullopt, trusted_ca_file));
  visit.done_status = done.status;
  visit.done_page = done.body;
  return visit;
}

}  // namespace tovik::testbed::website
