// An install whose process is killed part way, and the launcher that starts
// on the folder it left behind.

#include <signal.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <set>
#include <thread>

#include "base/test_support/temp_dir.hpp"
#include "base/test_support/wait.hpp"
#include "json/parse.hpp"
#include "launcher-shell/shell.hpp"
#include "launcher/install/install.hpp"
#include "launcher/install/lay_out.hpp"
#include "launcher/install/tests/fetch_fixture.hpp"
#include "launcher/install/tests/support.hpp"
#include "launcher/install/work.hpp"
#include "launcher/launcher.hpp"
#include "platform/process.hpp"
#include "testbed/portal/portal.hpp"
#include "testbed/signing/release.hpp"
#include "update/signing/tests/kit_signers.hpp"
#include "update/store/store.hpp"

namespace tovik_launcher::install {
namespace {

namespace fs = std::filesystem;
namespace kit = tovik::testbed::signing;
using namespace std::chrono_literals;
using testing_fetch::window;
using testing_support::bytes_of;
using testing_support::drain;
using testing_support::put;
using testing_support::read;
using tovik::testbed::Answer;

// Real time the slowest step of these tests may take under the sanitizers.
constexpr auto patience = 60s;

// What a start of the launcher reads from the folder before it does
// anything: the build the shell starts, the shell's bookkeeping, and whether
// that build is whole.
struct Seen {
  tovik_launcher_shell::Start start;
  std::string current;
  std::string highest;
  std::string build;
  bool has_game = false;
  std::vector<std::string> damaged;

  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
  *out << fmt::format("{} {} {} {} {} game={} damaged=[{}]", seen.start.exe.string(),
                      seen.start.pack ? seen.start.pack->string() : "-", seen.current, seen.highest,
                      seen.build, seen.has_game, fmt::join(seen.damaged, ","));
}

class KilledInstallTest : public testing_fetch::ReleasePortal {
 protected:
  void SetUp() override {
    ReleasePortal::SetUp();
    put(root / "launcher.json",
        fmt::format(
            R"({{"version":1,"portal":"{}","server":"127.0.0.1:9","platform":"pc","app":"pc-shell-1"}})",
            portal->address()));
    put(root / "server.der", "certificate");
    put(root / "signers.json", tovik_update::signing::testing::set_of({*signer_}).to_json().value());
    // The folder's own build: the window only, no game.
    kit::ReleaseOptions bundled = release("b0", 1);
    bundled.files.pop_back();
    put(root / "bundled" / "pack.json", kit::pack_of(bundled));
    put(root / "bundled" / window, "window b0");
  }

  struct Started {
    tovik_launcher_shell::Start start;
    folder::Folder folder;
    folder::Running running;
  };

  // One start of the launcher as far as the folder goes: the shell picks the
  // build (and counts the start), the window opens the folder and finds its
  // build, and settles, as a window that keeps running does.
  Started started() const {
    tovik_launcher_shell::Start start = tovik_launcher_shell::pick(root);
    auto opened = folder::Folder::open(root);
    if (!opened) ADD_FAILURE() << opened.error().to_string();
    folder::Folder f = std::move(opened).value();
    auto found = folder::Running::find(f, start.pack);
    if (!found) ADD_FAILURE() << found.error().to_string();
    folder::Running r = std::move(found).value();
    settled(f);
    return {std::move(start), std::move(f), std::move(r)};
  }

  Seen seen() const {
    const Started s = started();
    Seen out{.start = s.start,
             .current = read(root / "game" / "current.json"),
             .highest = read(root / "game" / "highest.json"),
             .build = s.running.manifest.build,
             .has_game = s.running.has_game(),
             .damaged = {}};
    for (const auto& e : s.running.manifest.files) {
      if (!holds(s.running.dir / e.path, e)) out.damaged.push_back(e.path);
    }
    return out;
  }

  std::set<std::string> hashes_of(const kit::SignedRelease& release) const {
    std::set<std::string> out;
    const tovik_update::Manifest manifest = tovik_update::Manifest::parse(release.pack).value();
    for (const auto& e : manifest.files) out.insert(e.sha256);
    return out;
  }

  std::set<std::string> store_names() const {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(root / "game" / "store")) {
      out.insert(entry.path().filename().string());
    }
    return out;
  }

