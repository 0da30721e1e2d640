// The download bar of a job, against a real portal.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/test_support/temp_dir.hpp"
#include "launcher/install/progress.hpp"
#include "launcher/install/tests/support.hpp"
#include "launcher/install/work.hpp"
#include "testbed/portal/portal.hpp"
#include "update/signing/tests/kit_signers.hpp"

namespace tovik_launcher::install {
namespace {

using testing_support::bytes_of;
using testing_support::drain;

constexpr std::uint64_t half = std::uint64_t{1} << 63;

// Two files whose packed sizes, as a signed manifest may still give them,
// add up past what a count holds.
class HugeSizes : public testing::Test {
 protected:
  const tovik::test_support::TempDir temp{"tovik-progress"};
  std::unique_ptr<tovik::testbed::Portal> portal = tovik::testbed::Portal::start({}).value();
  const std::string game = bytes_of('g', 1000);
  const std::string data = bytes_of('d', 2000);
  const std::vector<tovik_update::Entry> listed = {
      {.path = std::string(folder::game_program),
       .sha256 = portal->put_store_file(game),
       .size = game.size(),
       .packed = half},
      {.path = "data.pak", .sha256 = portal->put_store_file(data), .size = data.size(), .packed = half + 10},
  };
  // Filled to the end, never wrapped to a small total.
  const std::vector<Event> full_bar = {Progress{0, UINT64_MAX}, Progress{half, UINT64_MAX},
                                       Progress{UINT64_MAX, UINT64_MAX}};
};

TEST_F(HugeSizes, DownloadFillsTheBar) {
  const tovik_update::http::Client client{tovik_update::http::Portal::parse(portal->address()).value()};
  auto [tx, rx] = tovik::channel<Event>();
  ASSERT_TRUE(download_all(client, temp.path(), listed, tx));
  EXPECT_EQ(drain(rx), full_bar);
}

TEST_F(HugeSizes, RepairFillsTheBar) {
  // Repair trusts the running build's manifest: the signers are never asked.
  folder::Folder folder{.root = temp.path(),
                        .server = "",
                        .gateway = std::nullopt,
                        .portal = portal->address(),
                        .site = "",
                        .platform = "pc",
                        .app = "pc-shell-1",
                        .trust = "",
                        .signers = tovik_update::signing::testing::set_of(
                            {tovik::testbed::signing::ed25519_signer("release-key").value()})};
  folder.portal_address = tovik_update::http::Portal::parse(folder.portal);
  const folder::Running running{
      .manifest = {.build = "b1", .version = 1, .app = "pc-shell-1", .files = listed},
      .dir = folder.builds() / "b1",
      .downloaded = true};
  // The running build's folder is there; its files are what is missing.
  std::filesystem::create_directories(running.dir);
  auto [tx, rx] = tovik::channel<Event>();
  repair(folder, running, std::move(tx), {});
  std::vector<Event> events = drain(rx);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), Event(Repaired{2}));
  std::erase_if(events, [](const Event& e) { return !std::holds_alternative<Progress>(e); });
  EXPECT_EQ(events, full_bar);
}

}  // namespace
}  // namespace tovik_launcher::install
