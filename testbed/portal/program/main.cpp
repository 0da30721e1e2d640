// tovik-testbed-portal: serves a folder as a portal on loopback until it is
// interrupted. Prints the portal's address as its first line of output.
// Files are served as they lie in the folder: store files under files/ must
// already be gzip members (tovik::testbed::gzip makes them).

#include <csignal>
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "base/error.hpp"
#include "platform/files.hpp"
#include "testbed/portal/portal.hpp"

int main(int argc, char** argv) {
  CLI::App app("Serves a folder as a portal on loopback (HTTP or HTTPS) until interrupted.");
  tovik::testbed::Portal::Options options;
  std::string ca_out;
  bool crash_reports = false;
  app.add_option("--root", options.root, "folder to serve")->required()->check(CLI::ExistingDirectory);
  app.add_option("--port", options.port, "port to listen on (0: any free port)");
  app.add_option("--host", options.host, "loopback address to listen on (127.0.0.1 or ::1)");
  app.add_flag("--https", options.https, "serve HTTPS with a certificate made at start");
  app.add_option("--ca-out", ca_out, "write the PEM of the certification authority of --https here");
  app.add_flag("--crash-reports", crash_reports,
               "take crash reports: answer POST /crash and /sessions with 200");
  CLI11_PARSE(app, argc, argv);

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
  auto portal = tovik::testbed::Portal::start(options);
  if (!portal) {
    std::fprintf(stderr, "%s\n", portal.error().to_string().c_str());
    return 1;
  }
  if (crash_reports) {
    (*portal)->put("/crash", "");
    (*portal)->put("/sessions", "");
  }
  std::printf("%s\n", (*portal)->address().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop_signals, &signal);
  (*portal)->stop();
  return 0;
}
