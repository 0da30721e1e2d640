// libFuzzer target: what the browser sign-in reads from outside — a request
// head on the loopback listener, the query of a redirect, and a website
// address from the launcher folder. The input's first byte picks which; the
// rest is the text. A code may come back only for a GET that carries the
// state this sign-in waits for, and only an HTTPS site, or plain HTTP on this
// machine's 127.0.0.1, may receive the code and its verifier.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/test_support/fuzz.hpp"
#include "launcher/web/web.hpp"

namespace {

using tovik::test_support::require;

namespace web = tovik_launcher::web;

constexpr std::string_view state = "Zb3T0p-4qLx_9wVn2Rk8cYmA1sHdE6uJ";
constexpr std::uint16_t port = 43123;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      if (const auto code = web::judge(text, state, port)) {
        require(text.starts_with("GET "));
        require(text.find(state) != std::string_view::npos);
        require(code->size() < text.size());
      }
      break;
    case 1:
      if (const auto code = web::code_from(text, state)) {
        require(text.find(std::string("state=").append(state)) != std::string_view::npos);
        require(code->size() < text.size());
      }
      break;
    default:
      if (web::site_allowed(text))
        require(text.starts_with("https://") || text.starts_with("http://127.0.0.1:"));
      break;
  }
  return 0;
}