  tovik::test_support::TempDir temp{"tovik-killed-install"};
  fs::path root = temp.path() / "launcher";
};

TEST_F(KilledInstallTest, TheNextStartReadsTheFolderAsBeforeAndInstallsAgain) {
  // A downloaded build b1 is installed and running.
  const kit::SignedRelease b1 = publish(release("b1", 2, {{"data/kept.pak", bytes_of('k', 50'000)}}));
  {
    const Started s = started();
    auto [tx, rx] = tovik::channel<Event>();
    fetch(s.folder, s.running, tovik_json::parse(b1.latest).value(), std::move(tx), Context{});
    ASSERT_EQ(drain(rx).back(), Event(Installed{"b1"}));
  }
  const Seen before = seen();
  ASSERT_EQ(before.build, "b1");
  ASSERT_TRUE(before.has_game);

  // b2 brings a small file and a large one, downloaded in that order; the
  // large one stalls half way, so the kill lands while its bytes are being
  // written. The small one's sync and rename may still be running when the
  // large one's bytes begin, so the kill waits for both.
  const std::string small = bytes_of('s', 100'000);
  const std::string large = bytes_of('l', 3'000'000);
  const kit::SignedRelease b2 = publish(release(
      "b2", 3,
      {{"data/kept.pak", bytes_of('k', 50'000)}, {"data/small.pak", small}, {"data/large.pak", large}}));
  const std::string large_hash = tovik::Sha256::hex_of(large);
  const std::string large_packed = tovik::testbed::gzip(large);
  portal->script("/files/" + large_hash,
                 Answer{.body = large_packed, .cut_at = large_packed.size() / 2, .hang = true});
  put(temp.path() / "latest.json", b2.latest);

  tovik::platform::Command command{.program = TOVIK_INSTALL_CHILD,
                                   .arguments = {root.string(), (temp.path() / "latest.json").string()},
                                   .environment = tovik::platform::current_environment(),
                                   .working_folder = std::nullopt,
                                   .input_pipe = false,
                                   .error_file = temp.path() / "child.log"};
  tovik::platform::Child child = tovik::platform::start_process(command).value();
  const fs::path partial = root / "game" / "store" / (large_hash + ".partial");
  bool ended_early = false;
  const bool began = tovik::test_support::wait_until(
      [&] {
        std::error_code ec;
        if (fs::file_size(partial, ec) > 0 && !ec &&
            fs::exists(tovik_update::stored(root / "game", tovik::Sha256::hex_of(small)), ec)) {
          return true;
        }
        auto ended = child.try_wait();
        ended_early = !ended || ended->has_value();
        return ended_early;
      },
      std::chrono::steady_clock::now() + patience);
  ASSERT_FALSE(ended_early) << "the install ended by itself:\n" << read(temp.path() / "child.log");
  ASSERT_TRUE(began) << "the download never began";
  ASSERT_EQ(::kill(child.id(), SIGKILL), 0);
  const tovik::platform::Exit exit = child.wait_until(tovik::Clock::now() + patience).value();
  ASSERT_EQ(exit.signal, SIGKILL);

  // The kill left a download's temporary and the finished files of b2, but
  // nothing under a name its bytes do not hash to, and no lock.
  EXPECT_TRUE(fs::exists(partial));
  EXPECT_TRUE(fs::exists(tovik_update::stored(root / "game", tovik::Sha256::hex_of(small))));
  EXPECT_EQ(testing_support::unsound_store_files(root / "game", true), std::vector<std::string>{});
  EXPECT_TRUE(exclusive(folder::Folder::open(root).value()).has_value()) << "a stale lock";
  EXPECT_EQ(seen(), before);

  // The next start: it sees b1 as before, checks, and installs b2 whole.
  portal->script("/files/" + large_hash, Answer{.body = large_packed});
  const std::size_t asked_before = portal->requests().size();
  Started s = started();
  EXPECT_EQ(s.running.manifest.build, "b1");
  Context context;
  context.diagnostics = [](std::string_view) {};
  Clock::time_point now = Clock::time_point(std::chrono::hours(1000));
  Launcher launcher = Launcher::start_up(std::move(s.folder), std::move(s.running), context, now);
  EXPECT_EQ(launcher.running.manifest.build, "b1");
  EXPECT_EQ(launcher.folder.portal, portal->address());
  Launcher::Step step = Launcher::carry_on;
  tovik::test_support::wait_until(
      [&] {
        step = launcher.step(now, std::chrono::system_clock::now());
        now += 50ms;
        return step != Launcher::carry_on;
      },
      std::chrono::steady_clock::now() + patience);
  ASSERT_EQ(step, Launcher::restart) << to_text(launcher.update);
  EXPECT_EQ(to_text(launcher.update), R"(Restarting("b2"))");

  // Only what the killed install had not finished came from the portal.
  EXPECT_EQ(file_requests(asked_before), std::vector<std::string>{large_hash});
  const Seen after = seen();
  EXPECT_EQ(after.build, "b2");
  EXPECT_EQ(after.damaged, std::vector<std::string>{});
  EXPECT_EQ(read(root / "game" / "current.json"),
            R"({"build":"b2","library":null,"pack":"packs/b2.json","version":3})");
  // The store holds exactly what the two builds name, the killed download's
  // temporary swept away with everything else not kept.
  std::set<std::string> kept = hashes_of(b1);
  kept.merge(hashes_of(b2));
  EXPECT_EQ(store_names(), kept);
  EXPECT_EQ(testing_support::unsound_store_files(root / "game", false), std::vector<std::string>{});
  EXPECT_TRUE(exclusive(folder::Folder::open(root).value()).has_value());
}

}  // namespace
}  // namespace tovik_launcher::install
