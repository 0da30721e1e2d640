// tovik-testbed-website: the game's website on loopback for a demo of the
// browser sign-in, until it is interrupted. Prints its address as its first
// line of output; a launcher folder whose site is that address signs in
// through it, in a real browser or with visit_as_browser.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "base/error.hpp"
#include "platform/files.hpp"
#include "testbed/website/website.hpp"

int main(int argc, char** argv) {
  CLI::App app(
      "Serves the game's website for the browser sign-in on loopback (HTTP or HTTPS) until interrupted.");
  tovik::testbed::website::Website::Options options;
  std::vector<std::string> accounts;
  std::string ca_out;
  bool forget = false;
  app.add_option("--port", options.port, "port to listen on (0: any free port)");
  app.add_flag("--https", options.https, "serve HTTPS with a certificate made at start");
  app.add_option("--ca-out", ca_out, "write the PEM of the certification authority of --https here");
  app.add_option("--account", accounts, "an account that may sign in, as name:password (repeatable)")
      ->required();
  app.add_flag("--no-remember", forget, "grant no remember token");
  CLI11_PARSE(app, argc, argv);
  options.remember = !forget;
  for (const std::string& account : accounts) {
    const std::size_t colon = account.find(':');
    if (colon == std::string::npos || colon == 0) {
      std::fprintf(stderr, "--account %s is not name:password\n", account.c_str());
      return 1;
    }
    options.accounts[account.substr(0, colon)] = account.substr(colon + 1);
  }

  // Blocked before any thread starts, so that only sigwait sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  if (!ca_out.empty()) {
    if (auto written = tovik::platform::write_plain(ca_out, tovik::testbed::process_ca().pem); !written) {
      std::fprintf(stderr, "cannot write %s: %s\n", ca_out.c_str(), written.error().to_string().c_str());
      return 1;
    }
  }
  auto site = tovik::testbed::website::Website::start(options);
  if (!site) {
    std::fprintf(stderr, "%s\n", site.error().to_string().c_str());
    return 1;
  }
  std::printf("%s\n", (*site)->address().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop_signals, &signal);
  (*site)->stop();
  return 0;
}
