/*
 * Runs the editor download from start to end against a portal in the test process and checks the
 * events sent, the files requested and the folders left on disk. Tests publish a signed release
 * through the fixture, call fetch_events and compare its last event, then often ask installed()
 * whether the result counts as complete. The running game is build b1 version 1 throughout, so a
 * release has to match that to be accepted. The remaining tests damage a finished install, or
 * refuse a release before anything is laid out.
 */
#include "launcher/editor/install.hpp"

#include <gtest/gtest.h>

#include <set>

#include "base/sha256.hpp"
#include "json/parse.hpp"
#include "launcher/editor/tests/fixture.hpp"
#include "launcher/install/install.hpp"
#include "launcher/install/lay_out.hpp"
#include "update/release.hpp"
#include "update/store/store.hpp"

namespace tovik_launcher::install {
// GoogleTest finds PrintTo through the namespaces of its argument's type, so it is defined in
// install and not among the tests below.
void PrintTo(const Event& event, std::ostream* out) {
  if (const auto* p = std::get_if<Progress>(&event)) *out << "Progress(" << p->done << "/" << p->total << ")";
  if (const auto* i = std::get_if<Installed>(&event)) *out << "Installed(" << i->build << ")";
  if (const auto* f = std::get_if<Failed>(&event)) *out << "Failed(" << f->text << ")";
}
}  // namespace tovik_launcher::install

namespace tovik_launcher::editor {
namespace {

using namespace testing;
using install::Event;

// Kept apart from the GoogleTest base class, so that a test body can create one per case, each
// with its own folder and portal.
class Installer : public EditorFolder {
 public:
  std::vector<Event> fetch_events() {
    auto [tx, rx] = tovik::channel<Event>();
    // fetch runs on the test's own thread here, not on a worker. When it returns, the whole run's
    // events are waiting and the loop below can drain them without blocking.
    fetch(folder, running, std::move(tx), context);
    std::vector<Event> events;
    for (auto got = rx.try_receive(); std::holds_alternative<Event>(got); got = rx.try_receive()) {
      events.push_back(std::get<Event>(std::move(got)));
    }
    return events;
  }

  // Looks at one level only and throws when dir does not exist, which fails the test.
  std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }
};

// The leading :: is needed: inside this namespace a plain testing means the fixture's own
// namespace.
class EditorInstall : public ::testing::Test, public Installer {};

// Progress events up to the last event: after the opening 0 every count is
// news, so the bar never goes back and never hears the same count twice, and
// it ends full.
void expect_steady_bar(const std::vector<Event>& events, std::uint64_t total) {
  // An ASSERT in a helper leaves the helper alone; the calling test goes on.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), Event(install::Progress{0, total}));
  std::uint64_t last = 0;
  // The last event is left out because it is the outcome, not a count.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    const auto* p = std::get_if<install::Progress>(&events[i]);
    ASSERT_NE(p, nullptr) << "event " << i;
    EXPECT_EQ(p->total, total);
    // The opening count is 0, the same as last's starting value, so the strict comparison can
    // start only at the second event.
    if (i > 0) {
      EXPECT_GT(p->done, last) << "event " << i;
    }
    last = p->done;
  }
  EXPECT_EQ(last, total) << "the end of the last file is reported";
}

