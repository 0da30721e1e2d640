// libFuzzer target: the website's answer to the token exchange. The input is
// the whole HTTP answer, served on loopback to the real exchange. Tokens come
// back each exactly a token long, never from a body past the answer cap;
// anything else is one text for the player. (How the status line is read is
// curl's: it takes some malformed ones for a 200.)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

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
#include "platform/fd.hpp"

namespace {

using tovik::test_support::require;

namespace web = tovik_launcher::web;
using tovik::platform::UniqueFd;

// Each read of the request, and the whole exchange, is bounded so that an
// answer that keeps the client waiting ends the input instead of the run.
constexpr std::chrono::seconds read_wait(5);
constexpr std::chrono::milliseconds exchange_limit(5000);

const std::string code(web::code_chars, 'c');
const std::string verifier(64, 'v');
constexpr std::uint16_t callback_port = 1;

struct Server {
  UniqueFd listener;
  std::uint16_t port = 0;
};

const Server& server() {
  static const Server once = [] {
    Server s;
    s.listener = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.listener) std::abort();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(s.listener.get(), reinterpret_cast<sockaddr*>(&address), size) != 0) std::abort();
    if (::listen(s.listener.get(), 4) != 0) std::abort();
    if (::getsockname(s.listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) std::abort();
    s.port = ntohs(address.sin_port);
    return s;
  }();
  return once;
}

// Takes one request whole (its head and the form it carries), then sends
// `answer` and closes.
void serve(std::string_view answer, std::size_t form_bytes) {
  UniqueFd connection(::accept4(server().listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!connection) return;
  timeval wait{.tv_sec = read_wait.count(), .tv_usec = 0};
  ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string request;
  char buffer[4096];
  while (true) {
    const std::size_t head_end = request.find("\r\n\r\n");
    if (head_end != std::string::npos && request.size() >= head_end + 4 + form_bytes) break;
    const ssize_t n = ::recv(connection.get(), buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  std::size_t at = 0;
  while (at < answer.size()) {
    const ssize_t n = ::send(connection.get(), answer.data() + at, answer.size() - at, MSG_NOSIGNAL);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  ::shutdown(connection.get(), SHUT_WR);
  // Let the client read to the end before the close can reset it.
  while (::recv(connection.get(), buffer, sizeof buffer, 0) > 0) {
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
