#pragma once

// The fixtures of the install tests: a portal serving signed releases, and
// for the fetch and repair tests a launcher folder of their own.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "base/test_support/temp_dir.hpp"
#include "json/parse.hpp"
#include "launcher/install/install.hpp"
#include "launcher/install/tests/support.hpp"
#include "launcher/install/work.hpp"
#include "launcher/launcher.hpp"
#include "testbed/portal/portal.hpp"
#include "testbed/signing/release.hpp"
#include "update/signing/tests/kit_signers.hpp"

namespace tovik_launcher::install::testing_fetch {

namespace kit = tovik::testbed::signing;
using testing_support::bytes_of;
using testing_support::drain;
using testing_support::put;
using tovik::testbed::Portal;

inline constexpr std::string_view window = "tovik-launcher-window.exe";
inline constexpr std::string_view viewer = "tovik-viewer.exe";

// A portal of the test's own that serves what it publishes, signed by a
// key made once for the suite.
class ReleasePortal : public testing::Test {
 public:
  static void SetUpTestSuite() { signer_ = new kit::Signer(kit::ed25519_signer("release-key").value()); }
  static void TearDownTestSuite() {
    delete signer_;
    signer_ = nullptr;
  }

  void SetUp() override { portal = Portal::start({}).value(); }

  // The window and the game, and the `extra` files.
  static kit::ReleaseOptions release(std::string build, std::uint64_t version,
                                     std::vector<kit::BuildFile> extra = {}) {
    kit::ReleaseOptions o;
    o.build = std::move(build);
    o.version = version;
    o.files = {{std::string(window), "window " + o.build}, {std::string(viewer), bytes_of('v', 300'000)}};
    for (auto& f : extra) o.files.push_back(std::move(f));
    return o;
  }

  kit::SignedRelease publish(const kit::ReleaseOptions& options) {
    kit::SignedRelease r = kit::signed_release(*signer_, options).value();
    kit::publish(*portal, r);
    return r;
  }

  // The contents asked for, by hash, from the portal's request `first` on.
  std::vector<std::string> file_requests(std::size_t first = 0) const {
    std::vector<std::string> out;
    const auto requests = portal->requests();
    for (std::size_t i = first; i < requests.size(); ++i) {
      if (requests[i].target.starts_with("/files/")) out.push_back(requests[i].target.substr(7));
    }
    return out;
  }

  std::unique_ptr<Portal> portal;

  static inline kit::Signer* signer_ = nullptr;
};

// Public: the cases of a table arrange through it.
class FetchTest : public ReleasePortal {
 public:
  void SetUp() override {
    ReleasePortal::SetUp();
    folder.portal = portal->address();
    folder.portal_address = tovik_update::http::Portal::parse(folder.portal);
    context.portal.trusted_ca_file = tovik::testbed::process_ca_file().string();
  }

  // The build laid out where the shell would run it from, as a real install
  // leaves it; `downloaded` says whether it is a downloaded build or the
  // folder's own.
  folder::Running running_of(const kit::ReleaseOptions& options, bool downloaded) {
    folder::Running running{.manifest = tovik_update::Manifest::parse(kit::pack_of(options)).value(),
                            .dir = downloaded ? folder.builds() / options.build : folder.root / "bundled",
                            .downloaded = downloaded};
    for (const kit::BuildFile& f : options.files) put(running.dir / f.path, f.content);
    if (downloaded) put(folder.game() / "packs" / (options.build + ".json"), kit::pack_of(options));
    return running;
  }

  std::vector<Event> fetch_events(std::string_view latest, const folder::Running& running) {
    auto [tx, rx] = tovik::channel<Event>();
    fetch(folder, running, tovik_json::parse(latest).value(), std::move(tx), context);
    return drain(rx);
  }
  std::vector<Event> repair_events(const folder::Running& running) {
    auto [tx, rx] = tovik::channel<Event>();
    repair(folder, running, std::move(tx), context);
    return drain(rx);
  }

  // Every store file holds what its name says, whatever went wrong.
  void expect_store_sound() {
    EXPECT_EQ(testing_support::unsound_store_files(folder.game(), false), std::vector<std::string>{});
  }

  tovik::test_support::TempDir temp{"tovik-fetch"};
  // A plain portal beside an HTTPS one, for a client that speaks TLS to it.
  std::unique_ptr<Portal> plain;
  folder::Folder folder{.root = temp.path(),
                        .server = "",
                        .gateway = std::nullopt,
                        .portal = "",
                        .site = "",
                        .platform = "pc",
                        .app = "pc-shell-1",
                        .trust = "",
                        .signers = tovik_update::signing::testing::set_of({*signer_})};
  Context context;
};

}  // namespace tovik_launcher::install::testing_fetch
