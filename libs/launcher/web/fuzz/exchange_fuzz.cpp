// libFuzzer target: the website's answer to the token exchange. The input is
// the whole HTTP answer, served on loopback to the real exchange. Tokens come
// back each exactly a token long, never from a body past the answer cap;
// anything else is one text for the player. (How the status line is read is
// curl's: it takes some malformed ones for a 200.)

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "base/test_support/fuzz.hpp"
#include "base/utf8.hpp"
#include "launcher/web/web.hpp"
#include "platform/socket.hpp"

namespace {

using tovik::test_support::require;

namespace web = tovik_launcher::web;
namespace platform = tovik::platform;

// Each read of the request, and the whole exchange, is bounded so that an
// answer that keeps the client waiting ends the input instead of the run.
constexpr std::chrono::seconds read_wait(5);
constexpr std::chrono::milliseconds exchange_limit(5000);

const std::string code(web::code_chars, 'c');
const std::string verifier(64, 'v');
constexpr std::uint16_t callback_port = 1;

struct Server {
  platform::Socket listener;
  std::uint16_t port = 0;
};

const Server& server() {
  static const Server once = [] {
    Server s;
    auto listener = platform::listen_loopback(4);
    if (!listener) std::abort();
    s.listener = std::move(*listener);
    auto address = platform::local_address(s.listener);
    if (!address) std::abort();
    s.port = address->port();
    return s;
  }();
  return once;
}

// Some bytes of the connection; 0 at its end, on a failure or when none
// came within read_wait.
std::size_t receive(const platform::Socket& connection, std::span<std::uint8_t> buffer) {
  const auto n = platform::receive_some(connection, buffer);
  return n && *n ? **n : 0;
}

// Takes one request whole (its head and the form it carries), then sends
// `answer` and closes.
void serve(std::string_view answer, std::size_t form_bytes) {
  platform::Readable waiting{&server().listener};
  if (platform::wait_readable(std::span(&waiting, 1), read_wait).value_or(0) == 0) return;
  auto accepted = platform::accept(server().listener);
  if (!accepted || !*accepted) return;
  const platform::Socket connection = std::move(**accepted);
  if (!platform::set_blocking(connection, true) ||
      !platform::set_timeouts(connection, read_wait, read_wait)) {
    return;
  }
  std::string request;
  std::uint8_t buffer[4096];
  while (true) {
    const std::size_t head_end = request.find("\r\n\r\n");
    if (head_end != std::string::npos && request.size() >= head_end + 4 + form_bytes) break;
    const std::size_t n = receive(connection, buffer);
    if (n == 0) return;
    request.append(reinterpret_cast<const char*>(buffer), n);
  }
  std::size_t at = 0;
  while (at < answer.size()) {
    const auto n = platform::send_some(
        connection, std::span(reinterpret_cast<const std::uint8_t*>(answer.data()) + at, answer.size() - at));
    if (!n || !*n || **n == 0) break;
    at += **n;
  }
  (void)platform::shutdown_send(connection);
  // Let the client read to the end before the close can reset it.
  while (receive(connection, buffer) > 0) {
  }
}

// The body's length when the answer plainly carries one after its head: no
// transfer coding that changes it on the way.
std::optional<std::size_t> plain_body_bytes(std::string_view answer) {
  const std::size_t head_end = answer.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return std::nullopt;
  std::string head(answer.substr(0, head_end));
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (head.find("transfer-encoding") != std::string::npos) return std::nullopt;
  return answer.size() - head_end - 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  const std::string form = fmt::format("code={}&verifier={}&port={}", code, verifier, callback_port);
  std::thread portal([&] { serve(answer, form.size()); });
  const std::string site = fmt::format("http://127.0.0.1:{}", server().port);
  const web::Outcome outcome = web::exchange(site, code, verifier, callback_port,
                                             web::Reach{.trusted_ca_file = {}, .deadline = exchange_limit});
  portal.join();

  if (const auto* granted = std::get_if<web::Granted>(&outcome)) {
    require(granted->one_time.size() == web::token_chars);
    require(!granted->remember || granted->remember->size() == web::token_chars);
    const auto body = plain_body_bytes(answer);
    require(!body || *body <= web::max_answer_bytes);
  } else {
    const std::string& text = std::get<std::string>(outcome);
    require(!text.empty() && tovik::utf8::valid(text));
  }
  return 0;
}
