// The token exchange: one POST to the website, answered with tokens, a ban
// or a refusal. The body is read whatever the status, because a ban comes as
// a 403 with its reason.

#include <curl/curl.h>

#include <fmt/format.h>

#include "json/parse.hpp"
#include "lang/format.hpp"
#include "lang/table.hpp"
#include "launcher/web/web.hpp"
#include "update/http/curl.hpp"

namespace tovik_launcher::web {
namespace {

struct Answer {
  long status = 0;
  std::string body;
};

// Refusing a byte past the cap makes curl fail the transfer, which is what
// an over-long answer must do.
std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* out) {
  auto* body = static_cast<std::string*>(out);
  const std::size_t n = size * count;
  if (body->size() + n > max_answer_bytes) return 0;
  body->append(data, n);
  return n;
}

// The answer, or none when the website could not be heard out.
std::optional<Answer> post(const std::string& url, const std::string& form, const Reach& reach) {
  if (!tovik_update::http::init_curl()) return std::nullopt;
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return std::nullopt;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
  Answer answer;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(reach.deadline.count()));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
  curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, form.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keep_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer.body);
  if (reach.trusted_ca_file) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, reach.trusted_ca_file->c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
  const CURLcode result = curl_easy_perform(easy);
  if (result == CURLE_OK) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  if (result != CURLE_OK) return std::nullopt;
  return answer;
}

// A string member of exactly 64 bytes; the last of repeated names counts.
std::optional<std::string> token_member(const tovik_json::Value& value, std::string_view name) {
  const tovik_json::Value* member = value.find_last(name);
  const std::string* text = member != nullptr ? member->string() : nullptr;
  if (text == nullptr || text->size() != token_chars) return std::nullopt;
  return *text;
}

std::string string_member(const tovik_json::Value& value, std::string_view name) {
  const tovik_json::Value* member = value.find_last(name);
  const std::string* text = member != nullptr ? member->string() : nullptr;
  return text != nullptr ? *text : std::string();
}

std::string text_of(std::string_view key) { return std::string(tovik_lang::text(key)); }

}  // namespace

Outcome exchange(const std::string& site, std::string_view code, std::string_view verifier,
                 std::uint16_t port, const Reach& reach) {
  // The values are hexadecimal, base64url and decimal: nothing to escape.
  const std::string form = fmt::format("code={}&verifier={}&port={}", code, verifier, port);
  const std::optional<Answer> answer = post(site + "/oauth/token", form, reach);
  if (!answer) return text_of("launcher.web.the_website_did_not");
  tovik::Result<tovik_json::Value> value = tovik_json::parse(answer->body);
  if (!value) return text_of("launcher.web.the_website_did_not");
  if (answer->status == 200) {
    if (std::optional<std::string> token = token_member(*value, "token")) {
      return Granted{.one_time = std::move(*token), .remember = token_member(*value, "remember")};
    }
  } else if (answer->status == 403 && string_member(*value, "error") == "banned") {
    return tovik_lang::format("launcher.web.banned", {{"until", string_member(*value, "until")},
                                                      {"reason", string_member(*value, "reason")}});
  }
  return text_of("launcher.web.the_sign_in_did_not");
}

}  // namespace tovik_launcher::web