TEST_F(EditorInstall, InstallsTheRunningBuildsEditor) {
  const kit::SignedRelease release = publish(editor_options());
  const auto manifest = tovik_update::Manifest::parse(release.pack).value();
  // What an earlier editor left behind goes.
  put(root / "editor" / "packs" / "b0.json", "{}");
  put(root / "editor" / "builds" / "b0" / "tovik-viewer.exe", "old");
  // Sixty-four characters give the leftover the shape of a SHA-256 name in the store, so it looks
  // like a real stored file that no current pack uses.
  put(root / "editor" / "store" / std::string(64, 'f'), "old");

  const std::vector<Event> events = fetch_events();

  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), Event(install::Installed{"b1"}));
  // The shared file comes from the game's build; two paths of one content
  // are fetched once.
  std::set<std::string> fetched;
  std::uint64_t total = 0;
  for (const auto& e : manifest.files) {
    if (e.path == "shared.pak") continue;
    // The total counts packed bytes, the ones that travel, and counts a content once. Of the five
    // entries shared.pak is skipped and tools/copy.dat repeats the hash of tools/a.dat, which
    // leaves three downloads.
    if (fetched.insert(e.sha256).second) total += *e.packed;
  }
  const std::vector<std::string> requests = file_requests();
  EXPECT_EQ(std::set<std::string>(requests.begin(), requests.end()), fetched);
  // The sets would hide a repeated request; comparing the plain count shows it.
  EXPECT_EQ(requests.size(), fetched.size());
  EXPECT_EQ(events.front(), Event(install::Progress{0, total}));
  expect_steady_bar(events, total);

  const fs::path build = root / "editor" / "builds" / "b1";
  for (const auto& e : manifest.files) EXPECT_TRUE(install::holds(build / e.path, e)) << e.path;
  EXPECT_EQ(read(root / "editor" / "packs" / "b1.json"), release.pack);
  EXPECT_EQ(names_in(root / "editor" / "packs"), std::set<std::string>{"b1.json"});
  EXPECT_EQ(names_in(root / "editor" / "builds"), std::set<std::string>{"b1"});
  // The store holds the three downloads plus shared.pak, which was not requested but is stored all
  // the same: four names. The planted leftover would make it five.
  EXPECT_EQ(names_in(root / "editor" / "store").size(), fetched.size() + 1);
  EXPECT_EQ(installed(folder, "b1"), build / "tovik-viewer.exe");
  // The game's own store is not the editor's.
  EXPECT_FALSE(fs::exists(root / "game" / "store"));
}

// A file whose packed size is a whole number of the download's report steps
// has its last count reported while it arrives, and again once it is
// verified: the bar must hear it once.
TEST_F(EditorInstall, AFileOfWholeReportStepsIsCountedOnce) {
  constexpr std::uint64_t step_bytes = 1u << 20;
  std::string content;
  std::size_t size = step_bytes;
  // Looks for a content whose gzip size is exactly one step by correcting the length by the last
  // miss. If 1,048,576 bytes packed to 1,048,876, the next try would be 300 bytes shorter. Adding
  // before subtracting keeps the unsigned sum from wrapping when the packed size is the larger
  // one.
  for (int tries = 0; tries < 20; ++tries) {
    content = bytes_of('w', size);
    const std::uint64_t packed = tovik::testbed::gzip(content).size();
    if (packed == step_bytes) break;
    size = size + step_bytes - packed;
  }
  ASSERT_EQ(tovik::testbed::gzip(content).size(), step_bytes) << "no content packs to exactly one step";
  kit::ReleaseOptions options = editor_options();
  // Neither file matches a content of the game's build, so both are downloaded and the expected
  // total is simply the sum of their packed sizes.
  options.files = {{"tools/whole.dat", content}, {"tovik-viewer.exe", "the editor"}};
  publish(options);

  const std::vector<Event> events = fetch_events();

  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), Event(install::Installed{"b1"}));
  expect_steady_bar(events, step_bytes + tovik::testbed::gzip("the editor").size());
}

