// tovik-testbed-realm: a realm server on loopback for the demo.
//
//   tovik-testbed-realm <folder> [answer-file...]
//
// Makes a fresh realm CA and a certificate for 127.0.0.1, writes the CA to
// <folder>/realm-ca.der (so a launcher folder there trusts this server),
// prints "listening on 127.0.0.1:<port>" and serves until it is stopped.
// On every stream it reads the account hello, then answers each following
// frame with the next answer file's bytes, and the frames after those as the
// demo's account service does (testbed/realm/accounts.hpp): with no answer
// files it signs in, signs out and renames from a fixed account.

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/files.hpp"
#include "testbed/certs/certs.hpp"
#include "testbed/realm/accounts.hpp"
#include "testbed/realm/realm.hpp"
#include "transport/frame.hpp"

namespace tr = tovik::testbed::realm;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder> [answer-file...]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  auto certs = tovik::testbed::make_realm_certs();
  if (!certs) {
    std::fprintf(stderr, "%s\n", certs.error().to_string().c_str());
    return 1;
  }
  tr::Options options;
  options.cert_pem = certs->v4.pem;
  options.key_pem = certs->v4.key.pem;
  std::vector<std::string> answers;
  for (int i = 2; i < argc; ++i) {
    auto answer = tovik::platform::read_capped(argv[i], tovik_transport::max_frame_bytes);
    if (!answer) {
      std::fprintf(stderr, "%s: cannot read an answer of at most %zu bytes\n", argv[i],
                   tovik_transport::max_frame_bytes);
      return 1;
    }
    answers.push_back(std::move(*answer));
  }
  options.script = tr::account_script(std::move(answers));
  if (auto written = tovik::platform::write_plain(folder / "realm-ca.der", certs->ca.der); !written) {
    std::fprintf(stderr, "%s\n", written.error().to_string().c_str());
    return 1;
  }
  auto server = tr::Server::start(std::move(options));
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().to_string().c_str());
    return 1;
  }
  std::printf("listening on %s\n", (*server)->address().to_string().c_str());
  std::fflush(stdout);
  for (;;) ::pause();
}
