/*
 * Runs the fetch and repair workers against a local portal that serves signed releases, and checks
 * holds, lay_out and place on their own at the end. Most tests take the same path: running_of
 * writes the build in use, publish puts a release on the portal, fetch_events or repair_events
 * runs the worker and collects its events, and then the events, the files on disk and the portal's
 * request list are compared with what should have happened. Several repair tests install b2 first,
 * because the hard links between build and store decide what a damaged file drags along. Tests
 * that change the store end by checking that each store file still matches its name.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "base/sha256.hpp"
#include "base/test_support/folder_link.hpp"
#include "base/test_support/temp_dir.hpp"
#include "base/test_support/wait.hpp"
#include "json/parse.hpp"
#include "lang/format.hpp"
#include "launcher/install/install.hpp"
#include "launcher/install/lay_out.hpp"
#include "launcher/install/tests/fetch_fixture.hpp"
#include "launcher/install/tests/support.hpp"
#include "launcher/install/work.hpp"
#include "launcher/launcher.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "testbed/portal/portal.hpp"
#include "testbed/signing/release.hpp"
#include "update/signing/tests/kit_signers.hpp"
#include "update/store/store.hpp"

namespace tovik_launcher::install {

namespace {

namespace fs = std::filesystem;
namespace kit = tovik::testbed::signing;
using testing_fetch::FetchTest;
using testing_fetch::viewer;
using testing_fetch::window;
using testing_support::bytes_of;
using testing_support::drain;
using testing_support::put;
using testing_support::read;
using tovik::testbed::Answer;
using tovik::testbed::Portal;

// A first install over the folder's own build. The release has five paths but four contents, since
// data/a.pak and data/copy.pak are the same bytes, and nothing in b1 matches any of them, so all
// four contents have to come from the portal.
TEST_F(FetchTest, InstallsFromNothing) {
  const std::string shared = bytes_of('s', 1'500'000);  // over 1 MiB packed: progress on the way
  const auto options = release("b2", 2, {{"data/a.pak", shared}, {"data/copy.pak", shared}, {"empty", ""}});
  const kit::SignedRelease published = publish(options);
  kit::ReleaseOptions bundled = release("b1", 1);
  // release() lists the game last when it is given no extra files, so pop_back drops exactly that
  // one and leaves the window.
  bundled.files.pop_back();  // the folder's own build has no game
  const folder::Running running = running_of(bundled, false);

  const std::vector<Event> events = fetch_events(published.latest, running);

  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), Event(Installed{"b2"}));
  const auto manifest = tovik_update::Manifest::parse(published.pack).value();
  // The expected total is worked out as the bar counts it: each content once, at its packed size
  // where the manifest gives one and at its plain size otherwise.
  std::uint64_t total = 0;
  std::set<std::string> contents;
  for (const auto& e : manifest.files) {
    if (contents.insert(e.sha256).second) total += e.packed.value_or(e.size);
  }
  EXPECT_EQ(events.front(), Event(Progress{0, total}));
  std::uint64_t last = 0;
  // Everything before the closing Installed must be a Progress with the same total. The bound is
  // written as i + 1 < size so that the last event is left out without subtracting from an
  // unsigned size.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    const auto* p = std::get_if<Progress>(&events[i]);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->total, total);
    // Equal is allowed because the opening event reports 0, which is also where `last` starts.
    EXPECT_GE(p->done, last);
    last = p->done;
  }
  EXPECT_GT(last, 0u) << "progress on the way";
  // Files under 1 MiB bring no count of their own from the download: the
  // bar still ends full.
  EXPECT_EQ(last, total);
  // Each content fetched once, although two paths share one.
  EXPECT_EQ(file_requests().size(), contents.size());

  const fs::path build = folder.builds() / "b2";
  for (const auto& e : manifest.files) {
    SCOPED_TRACE(e.path);
    EXPECT_TRUE(holds(build / e.path, e));
    // The right bytes alone would pass for a copy too; this tells that the build's file and the
    // store's file are one, so the build costs no second copy on disk.
    EXPECT_TRUE(
        tovik::test_support::same_file(build / e.path, tovik_update::stored(folder.game(), e.sha256)));
  }
  EXPECT_NE(fs::status(build / viewer).permissions() & fs::perms::owner_exec, fs::perms::none)
      << "the game must be executable";
  // The name used while laying out has to be gone, or the rename into place did not happen.
  EXPECT_FALSE(fs::exists(folder.builds() / "b2.partial"));
  // Compared as raw text, so the order of the keys and the lack of spaces are part of what is
  // checked.
  EXPECT_EQ(read(folder.game() / "current.json"),
            R"({"build":"b2","library":null,"pack":"packs/b2.json","version":2})");
  // The version just installed becomes the floor for later offers; the "below the floor" case
  // further down shows an older release being turned away by this file.
  EXPECT_EQ(read(folder.game() / "highest.json"), R"({"version":2})");
  EXPECT_EQ(read(folder.game() / "packs" / "b2.json"), published.pack);
  EXPECT_EQ(read(running.dir / window), "window b1") << "the folder's own build is left alone";
  expect_store_sound();
}

// An update from one downloaded build to the next. What b1 already holds intact must not travel
// again, what nobody needs any more must go, and b1 itself must stay as it was, because the window
// is still running from it.
TEST_F(FetchTest, AdoptsWhatTheRunningBuildHoldsAndKeepsIt) {
  const std::string kept_data = bytes_of('k', 5000);
  const std::string damaged_data = bytes_of('d', 5000);
  const auto old_options =
      release("b1", 1, {{"data/kept.pak", kept_data}, {"data/damaged.pak", damaged_data}});
  const folder::Running running = running_of(old_options, true);
  // Adopted files are hashed: this one fails, so it is downloaded instead.
  put(running.dir / "data/damaged.pak", bytes_of('x', 5000));
  // Something the new build does not need is swept away.
  put(folder.game() / "store" / std::string(64, 'a'), "stale");
  // No manifest that is kept names b0, so its folder is one that the clean-up after the install
  // has to remove.
  put(folder.builds() / "b0" / "x", "old");

  const auto new_options = release(
      "b2", 2, {{"data/kept.pak", kept_data}, {"data/damaged.pak", damaged_data}, {"new.pak", "new"}});
  const kit::SignedRelease published = publish(new_options);
  const std::vector<Event> events = fetch_events(published.latest, running);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), Event(Installed{"b2"}));

  const std::vector<std::string> requested = file_requests();
  const std::set<std::string> fetched(requested.begin(), requested.end());
  // Of the release's five files, the game and data/kept.pak come out of b1. The other three are
  // asked for: the window, whose content changed with the build, the file whose copy in b1 fails
  // its hash, and the new one. Sets are compared because the order of requests is not what matters
  // here.
  EXPECT_EQ(fetched,
            (std::set<std::string>{tovik::Sha256::hex_of("window b2"), tovik::Sha256::hex_of(damaged_data),
                                   tovik::Sha256::hex_of("new")}));
  EXPECT_FALSE(fs::exists(folder.game() / "store" / std::string(64, 'a')));
  EXPECT_FALSE(fs::exists(folder.builds() / "b0"));
  EXPECT_TRUE(fs::exists(folder.game() / "packs" / "b1.json")) << "the running build's own pack stays";
  EXPECT_TRUE(fs::exists(folder.builds() / "b1")) << "the running build's folder stays";
  EXPECT_EQ(read(running.dir / window), "window b1");
  // Still the wrong bytes: the good content goes to the store and to b2, and an install does not
  // mend the build it is started from.
  EXPECT_EQ(read(running.dir / "data/damaged.pak"), bytes_of('x', 5000))
      << "the running build is never touched";
  expect_store_sound();
}

// One table for the ways an offer can fail. Each case starts from an empty game folder with b1
// running, and must end in one closing event with nothing installed, no current.json, and both the
// running game and the store unharmed.
TEST_F(FetchTest, BadReleasesAndDownloadsEndInTheirStateAndTouchNothing) {
  const auto options = release("b2", 2);
  // The running build holds the game, so that is adopted; the window is not.
  const std::string window_hash = tovik::Sha256::hex_of("window b2");
  struct Case {
    const char* name;
    std::function<std::string(FetchTest&)> arrange;  // gives latest.json
    std::optional<std::string> failed;               // none: Paused
  };
  // The release published, and the window's download answered so.
  const auto window_answered = [&](const Answer& answer) {
    // `answer` is captured by value because the Answer passed in is a temporary that is gone
    // before the case runs. The rest is captured by reference and lives as long as the test body
    // does.
    return [&, answer](FetchTest& t) {
      const auto r = t.publish(options);
      t.portal->script("/files/" + window_hash, answer);
      return r.latest;
    };
  };
  const Case cases[] = {
      {"downloads paused", window_answered(Answer{.status = 503}), std::nullopt},
      {"pack paused",
       [&](FetchTest& t) {
         const auto r = t.publish(options);
         t.portal->script(r.pack_path, Answer{.status = 503});
         return r.latest;
       },
       std::nullopt},
      {"a body cut short", window_answered(Answer{.body = tovik::testbed::gzip("window b2"), .cut_at = 5}),
       ""},
      {"another content under the hash", window_answered(Answer{.body = tovik::testbed::gzip("window b3")}),
       "tovik-launcher-window.exe does not match its hash"},
      {"a longer file", window_answered(Answer{.body = tovik::testbed::gzip("window b2!")}),
       "tovik-launcher-window.exe is longer than its manifest says"},
      {"an unknown signer",
       [&](FetchTest& t) {
         // The release is well formed and properly published; the one thing wrong is that the
         // folder's set of signers holds only the suite's own key.
         const kit::Signer stranger = kit::ed25519_signer("stranger").value();
         const auto r = kit::signed_release(stranger, options).value();
         kit::publish(*t.portal, r);
         return r.latest;
       },
       ""},
      {"a path out of the build",
       [&](FetchTest& t) {
         // Signed by the right key, so the path has to be refused for itself. Laid out under
         // builds/b2.partial, "../escape" would land beside the build folders instead of inside
         // one.
         return t.publish(release("b2", 2, {{"../escape", "x"}})).latest;
       },
       ""},
      {"another platform",
       [&](FetchTest& t) {
         // A copy, because `options` is shared by the other cases and must not change under them.
         auto other = options;
         other.platform = "mac";
         return t.publish(other).latest;
       },
       "the release is for mac, not pc"},
      {"a pack of another build than offered",
       [&](FetchTest& t) {
         // The quotes are part of the search, so a b2 inside a path such as packs/b2.json does not
         // match; the 4 is the length of the quoted name. The offer then says b3 while the pack it
         // leads to is still that of b2.
         std::string latest = t.publish(options).latest;
         latest.replace(latest.find("\"b2\""), 4, "\"b3\"");
         return latest;
       },
       "the portal offers build b3, but its pack is build b2"},
      {"a refused build",
       [&](FetchTest& t) {
         // The refused build stands on the second line, so a check that looked at the first name
         // alone would let it through.
         put(t.folder.game() / "refused", "b0\nb2\n");
         return t.publish(options).latest;
       },
       "build b2 did not start on this computer before"},
      {"below the floor",
       [&](FetchTest& t) {
         // The floor of 7 is above the offered version 2, and that alone must stop the install,
         // although the release is signed and whole.
         put(t.folder.game() / "highest.json", R"({"version":7})");
         return t.publish(options).latest;
       },
       "the portal offers build b2 (version 2), older than this install's 7"},
      {"another launcher",
       [&](FetchTest& t) {
         auto other = options;
         // The folder of these tests has the app "pc-shell-1", which is what the pack's value is
         // held against.
         other.app = "other";
         return t.publish(other).latest;
       },
       "the pack needs another launcher"},
      {"no game in the pack",
       [&](FetchTest& t) {
         auto other = options;
         // The game is the last file of a release without extras, so this leaves a pack with the
         // window alone.
         other.files.pop_back();
         return t.publish(other).latest;
       },
       "the pack has no tovik-viewer.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new portal for each case drops the answers scripted by the case before. Clearing the game
    // folder likewise drops its refused list, its floor and its store.
    portal.reset();
    fs::remove_all(folder.game());
    portal = Portal::start({}).value();
    // The folder holds the portal's address twice, as text and parsed. Both have to follow the new
    // portal, or the worker would still ask the old one.
    folder.portal = portal->address();
    folder.portal_address = tovik_update::http::Portal::parse(folder.portal);
    // Built after the game folder was cleared, since running_of writes the build's pack in there.
    const folder::Running running = running_of(release("b1", 1), true);
    const std::string latest = c.arrange(*this);

    const std::vector<Event> events = fetch_events(latest, running);
    ASSERT_FALSE(events.empty());
    if (!c.failed) {
      EXPECT_EQ(events.back(), Event(Paused{}));
    } else {
      const auto* failed = std::get_if<Failed>(&events.back());
      ASSERT_NE(failed, nullptr) << testing::PrintToString(events.back());
      // The text is compared just where a case gives one. For the others a Failed of any wording
      // will do, because the message comes from deeper layers.
      if (!c.failed->empty()) {
        EXPECT_EQ(failed->text, *c.failed);
      }
    }
    // Whatever went wrong, the ending is told once and last: only Progress events may come before
    // it.
    for (std::size_t i = 0; i + 1 < events.size(); ++i)
      EXPECT_TRUE(std::holds_alternative<Progress>(events[i]));
    EXPECT_FALSE(fs::exists(folder.builds() / "b2"));
    EXPECT_FALSE(fs::exists(folder.game() / "current.json"));
    EXPECT_EQ(read(running.dir / viewer), bytes_of('v', 300'000));
    expect_store_sound();
  }
}

// Two launcher windows on one folder. The worker that comes second must give up without waiting,
// whether it was asked to fetch or to repair.
TEST_F(FetchTest, ASecondInstallerIsRefusedAtOnce) {
  const kit::SignedRelease published = publish(release("b2", 2));
  const folder::Running running = running_of(release("b1", 1), false);
  // The lock lasts as long as `held`, which is to the end of the test. It counts against the
  // workers although they run in this same process, because the lock belongs to the open file.
  const auto held = exclusive(folder).value();
  // The whole list is compared, so no Progress may come before the refusal. The empty request list
  // below shows that the lock is tried before the portal is asked for anything.
  EXPECT_EQ(fetch_events(published.latest, running),
            (std::vector<Event>{Failed{std::string(lock_held_message)}}));
  EXPECT_TRUE(portal->requests().empty());
  // Repair takes the lock before it looks at a single file, so here too there is one event and no
  // Checked ahead of it.
  const folder::Running downloaded = running_of(release("b1", 1), true);
  EXPECT_EQ(repair_events(downloaded), (std::vector<Event>{Failed{std::string(lock_held_message)}}));
}

// Three kinds of damage and one file left whole. a.pak is only missing and can be linked again
// from the store; b.pak and c.pak were damaged together with their store copies and have to be
// downloaded. So three files are repaired but just two are requested.
TEST_F(FetchTest, RepairPutsBackMissingTruncatedAndAlteredFiles) {
  const auto options = release("b2", 2,
                               {{"a.pak", bytes_of('a', 4000)},
                                {"b.pak", bytes_of('b', 4000)},
                                {"c.pak", bytes_of('c', 4000)},
                                {"d.pak", "intact"}});
  const kit::SignedRelease published = publish(options);
  ASSERT_EQ(fetch_events(published.latest, running_of(release("b1", 1), false)).back(),
            Event(Installed{"b2"}));
  // Described by hand rather than with running_of, which would write the files itself, while this
  // test needs them as the install left them, linked to the store.
  const folder::Running running{.manifest = tovik_update::Manifest::parse(published.pack).value(),
                                .dir = folder.builds() / "b2",
                                .downloaded = true};
  // Removing one name of a hard-linked file leaves the other, so the store still has this content.
  fs::remove(running.dir / "a.pak");
  // Written in place through the hard link, so the store copies of these
  // two are damaged too and must come from the portal.
  fs::resize_file(running.dir / "b.pak", 100);
  {
    // Opening for both reading and writing keeps the file from being emptied. One byte at offset
    // 10 changes and the size stays 4000, so only the hash can tell this damage.
    std::ofstream altered(running.dir / "c.pak", std::ios::binary | std::ios::in | std::ios::out);
    altered.seekp(10);
    altered.put('!');
  }
  put(folder.game() / "crashes" / "repair-wanted", "");
  // The install above made requests of its own; counting from here on leaves them out.
  const std::size_t before = file_requests().size();

  const std::vector<Event> events = repair_events(running);
  const std::size_t n = running.manifest.files.size();
  // Makes the indexing below valid: n Checked events come first, then at least the opening
  // Progress and the closing event.
  ASSERT_GE(events.size(), n + 2) << testing::PrintToString(events);
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(events[i], Event(Checked{i + 1, n}));
  std::uint64_t total = 0;
  // a.pak counts in the total although nothing is downloaded for it. The bytes of b.pak start on
  // the bar where those of a.pak end, so the bar steps over that share, and the end of c.pak, the
  // last damaged file, is the end of the bar.
  for (const char* path : {"a.pak", "b.pak", "c.pak"}) {
    const auto* e = running.manifest.entry(path);
    total += e->packed.value_or(e->size);
  }
  EXPECT_EQ(events[n], Event(Progress{0, total}));
  EXPECT_EQ(events[events.size() - 2], Event(Progress{total, total})) << "the bar ends full";
  EXPECT_EQ(events.back(), Event(Repaired{3}));
  for (const auto& e : running.manifest.files) EXPECT_TRUE(holds(running.dir / e.path, e)) << e.path;
  // Downloads overlap, so they reach the portal in any order.
  const std::vector<std::string> fetched = file_requests();
  std::vector<std::string> asked(fetched.begin() + static_cast<std::ptrdiff_t>(before), fetched.end());
  std::vector<std::string> expected{tovik::Sha256::hex_of(bytes_of('b', 4000)),
                                    tovik::Sha256::hex_of(bytes_of('c', 4000))};
  std::ranges::sort(asked);
  std::ranges::sort(expected);
  EXPECT_EQ(asked, expected);
  // The marker planted above is cleared by the repair, so the launcher will not start another one
  // by itself.
  EXPECT_FALSE(repair_wanted(folder));
  expect_store_sound();
}

// A player's launcher folder under a name beyond ASCII, and one deeper than
// the 260 characters of Windows' old path limit: a whole install from the
// portal works there, and so does the repair of a damaged file.
TEST_F(FetchTest, InstallsAndRepairsInAFolderBeyondAsciiOrPastTheOldPathLimit) {
  // Five names of 60 characters, 'a' to 'e', come to 304 characters with the separators, past the
  // limit before the temporary folder is even added. Each single name stays short enough for
  // common file systems.
  fs::path deep;
  for (char c = 'a'; c < 'f'; ++c) deep /= std::string(60, c);
  const struct {
    const char* name;
    fs::path below;
    std::string build;
  } cases[] = {
      {"a name beyond ASCII", fs::path(u8"Zoë Ångström") / u8"Corravel ünd 游戏", "b2"},
      {"a path past 260 characters", deep, "b3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The game and build folders are found from the root, so moving it gives each case a folder of
    // its own.
    folder.root = temp.path() / c.below;
    fs::create_directories(folder.root);
    // The portal serves both cases, so each case publishes under its own build name, while the
    // version can stay the same.
    const auto options =
        release(c.build, 2, {{"data/a.pak", bytes_of('a', 4000)}, {"data/b.pak", bytes_of('b', 70'000)}});
    const kit::SignedRelease published = publish(options);
    // What no build needs is swept away, here as anywhere.
    const fs::path stale = folder.game() / "store" / std::string(64, 'a');
    put(stale, "stale");
    put(folder.builds() / "b0" / "x", "old");
    const std::vector<Event> installed = fetch_events(published.latest, running_of(release("b1", 1), false));
    ASSERT_FALSE(installed.empty());
    ASSERT_EQ(installed.back(), Event(Installed{c.build})) << testing::PrintToString(installed);

    const folder::Running running{.manifest = tovik_update::Manifest::parse(published.pack).value(),
                                  .dir = folder.builds() / c.build,
                                  .downloaded = true};
    for (const auto& e : running.manifest.files) EXPECT_TRUE(holds(running.dir / e.path, e)) << e.path;
    EXPECT_EQ(tovik::platform::kind_of(stale), tovik::platform::NameKind::missing);
    EXPECT_EQ(tovik::platform::kind_of(folder.builds() / "b0"), tovik::platform::NameKind::missing);
    const auto current = tovik::platform::read_capped(folder.game() / "current.json", 1 << 16);
    ASSERT_TRUE(current) << current.error().to_string();
    // The doubled braces come out as single ones, so for the first case this reads {"build":"b2",
    // and so on, with the build name filled in twice.
    EXPECT_EQ(*current, fmt::format(R"({{"build":"{}","library":null,"pack":"packs/{}.json","version":2}})",
                                    c.build, c.build));
    expect_store_sound();

    // Only data/b.pak is spoiled, which is why exactly one file may be reported as put back.
    put(running.dir / "data" / "b.pak", "damaged");
    const std::vector<Event> repaired = repair_events(running);
    ASSERT_FALSE(repaired.empty());
    EXPECT_EQ(repaired.back(), Event(Repaired{1})) << testing::PrintToString(repaired);
    for (const auto& e : running.manifest.files) EXPECT_TRUE(holds(running.dir / e.path, e)) << e.path;
    expect_store_sound();
  }
  // The last case leaves the deep root in place, so this proves that the test really went past the
  // limit and did not pass on a short path.
  EXPECT_GT(folder.builds().native().size(), std::size_t{260});
}

// Only a file can be a store file; anything else of that name is fetched
// again, by the install and by the repair.
TEST_F(FetchTest, WhatIsNotAFileInTheStoreIsFetchedAgain) {
  const std::string data = bytes_of('d', 4000);
  const std::string more = bytes_of('m', 4000);
  const auto options = release("b2", 2, {{"data.pak", data}, {"more.pak", more}});
  const kit::SignedRelease published = publish(options);
  const fs::path store = folder.game() / "store";
  const std::string data_hash = tovik::Sha256::hex_of(data);
  const std::string more_hash = tovik::Sha256::hex_of(more);
  // The folder has something inside, so a plain removal of one empty entry would not be enough to
  // clear the name.
  fs::create_directories(store / data_hash / "inside");
  const fs::path outside = temp.path() / "outside";
  put(outside, more);  // the right content, but not in the store
  // Without a file link here, the name is merely missing, and the rest holds.
  const bool linked = tovik::test_support::plant_file_link(outside, store / more_hash);

  const std::vector<Event> events = fetch_events(published.latest, running_of(release("b1", 1), false));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), Event(Installed{"b2"}));
  const std::vector<std::string> fetched = file_requests();
  // The game is not in the list because the folder's own build holds the same 300,000 bytes and
  // they are adopted from there.
  EXPECT_EQ(std::set<std::string>(fetched.begin(), fetched.end()),
            (std::set<std::string>{tovik::Sha256::hex_of("window b2"), data_hash, more_hash}));
  for (const std::string& hash : {data_hash, more_hash}) {
    // symlink_status looks at the name itself. A link left in the store would pass a check that
    // follows it, since its target is a regular file too.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(store / hash))) << hash;
  }
  // The link had to be replaced and not followed: the file it pointed to keeps its bytes.
  EXPECT_EQ(tovik::platform::read_capped(outside, 1 << 16), more);
  expect_store_sound();

  const folder::Running installed{.manifest = tovik_update::Manifest::parse(published.pack).value(),
                                  .dir = folder.builds() / "b2",
                                  .downloaded = true};
  // The same trap for the repair: the build's file is missing and the store has a folder under
  // that hash, so neither place can supply the content and it has to be downloaded again.
  fs::remove(installed.dir / "data.pak");
  fs::remove(store / data_hash);
  fs::create_directories(store / data_hash / "inside");
  const std::vector<Event> repaired = repair_events(installed);
  ASSERT_FALSE(repaired.empty());
  EXPECT_EQ(repaired.back(), Event(Repaired{1}));
  EXPECT_TRUE(holds(installed.dir / "data.pak", *installed.manifest.entry("data.pak")));
  expect_store_sound();
  // Skipped only at the end, so that everything about the folder has been checked by then; the
  // mark just says that the link half was not covered.
  if (!linked) GTEST_SKIP() << "no file link here: the store held a folder only";
}

// A folder of the build replaced by a link: putting its files back would
// delete and replace files wherever the link points.
TEST_F(FetchTest, RepairNeverStepsThroughALink) {
  const auto options = release("b2", 2, {{"data/a.pak", bytes_of('a', 4000)}});
  const kit::SignedRelease published = publish(options);
  ASSERT_EQ(fetch_events(published.latest, running_of(release("b1", 1), false)).back(),
            Event(Installed{"b2"}));
  const folder::Running running{.manifest = tovik_update::Manifest::parse(published.pack).value(),
                                .dir = folder.builds() / "b2",
                                .downloaded = true};
  const fs::path outside = temp.path() / "outside";
  put(outside / "a.pak", "a damaged file that is not the launcher's");
  // The real folder has to go before a link can take its name. The content of data/a.pak is still
  // in the store, so the repair needs no download to reach the step that must refuse.
  fs::remove_all(running.dir / "data");
  if (!tovik::test_support::plant_folder_link(outside, running.dir / "data"))
    GTEST_SKIP() << "no folder link here";

  const std::vector<Event> events = repair_events(running);
  ASSERT_FALSE(events.empty());
  // Checking a file does follow the link, and the file outside has other bytes, so data/a.pak
  // counts as damaged. The repair then stops at make_folders, which meets the link where it needs
  // a folder, before it removes anything.
  EXPECT_EQ(events.back(), Event(Failed{(running.dir / "data").string() + " is not a folder"}));
  EXPECT_EQ(read(outside / "a.pak"), "a damaged file that is not the launcher's");
  // Had the repair put the store file in here, the name would now share its content with the store
  // and the count would be higher than 1.
  EXPECT_EQ(fs::hard_link_count(outside / "a.pak"), 1u);
  expect_store_sound();
}

// Both refusals come before any download, and both still clear the marker, so that a repair which
// cannot succeed is not tried again at each start. The release is not even published here, as
// nothing may be asked of the portal.
TEST_F(FetchTest, RepairRefusesWhatItCannotMend) {
  const auto options = release("b2", 2);
  struct Case {
    const char* name;
    bool downloaded;
    bool damage_window;
    std::string failed;
  };
  const Case cases[] = {
      {"the folder's own build", false, false, "no downloaded game to repair: check for updates"},
      {"the window's own file", true, true,
       "the launcher itself is damaged: download the launcher folder again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const folder::Running running = running_of(options, c.downloaded);
    // The other files stay whole. A damaged window is enough to end the repair, because the
    // program that is running cannot be rewritten.
    if (c.damage_window) put(running.dir / window, "broken");
    put(folder.game() / "crashes" / "repair-wanted", "");
    const std::vector<Event> events = repair_events(running);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), Event(Failed{c.failed}));
    EXPECT_FALSE(repair_wanted(folder));
    EXPECT_TRUE(file_requests().empty());
  }
}

// An offer of the build that is already running turns the fetch into a repair: the events are
// those of a repair, starting with Checked for the first of two files, and no new build is
// recorded.
TEST_F(FetchTest, OfferingTheRunningBuildRepairsIt) {
  const auto options = release("b2", 2);
  const kit::SignedRelease published = publish(options);
  const folder::Running running = running_of(options, true);
  // running_of fills the build folder but not the store, so the missing game has to come from the
  // portal.
  fs::remove(running.dir / viewer);  // the game client went missing
  const std::vector<Event> events = fetch_events(published.latest, running);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), Event(Checked{1, 2}));
  EXPECT_EQ(events.back(), Event(Repaired{1}));
  EXPECT_EQ(read(running.dir / viewer), bytes_of('v', 300'000));
  EXPECT_FALSE(fs::exists(folder.game() / "current.json")) << "nothing was installed";
}

// An offered name that this system takes for the running build's folder is
// the running build: laid out, it would replace the folder the window runs
// from. Elsewhere it is another build, and is installed.
TEST_F(FetchTest, AnOfferedNameIsTheRunningBuildWhereTheSystemSaysSo) {
  const auto options = release("b2", 2);
  const folder::Running running = running_of(options, true);
  // Gives the repair one file to put back, so that Repaired{1} tells a real repair from one that
  // found nothing to do.
  fs::remove(running.dir / viewer);
  const kit::SignedRelease published = publish(release("B2", 3));
  const std::vector<Event> events = fetch_events(published.latest, running);
  ASSERT_FALSE(events.empty());
  // The system is asked and not the platform guessed, since whether B2 and b2 are one folder
  // depends on how it compares names. B2 is version 3 and has another window, yet where the names
  // are the same the running b2 is mended and not replaced.
  if (tovik::platform::same_name("B2", "b2")) {
    EXPECT_EQ(events.back(), Event(Repaired{1}));
    EXPECT_FALSE(fs::exists(folder.game() / "current.json")) << "nothing was installed";
  } else {
    EXPECT_EQ(events.back(), Event(Installed{"B2"}));
    EXPECT_EQ(read(folder.builds() / "b2" / window), "window b2") << "the running build stays";
  }
}

// Deadlines far below the program's, so that a portal slower than them ends
// the fetch at once: the test never waits for the real values.
TEST_F(FetchTest, ASlowPortalEndsTheFetchWithinItsDeadlines) {
  using namespace std::chrono_literals;
  // Not whole seconds, so the messages give them in milliseconds; long
  // enough for a sound request under a loaded machine.
  constexpr auto short_deadline = 1500ms;
  // Differs from the short deadline on purpose: the number in the message then shows which of the
  // two limits ended the request.
  constexpr auto store_file_deadline = 2500ms;
  context.portal.deadlines.connect = short_deadline;
  context.portal.deadlines.answer_head = short_deadline;
  context.portal.deadlines.body = short_deadline;
  context.portal.deadlines.long_body = store_file_deadline;
  // Far longer than any of them: a fetch that waited for these would install.
  constexpr auto late = 15s;
  // Well under `late`, with room for the sanitizers.
  constexpr auto bound = 8s;
  const std::string large = bytes_of('l', 1'500'000);
  const auto options = release("b2", 2, {{"data/large.pak", large}});
  const std::string window_file = "/files/" + tovik::Sha256::hex_of("window b2");
  const std::string large_file = "/files/" + tovik::Sha256::hex_of(large);
  const std::string large_packed = tovik::testbed::gzip(large);
  struct Case {
    const char* name;
    std::function<void(FetchTest&, const kit::SignedRelease&)> slow;
    // The player's text: the request and the stage that ran out.
    std::function<std::string(const FetchTest&, const kit::SignedRelease&)> text;
  };
  const auto late_head = [&](std::string path) {
    // The path is copied into the returned function, which is called long after late_head has
    // returned and its parameter is gone.
    return [path, &short_deadline](const FetchTest& t, const kit::SignedRelease&) {
      return fmt::format("cannot reach {}{}: no answer head within {} ms", t.folder.portal, path,
                         short_deadline.count());
    };
  };
  const auto slow_body = [&](const FetchTest&, const kit::SignedRelease&) {
    // Unlike a late head, a slow body is reported without an address, so this text is the same for
    // the stalled and the trickling file.
    return fmt::format("the answer body took over {} ms", store_file_deadline.count());
  };
  const Case cases[] = {
      {"a handshake that never ends",
       [](FetchTest& t, const kit::SignedRelease&) {
         // A plain portal waits for a request head that the TLS hello never
         // completes, while the client waits for the portal's hello.
         t.folder.portal = "https://127.0.0.1:" + std::to_string(t.plain->port());
         // The address says https but the port is that of the plain portal, so the connection
         // opens and the handshake is what never completes.
         t.folder.portal_address = tovik_update::http::Portal::parse(t.folder.portal);
       },
       [&](const FetchTest& t, const kit::SignedRelease& r) {
         // The statement is what the fetch asks for first, so its path is the one in the message:
         // no later request gets a chance.
         return fmt::format("cannot reach {}{}: connecting took over {} ms", t.folder.portal,
                            r.statement_path, short_deadline.count());
       }},
      {"the pack's answer is late",
       [&](FetchTest& t, const kit::SignedRelease& r) {
         t.portal->script(r.pack_path, Answer{.body = r.pack, .delay = late});
       },
       late_head("/pc/packs/b2.json")},
      {"a store file's answer is late",
       [&](FetchTest& t, const kit::SignedRelease&) {
         t.portal->script(window_file, Answer{.body = tovik::testbed::gzip("window b2"), .delay = late});
       },
       late_head(window_file)},
      {"a store file stalls half way",
       [&](FetchTest& t, const kit::SignedRelease&) {
         // Half of the packed bytes arrive and the connection then stays open, so neither an error
         // nor an end of the body comes to the client's help; only the deadline can end it.
         t.portal->script(large_file,
                          Answer{.body = large_packed, .cut_at = large_packed.size() / 2, .hang = true});
       },
       slow_body},
      {"a store file trickles in",
       [&](FetchTest& t, const kit::SignedRelease&) {
         // Every read gets bytes at once; only the whole body is too slow
         // (about 400 KB/s, so some 4 s).
         t.portal->script(large_file, Answer{.body = large_packed, .piece = 4096, .pause = 10ms});
       },
       slow_body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    portal.reset();
    fs::remove_all(folder.game());
    // These cases need a portal that speaks TLS; the fixture has already given the client the
    // certificate file it must trust. The plain portal started beside it is used by the handshake
    // case alone.
    portal = Portal::start({.https = true}).value();
    plain = Portal::start({}).value();
    folder.portal = portal->address();
    folder.portal_address = tovik_update::http::Portal::parse(folder.portal);
    const folder::Running running = running_of(release("b1", 1), true);
    const kit::SignedRelease published = publish(options);
    // Comes last of the preparations, because a case may script an answer over one just published,
    // or point the folder at the other portal.
    c.slow(*this, published);

    const auto started = std::chrono::steady_clock::now();
    const std::vector<Event> events = fetch_events(published.latest, running);
    const auto took = std::chrono::steady_clock::now() - started;

    // The longest deadline is 2.5 s and the late answers come after 15 s, so ending under 8 s
    // shows that the deadline ended the fetch and not the answer.
    EXPECT_LT(took, bound);
    ASSERT_FALSE(events.empty());
    const auto* failed = std::get_if<Failed>(&events.back());
    ASSERT_NE(failed, nullptr) << testing::PrintToString(events.back());
    EXPECT_EQ(failed->text, c.text(*this, published));
    for (std::size_t i = 0; i + 1 < events.size(); ++i)
      EXPECT_TRUE(std::holds_alternative<Progress>(events[i]));
    EXPECT_FALSE(fs::exists(folder.builds() / "b2"));
    EXPECT_FALSE(fs::exists(folder.game() / "current.json"));
    EXPECT_TRUE(exclusive(folder).has_value()) << "the lock went with the fetch";
    expect_store_sound();
    plain.reset();
  }
}

// A repair that gets part of the way. a.pak is downloaded and put back, the portal answers 503 for
// b.pak, and c.pak comes after it. What was done must stay, what was not reached must be left as
// it is, and a second repair must need only the rest.
TEST_F(FetchTest, DownloadsPausedDuringARepairKeepWhatIsGood) {
  const auto options = release("b2", 2,
                               {{"a.pak", bytes_of('a', 4000)},
                                {"b.pak", bytes_of('b', 4000)},
                                {"c.pak", bytes_of('c', 4000)},
                                {"d.pak", "intact"}});
  const kit::SignedRelease published = publish(options);
  ASSERT_EQ(fetch_events(published.latest, running_of(release("b1", 1), false)).back(),
            Event(Installed{"b2"}));
  const folder::Running running{.manifest = tovik_update::Manifest::parse(published.pack).value(),
                                .dir = folder.builds() / "b2",
                                .downloaded = true};
  // Three damaged files whose store copies are gone as well, so each must
  // come from the portal, which pauses downloads at the second.
  const std::string b_hash = tovik::Sha256::hex_of(bytes_of('b', 4000));
  const std::string c_hash = tovik::Sha256::hex_of(bytes_of('c', 4000));
  for (const char* path : {"a.pak", "b.pak", "c.pak"}) {
    fs::remove(tovik_update::stored(folder.game(), running.manifest.entry(path)->sha256));
  }
  fs::remove(running.dir / "a.pak");
  fs::remove(running.dir / "b.pak");
  put(running.dir / "b.pak", "replaced");
  fs::resize_file(running.dir / "c.pak", 10);
  // Kept for the comparison after the failed repair, which must find the ten bytes that were left
  // and not a missing file.
  const std::string c_damaged = read(running.dir / "c.pak");
  put(folder.game() / "crashes" / "repair-wanted", "");
  portal->script("/files/" + b_hash, Answer{.status = 503});
  const std::size_t asked = file_requests().size();

  // This repair goes through the launcher itself, so the text the player sees is checked as well
  // as the files.
  Launcher launcher =
      Launcher::from_parts(folder, running, context, Clock::time_point(std::chrono::hours(1000)));
  launcher.update = update::Ready{};
  launcher.repair();
  ASSERT_TRUE(launcher.repairing.has_value());
  // The launcher is given its time by the test, 50 ms further at each step, so what it does by the
  // clock does not depend on how fast the machine is. The 60 seconds below are real time and only
  // stop a test that hangs.
  Clock::time_point now = launcher.started;
  Launcher::Step step = Launcher::carry_on;
  tovik::test_support::wait_until(
      [&] {
        if (!launcher.repairing) return true;
        step = launcher.step(now, std::chrono::system_clock::now());
        now += std::chrono::milliseconds(50);
        return step != Launcher::carry_on;
      },
      std::chrono::steady_clock::now() + std::chrono::seconds(60));
  // The wait also ends when a step asks for something other than to carry on, so this is checked
  // first, to tell that from a repair that ended.
  ASSERT_EQ(step, Launcher::carry_on);
  ASSERT_FALSE(launcher.repairing.has_value()) << "the repair never ended";
  // A 503 is no pause for a repair: it fails like any other download.
  EXPECT_EQ(to_text(launcher.update), to_text(update::RepairFailed{tovik_lang::format(
                                          "launcher.launcher.the_repair_failed_error",
                                          {{"error", std::string(tovik_update::http::Paused::message)}})}));

  // What was put back before the pause stays; what was whole stays whole;
  // the files not reached are as they were, not removed.
  EXPECT_TRUE(holds(running.dir / "a.pak", *running.manifest.entry("a.pak")));
  for (const std::string_view path : {window, viewer, std::string_view("d.pak")}) {
    EXPECT_TRUE(holds(running.dir / path, *running.manifest.entry(path))) << path;
  }
  // A damaged file is removed only when its content is in the store. The download of b.pak failed,
  // so the repair stopped before touching it, and it returned before reaching c.pak.
  EXPECT_EQ(read(running.dir / "b.pak"), "replaced");
  EXPECT_EQ(read(running.dir / "c.pak"), c_damaged);
  EXPECT_FALSE(repair_wanted(folder)) << "a failed repair is not started again on its own";
  expect_store_sound();

  // Once downloads resume, a second repair fetches only what is still
  // missing: "a" is never asked for again. "c" may have been asked for
  // during the first repair too, ahead of its turn, and dropped.
  portal->script("/files/" + b_hash, Answer{.body = tovik::testbed::gzip(bytes_of('b', 4000))});
  // a.pak was put back the first time, so two files are left to repair.
  EXPECT_EQ(repair_events(running).back(), Event(Repaired{2}));
  for (const auto& e : running.manifest.files) EXPECT_TRUE(holds(running.dir / e.path, e)) << e.path;
  const std::vector<std::string> all = file_requests();
  const std::vector<std::string> fetched(all.begin() + static_cast<std::ptrdiff_t>(asked), all.end());
  EXPECT_EQ(std::ranges::count(fetched, tovik::Sha256::hex_of(bytes_of('a', 4000))), 1);
  // Once for the 503 and once for the good answer.
  EXPECT_EQ(std::ranges::count(fetched, b_hash), 2);
  const auto c_asked = std::ranges::count(fetched, c_hash);
  EXPECT_TRUE(c_asked == 1 || c_asked == 2) << c_asked;
  // One request for a.pak and two for b.pak make 3, and those for c.pak come on top. If the sum
  // fits, no other content was asked for in either repair.
  EXPECT_EQ(static_cast<std::ptrdiff_t>(fetched.size()), 3 + c_asked);
  expect_store_sound();
}

TEST(Holds, OnlyTheExactFile) {
  tovik::test_support::TempDir temp{"tovik-holds"};
  const std::string content = bytes_of('h', 300'000);  // more than one read
  // No packed size is given: holds looks at the size and the hash of the plain file only.
  const tovik_update::Entry entry{"f", tovik::Sha256::hex_of(content), content.size(), std::nullopt};
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool holds;
  };
  // The lengths one off on either side are stopped by the size, the same length with other bytes
  // only by the hash. A missing file and a folder must give false as well, not an error.
  const Case cases[] = {
      {"exact", [&](const fs::path& p) { put(p, content); }, true},
      {"one byte longer", [&](const fs::path& p) { put(p, content + "x"); }, false},
      {"one byte shorter", [&](const fs::path& p) { put(p, content.substr(1)); }, false},
      {"same size, other bytes", [&](const fs::path& p) { put(p, bytes_of('i', content.size())); }, false},
      {"missing", [](const fs::path&) {}, false},
      {"a folder", [](const fs::path& p) { fs::create_directories(p); }, false},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A path of its own for each case, so that no case finds what an earlier one made.
    const fs::path path = temp.path() / std::to_string(i++);
    c.make(path);
    EXPECT_EQ(holds(path, entry), c.holds);
  }
}

// lay_out is run over the remains of two earlier builds, and then place is run onto a file that
// already exists, which is how the copy is reached without a file system that lacks links.
TEST(LayOut, ReplacesLeftoversAndNeverWritesThroughALink) {
  tovik::test_support::TempDir temp{"tovik-lay-out"};
  const fs::path root = temp.path();
  const std::string a = "content a";
  const std::string b = "content b";
  // The two store files are written by hand under their hashes, the only part of a store that
  // lay_out reads.
  put(tovik_update::stored(root, tovik::Sha256::hex_of(a)), a);
  put(tovik_update::stored(root, tovik::Sha256::hex_of(b)), b);
  // The smallest manifest with both kinds of path: "bin/a" needs a folder made for it, "b" lies at
  // the top of the build.
  const auto manifest =
      tovik_update::Manifest::parse(fmt::format(R"({{"build":"b1","version":1,"app":"x","files":[)"
                                                R"({{"path":"bin/a","sha256":"{}","size":{}}},)"
                                                R"({{"path":"b","sha256":"{}","size":{}}}]}})",
                                                tovik::Sha256::hex_of(a), a.size(), tovik::Sha256::hex_of(b),
                                                b.size()))
          .value();
  // What an interrupted run would leave, and below it a finished folder of the same build name.
  // Neither file is in the manifest, so neither may survive.
  put(root / "builds" / "b1.partial" / "leftover", "x");
  put(root / "builds" / "b1" / "old", "x");
  ASSERT_TRUE(lay_out(root, root / "builds", manifest));
  EXPECT_FALSE(fs::exists(root / "builds" / "b1.partial"));
  EXPECT_FALSE(fs::exists(root / "builds" / "b1" / "old"));
  EXPECT_EQ(read(root / "builds" / "b1" / "bin" / "a"), a);
  EXPECT_TRUE(tovik::test_support::same_file(root / "builds" / "b1" / "b",
                                             tovik_update::stored(root, tovik::Sha256::hex_of(b))));

  // Where no link can be made the file is copied; a destination that is
  // itself a link into the store is replaced, never written through.
  const fs::path destination = root / "builds" / "b1" / "b";
  const fs::path source = tovik_update::stored(root, tovik::Sha256::hex_of(a));
  // Set on the store file to learn whether this system keeps the bit at all; the copy's own bit is
  // checked only where it does.
  fs::permissions(source, fs::perms::owner_exec, fs::perm_options::add);
  // Windows keeps no execute bit: a file runs by its name's extension.
  const bool runs_by_bit = (fs::status(source).permissions() & fs::perms::owner_exec) != fs::perms::none;
  // The destination is already there, so making the link fails and the copy takes over. That
  // destination is a link to the store file of "content b", which writing into it would turn into
  // "content a".
  ASSERT_TRUE(place(source, destination));
  EXPECT_EQ(read(destination), a);
  // The copy was renamed over the name in the build, so the store file that name used to share is
  // unchanged.
  EXPECT_EQ(read(tovik_update::stored(root, tovik::Sha256::hex_of(b))), b);
  EXPECT_FALSE(tovik::test_support::same_file(destination, source));
  if (runs_by_bit)
    EXPECT_TRUE((fs::status(destination).permissions() & fs::perms::owner_exec) != fs::perms::none);
  // The build folder itself holds two entries, "bin" and "b"; the count does not go into folders,
  // so a third would be the copy's temporary.
  EXPECT_EQ(std::distance(fs::directory_iterator(destination.parent_path()), fs::directory_iterator()), 2)
      << "no temporary left beside it";
}

}  // namespace
}  // namespace tovik_launcher::install