TEST_F(EditorInstall, RefusedReleases) {
  struct Case {
    const char* name;
    std::function<void(Installer&)> arrange;
    std::string failure;
  };
  // Holds a {} for the build on offer. A document whose build is absent or not a string is
  // reported as build none.
  const std::string other_build =
      "the editor on the update server is build {}, and the game is build b1: the editor opens only on the "
      "build "
      "it was tested with. Wait for the service to finish both, then press World editor again";
  const Case cases[] = {
      {"another build, with the lock held",
       [](Installer& t) {
         kit::ReleaseOptions o = editor_options();
         o.build = "b2";
         t.publish(o);
       },
       fmt::format(fmt::runtime(other_build), "b2")},
      {"no build named", [](Installer& t) { t.portal->put("/pc/editor.json", R"({"statement":"/x"})"); },
       fmt::format(fmt::runtime(other_build), "none")},
      {"a build that is no string", [](Installer& t) { t.portal->put("/pc/editor.json", R"({"build":1})"); },
       fmt::format(fmt::runtime(other_build), "none")},
      {"no editor yet", [](Installer&) {},
       "the update server has no editor for this build yet; check again later: "},
      {"not JSON", [](Installer& t) { t.portal->put("/pc/editor.json", "{"); },
       "the editor's editor.json is not valid: "},
      {"lock held", [](Installer& t) { t.publish(editor_options()); },
       std::string(install::lock_held_message)},
      {"another version",
       [](Installer& t) {
         kit::ReleaseOptions o = editor_options();
         o.version = 2;
         t.publish(o);
       },
       "the editor pack is build b1 version 2, not the game's b1 version 1"},
      {"the document names the game's build over another build's pack",
       [](Installer& t) {
         kit::ReleaseOptions o = editor_options();
         o.build = "b2";
         const kit::SignedRelease r = t.publish(o);
         std::string document = r.latest;
         // The replaced text, "build":"b2" with its quotes, is 12 characters long. The document
         // now passes the first build check while the pack still says b2, so the refusal has to
         // come from the pack's own manifest.
         document.replace(document.find(R"("build":"b2")"), 12, R"("build":"b1")");
         t.portal->put("/pc/editor.json", document);
       },
       "the editor pack is build b2 version 1, not the game's b1 version 1"},
      {"another app",
       [](Installer& t) {
         kit::ReleaseOptions o = editor_options();
         o.app = "pc-shell-9";
         t.publish(o);
       },
       "the editor pack needs another launcher"},
      {"no program",
       [](Installer& t) {
         kit::ReleaseOptions o = editor_options();
         // The program is the first entry of editor_options(), so erasing the front leaves a pack
         // without it.
         o.files.erase(o.files.begin());
         t.publish(o);
       },
       "the editor pack has no tovik-viewer.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installer t;
    c.arrange(t);
    // The build check comes before the lock: with the lock held, only the
    // lock's own case reports it.
    const bool hold =
        std::string_view(c.name).starts_with("another build") || std::string_view(c.name) == "lock held";
    // Case names decide whether the lock is held, so renaming a case can change what it tests.
    // Declared after t, the lock is released before t's folder is removed.
    std::optional<tovik::platform::FileLock> lock;
    if (hold) lock.emplace(install::exclusive(t.folder).value());
    const std::vector<Event> events = t.fetch_events();
    // A refusal is the sole event: no Progress may come first, since a bar would suggest that a
    // download had begun.
    ASSERT_EQ(events.size(), 1u);
    const auto* failed = std::get_if<install::Failed>(&events[0]);
    ASSERT_NE(failed, nullptr);
    // Compared by its beginning, because some messages end in the portal's or the parser's own
    // words.
    EXPECT_TRUE(failed->text.starts_with(c.failure)) << failed->text;
    EXPECT_TRUE(t.file_requests().empty());
    EXPECT_FALSE(fs::exists(t.root / "editor" / "builds"));
  }
}

// The game's release of a build and its editor's sit side by side on one
// portal, each verified as its own.
TEST_F(EditorInstall, TheGamesReleaseOfTheSameBuildStaysApart) {
  const kit::SignedRelease game = kit::signed_release(signer(), game_options()).value();
  kit::publish(*portal, game);
  const kit::SignedRelease editor = publish(editor_options());
  // With one shared path, publishing the second pack would overwrite the first.
  EXPECT_NE(game.pack_path, editor.pack_path);

  ASSERT_EQ(fetch_events().back(), Event(install::Installed{"b1"}));
  const auto client = folder.client(context.portal).value();
  const auto verified =
      tovik_update::signing::verified_pack(client, tovik_json::parse(game.latest).value(), folder.signers);
  ASSERT_TRUE(verified) << verified.error().to_string();
  EXPECT_EQ(verified->pack_bytes, game.pack);
}

// The laid-out editor is made of hard links into the store: a file damaged
// in place damages its store copy, and only a new download heals it. A file
// replaced in the build folder leaves the store whole.
TEST_F(EditorInstall, AnIncompleteEditorIsMadeWholeAgain) {
  struct Case {
    const char* name;
    bool in_place;
    std::size_t downloads;
  };
  const Case cases[] = {{"damaged in place", true, 1}, {"replaced", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installer t;
    const kit::SignedRelease release = t.publish(editor_options());
    ASSERT_EQ(t.fetch_events().back(), Event(install::Installed{"b1"}));
    const std::size_t before = t.file_requests().size();
    const fs::path big = t.root / "editor" / "builds" / "b1" / "tools" / "big.dat";
    if (c.in_place) {
      // Cutting the file through one hard link cuts it for the store as well, so both copies are
      // 1,000 bytes long and one download is due.
      fs::resize_file(big, 1000);
    } else {
      // Removing the name first breaks the link. The short file is then a new one, the store copy
      // stays whole and the repair needs no download.
      fs::remove(big);
      put(big, "short");
    }
    EXPECT_EQ(installed(t.folder, "b1"), std::nullopt);

    EXPECT_EQ(t.fetch_events().back(), Event(install::Installed{"b1"}));
    EXPECT_EQ(t.file_requests().size() - before, c.downloads);
    const auto manifest = tovik_update::Manifest::parse(release.pack).value();
    for (const auto& e : manifest.files) {
      EXPECT_TRUE(install::holds(t.root / "editor" / "builds" / "b1" / e.path, e)) << e.path;
      // The store is checked too: a repair of the build folder alone would leave a bad copy for a
      // later layout to link.
      EXPECT_TRUE(install::holds(tovik_update::stored(t.root / "editor", e.sha256), e)) << e.path;
    }
    EXPECT_TRUE(installed(t.folder, "b1"));
  }
}

TEST_F(EditorInstall, InstalledNeedsEveryFileAtItsSize) {
  const kit::SignedRelease release = publish(editor_options());
  ASSERT_EQ(fetch_events().back(), Event(install::Installed{"b1"}));
  const fs::path build = root / "editor" / "builds" / "b1";
  const fs::path pack = root / "editor" / "packs" / "b1.json";
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::function<void()> undo;
  };
  const std::string copy = read(build / "tools" / "copy.dat");
  // The damages share one install, so each undo has to restore it completely. The pack cases also
  // rely on root/pack being moved back, because copy_file fails when its target exists.
  const Case cases[] = {
      {"a file missing", [&] { fs::remove(build / "tools" / "copy.dat"); },
       [&] { put(build / "tools" / "copy.dat", copy); }},
      {"a file longer", [&] { put(build / "tools" / "copy.dat", copy + "x"); },
       [&] { put(build / "tools" / "copy.dat", copy); }},
      {"no pack", [&] { fs::rename(pack, root / "pack"); }, [&] { fs::rename(root / "pack", pack); }},
      {"a pack of another build",
       [&] {
         fs::copy_file(pack, root / "pack");
         // The pack is a valid manifest under the name b1.json but describes b9, so the file name
         // alone must not be believed.
         put(pack, kit::pack_of([] {
               auto o = editor_options();
               o.build = "b9";
               return o;
             }()));
       },
       [&] { fs::rename(root / "pack", pack); }},
      {"a pack that is no manifest",
       [&] {
         fs::copy_file(pack, root / "pack");
         put(pack, "{");
       },
       [&] { fs::rename(root / "pack", pack); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    EXPECT_EQ(installed(folder, "b1"), std::nullopt);
    c.undo();
    // Shows that the damage alone caused the empty answer, and that the next case starts from a
    // complete editor.
    EXPECT_EQ(installed(folder, "b1"), build / "tovik-viewer.exe");
  }
  // A build name that climbs out of its folder, or one that was not installed, gives an empty
  // answer and not an error.
  EXPECT_EQ(installed(folder, "../b1"), std::nullopt);
  EXPECT_EQ(installed(folder, "b2"), std::nullopt);
}

}  // namespace
}  // namespace tovik_launcher::editor
