/*
 * Runs a browser sign-in on a worker thread. begin checks the site, opens the listener and draws a
 * fresh state and verifier, then returns a Waiting while the worker waits for the code and
 * exchanges it. The two sides share only the channel, the pasted slot and the cancel flag.
 * Failures before the thread starts are returned directly; later ones arrive as the Outcome.
 */
#include "launcher/web/web.hpp"

#include <vector>

#include <fmt/format.h>

#include "base/decimal.hpp"
#include "base/sha256.hpp"
#include "lang/table.hpp"
#include "platform/random.hpp"
#include "platform/spawn.hpp"
#include "protocol/b64.hpp"

namespace tovik_launcher::web {

bool site_allowed(std::string_view site) {
  if (site.starts_with("https://")) return true;
  // A plain site carries the code and verifier in clear text, so it must be
  // this machine itself. A prefix test alone would let
  // "http://127.0.0.1:80@elsewhere" send them across the network.
  constexpr std::string_view loopback = "http://127.0.0.1:";
  if (!site.starts_with(loopback)) return false;
  std::string_view rest = site.substr(loopback.size());
  // The port ends at the first slash, question mark or hash, or at the end of the text.
  // "8080/account" leaves "8080", while "80@elsewhere" stays whole and fails to parse.
  const std::string_view port = rest.substr(0, rest.find_first_of("/?#"));
  return tovik::parse_decimal<std::uint16_t>(port).has_value();
}

tovik::Result<std::string> random(unsigned count) {
  std::vector<std::uint8_t> bytes(count);
  TRY_VOID(tovik::platform::random_bytes(bytes));
  return tovik_protocol::b64::encode_url(bytes);
}

std::string challenge(std::string_view verifier) {
  const tovik::Sha256::Digest digest = tovik::Sha256::of(verifier);
  return tovik_protocol::b64::encode_url(digest);
}

std::string login_address(std::string_view site, std::uint16_t port, std::string_view state,
                          std::string_view challenge) {
  return fmt::format("{}/login?port={}&state={}&challenge={}&method=S256", site, port, state, challenge);
}

std::variant<Waiting, std::string> begin(const std::string& site, const Context& context) {
  if (!site_allowed(site)) return std::string(tovik_lang::text("launcher.web.the_website_did_not"));
  // The listener comes first because its port is part of the login address.
  tovik::Result<Listener> listener = listen();
  if (!listener) return listener.error().to_string();
  tovik::Result<std::string> state = random(state_random_bytes);
  if (!state) return state.error().to_string();
  tovik::Result<std::string> verifier = random(verifier_random_bytes);
  if (!verifier) return verifier.error().to_string();

  auto [sender, receiver] = tovik::channel<Outcome>();
  // The address is built here, before state and verifier are moved into the worker. It carries
  // only the verifier's challenge; the verifier itself leaves with the exchange.
  Waiting waiting{.result = std::move(receiver),
                  .login_address = login_address(site, listener->port, *state, challenge(*verifier))};
  // Without its thread nobody would ever answer the browser, so the window
  // must not open it.
  const bool started = tovik::platform::spawn(
      [site, state = std::move(*state), verifier = std::move(*verifier), listener = std::move(*listener),
       sender = std::move(sender), pasted = waiting.pasted, cancel = waiting.cancel,
       reach = Reach{.trusted_ca_file = context.portal.trusted_ca_file}]() mutable {
        // accept_on refers to the socket without owning it. The listener is a member of this
        // lambda, so it outlives the wait.
        WaitEnd end = wait(accept_on(listener.socket), Timing{}, state, *pasted, *cancel, listener.port);
        if (auto* failure = std::get_if<std::string>(&end)) {
          sender.send(std::move(*failure));
          return;
        }
        // The listener's port goes along because the website is told it again in the exchange.
        sender.send(exchange(site, std::get<Code>(end).text, verifier, listener.port, reach));
      });
  if (!started) return std::string("the system refused a new thread");
  return waiting;
}

}  // namespace tovik_launcher::web
