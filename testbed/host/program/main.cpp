// tovik-testbed-host: runs the testbed's peers for one test program that
// cannot run them itself (a Windows test under Wine), until that program's
// control connection ends.
//
//   tovik-testbed-host --port-file <file>
//
// Listens on a free port of 127.0.0.1, writes "<port>\n" to <file> (whole or
// not at all), serves one control connection (testbed/host/host.hpp) and
// exits when it ends, every peer stopped. A controller that never connects
// ends it too, after a minute.

#include <chrono>
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "platform/atomic_file.hpp"
#include "platform/signals.hpp"
#include "platform/socket.hpp"
#include "testbed/host/host.hpp"

namespace {

constexpr auto accept_patience = std::chrono::minutes(1);

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("Runs the testbed's peers for one test program over a loopback control connection.");
  std::string port_file;
  app.add_option("--port-file", port_file, "write the control port here")->required();
  CLI11_PARSE(app, argc, argv);
  tovik::platform::ignore_broken_pipe();

  auto listener = tovik::platform::listen_loopback(1);
  if (!listener) {
    std::fprintf(stderr, "tovik-testbed-host: %s\n", listener.error().to_string().c_str());
    return 1;
  }
  const auto address = tovik::platform::local_address(*listener);
  if (!address) {
    std::fprintf(stderr, "tovik-testbed-host: %s\n", address.error().to_string().c_str());
    return 1;
  }
  if (auto written =
          tovik::platform::write_atomic(port_file, std::to_string(address->port()) + "\n",
                                        tovik::platform::Access::shared, tovik::platform::Sync::skip);
      !written) {
    std::fprintf(stderr, "tovik-testbed-host: cannot write %s: %s\n", port_file.c_str(),
                 written.error().to_string().c_str());
    return 1;
  }
  if (auto served = tovik::testbed::host::serve(*listener, tovik::Clock::now() + accept_patience); !served) {
    std::fprintf(stderr, "tovik-testbed-host: %s\n", served.error().to_string().c_str());
    return 1;
  }
  return 0;
}
