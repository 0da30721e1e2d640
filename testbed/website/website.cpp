/*
 * Holds the form and address encoding used in the sign-in, the derivation of a challenge from its
 * verifier, and a client that plays the browser. The client fetches the login page, posts the
 * account together with the login address's query, and may then follow the redirect to the
 * launcher. Each step is one request on its own curl handle, with redirects left unfollowed so
 * that the caller can inspect them.
 */
#include "testbed/website/website.hpp"

#include <curl/curl.h>

#include <array>

#include <fmt/format.h>

#include "base/hex.hpp"
#include "base/sha256.hpp"
#include "update/http/curl.hpp"

namespace tovik::testbed::website {
namespace {

// The limit holds for each request, so a visit of three requests can take up to a minute.
constexpr long browser_timeout_ms = 20000;

}  // namespace

std::string percent_encoded(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Bytes are encoded one at a time, so a character of several UTF-8 bytes gives several
    // escapes. A space becomes %20, not a plus sign.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += fmt::format("%{:02X}", u);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> form_fields(std::string_view text) {
  auto decoded = [](std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        out += ' ';
      } else if (s[i] == '%' && i + 2 < s.size()) {
        // When the two characters are not hexadecimal, the percent sign is kept and the loop goes
        // on with the next character, so malformed input is never refused.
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
    // Splitting comes before decoding, so an escaped & or = stays inside its value: "a=1%262&b"
    // gives a with "1&2" and b with an empty value.
    const std::string_view piece = text.substr(0, amp);
    const std::size_t equals = piece.find('=');
    if (!piece.empty()) {
      fields.emplace_back(decoded(piece.substr(0, equals)), equals == std::string_view::npos
                                                                ? std::string()
                                                                : decoded(piece.substr(equals + 1)));
    }
    // The last piece has no separator. Without this exit npos + 1 would wrap to 0, nothing would
    // be removed, and the loop would not end.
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
    // Old bits fall off the top of the 32-bit value, which does no harm: at most 12 low bits are
    // still needed after a byte is added.
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += alphabet[(bits >> count) & 0x3f];
    }
  }
  // After 42 full groups 4 of the 256 bits remain. They are moved up by 2 to fill the 43rd
  // character, and no padding follows.
  if (count > 0) out += alphabet[(bits << (6 - count)) & 0x3f];
  return out;
}

namespace {

struct Page {
  long status = 0;
  std::string body;
  std::string location;
};

// Curl may deliver a body in several parts, so each is appended. Returning anything but the full
// length would make curl abort the transfer.
std::size_t keep(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

Result<Page> fetch(const std::string& url, const std::optional<std::string>& post,
                   const std::optional<std::string>& trusted_ca_file) {
  if (tovik::Status loaded = tovik_update::http::init_curl(); !loaded) return fail(std::move(loaded).error());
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
  // Setting the fields also turns the request into a POST, and curl keeps its own copy of them.
  if (post) curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, post->c_str());
  if (trusted_ca_file) curl_easy_setopt(easy, CURLOPT_CAINFO, trusted_ca_file->c_str());
  const CURLcode result = curl_easy_perform(easy);
  if (result == CURLE_OK) {
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &page.status);
    char* location = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
    // The address belongs to the handle, so it must be copied before the cleanup below.
    if (location != nullptr) page.location = location;
  }
  curl_easy_cleanup(easy);
  // Only a failed transfer is an error here; an HTTP status such as 400 comes back as a normal
  // page.
  if (result != CURLE_OK)
    return fail("cannot fetch {}: {}: {}", url, curl_easy_strerror(result), error.data());
  return page;
}

}  // namespace

// A visit that stops early is still a success: the later fields keep their defaults, and the
// statuses show how far it came. After a wrong password, for example, the form status is 200 and
// the redirect is empty.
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
