// Measures a whole install (install::fetch) of a generated, signed build of
// 2,000 files served by the testbed portal on loopback, and the repair check
// of the intact build (install::repair, which hashes every file), against
// the plain store download of the same files in the same run. Each runs in a
// process of its own, so that its peak memory is its own and not the
// portal's. Run it from a Release build:
//
//   tovik_install_bench [files] [total bytes]
//
// The default size is the largest build a pack may describe. The build is
// generated in a temporary folder and deleted afterwards.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/sha256.hpp"
#include "json/parse.hpp"
#include "launcher-choice/folder.hpp"
#include "launcher/folder/folder.hpp"
#include "launcher/install/work.hpp"
#include "platform/files.hpp"
#include "platform/heap.hpp"
#include "platform/self.hpp"
#include "testbed/portal/portal.hpp"
#include "testbed/signing/signing.hpp"
#include "update/bench/build_content.hpp"
#include "update/download.hpp"
#include "update/store/manifest.hpp"
#include "update/store/store.hpp"

// Handed to posix_spawn, so that the children run with this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace kit = tovik::testbed::signing;
namespace install = tovik_launcher::install;
namespace names = tovik_launcher_choice::folder;
using tovik_update::Entry;
using Clock = std::chrono::steady_clock;

constexpr double MiB = 1024.0 * 1024.0;
constexpr std::string_view platform = "pc";
constexpr std::string_view app = "pc-shell-1";
constexpr std::string_view build_name = "b1";
// Above version 1 of the bundled build b0 that make_launcher_folder writes, so the published build
// is the newer one.
constexpr std::uint64_t build_version = 2;

// The generated build, removed on every way out.
fs::path work_dir;

// Only the parent sets work_dir, so a child that dies removes nothing: it exits with 1, run() sees
// that in the parent, and the parent's own die() clears the folder. The removal has to be explicit
// because std::exit runs no destructors of local objects.
[[noreturn]] void die(const std::string& what) {
  fmt::print(stderr, "tovik_install_bench: {}\n", what);
  if (!work_dir.empty()) fs::remove_all(work_dir);
  std::exit(1);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double rate(std::uint64_t bytes, double seconds) { return bytes / MiB / seconds; }

using tovik_update::bench::content;
using tovik_update::bench::sizes_of;

using tovik::testbed::gzip;

// VmHWM is the highest resident size the process has reached and does not fall when memory is
// freed, so one reading after the work covers all of it.
long peak_rss_kib() {
  auto peak = tovik_update::bench::peak_rss_kib();
  if (!peak) die("no VmHWM in /proc/self/status");
  return *peak;
}

void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  if (!tovik::platform::write_plain(path, bytes)) die("cannot write " + path.string());
}

// The build's path of file i: the window and the game first, as every pack
// must have them, then data files.
std::string path_of(std::size_t i) {
  // The order matters beyond the pack: publish() names entries 0 and 1 in the release statement.
  // Data files keep their index, so file 2 is data/0002.bin, and an index past 9999 just gets more
  // digits and stays unique.
  if (i == 0) return std::string(names::window_program);
  if (i == 1) return std::string(tovik_launcher::folder::game_program);
  return fmt::format("data/{:04}.bin", i);
}

// `bytes` sums the files as they are installed and `packed` their gzip forms. The printed rates
// use `bytes`, so they are rates of file content and not of network traffic.
struct Build {
  std::vector<Entry> entries;
  std::uint64_t bytes = 0;
  std::uint64_t packed = 0;
};

// Writes each file's gzip form to <portal>/files/<sha256>, as the portal
// publishes store files; generated in parallel.
Build generate(const fs::path& portal, std::size_t count, std::uint64_t total) {
  fs::create_directories(portal / "files");
  const std::vector<std::uint64_t> sizes = sizes_of(count, total);
  Build build;
  // Sized before the workers start: each then writes only the element of its own index and the
  // vector never moves, so the entries need no lock.
  build.entries.resize(count);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      // The shared counter gives each index to one worker. Every worker leaves on its first index
      // at or past `count`, so the counter ends at count + 4.
      for (std::size_t i; (i = next++) < count;) {
        const std::string data = content(sizes[i], i);
        const std::string packed = gzip(data);
        Entry& e = build.entries[i];
        e.path = path_of(i);
        // The hash and `size` are those of the unpacked data, while the file stored under that
        // hash holds the gzip form, whose length is `packed`.
        e.sha256 = tovik::Sha256::hex_of(data);
        e.size = data.size();
        e.packed = packed.size();
        write_file(portal / "files" / e.sha256, packed);
      }
    });
  }
  // The workers hold references to the locals here, and the sums below need every entry filled in,
  // `packed` included.
  for (auto& w : workers) w.join();
  for (const Entry& e : build.entries) {
    build.bytes += e.size;
    build.packed += *e.packed;
  }
  return build;
}

// An entry without a packed size gets no "packed" key at all, which is how the bundled window is
// described. json_string brings its own quotes, so the path's placeholder has none around it; the
// build, version and app go in unescaped and must be plain text.
std::string pack_of(std::string_view build, std::uint64_t version, const std::vector<Entry>& entries) {
  std::vector<std::string> files;
  for (const Entry& e : entries) {
    files.push_back(e.packed ? fmt::format(R"({{"path":{},"sha256":"{}","size":{},"packed":{}}})",
                                           kit::json_string(e.path), e.sha256, e.size, *e.packed)
                             : fmt::format(R"({{"path":{},"sha256":"{}","size":{}}})",
                                           kit::json_string(e.path), e.sha256, e.size));
  }
  return fmt::format(R"({{"build":"{}","version":{},"app":"{}","files":[{}]}})", build, version, app,
                     fmt::join(files, ","));
}

// The signed release of the build below <portal>: pack, statement,
// assertion and latest.json, where the testbed's signing kit puts them.
void publish(const fs::path& portal, const kit::Signer& signer, const Build& build) {
  const std::string pack = pack_of(build_name, build_version, build.entries);
  // Parsed once here, so that a pack the launcher's own parser refuses ends the run before any
  // child is started and timed.
  if (auto parsed = tovik_update::Manifest::parse(pack); !parsed)
    die("the pack: " + parsed.error().to_string());
  kit::ReleaseSpec spec;
  spec.platform = platform;
  spec.build = build_name;
  spec.app = app;
  spec.pack_path = fmt::format("/{}/packs/{}.json", platform, build_name);
  // Taken over the exact bytes written below. Formatting the pack again between the two could
  // change the bytes and break the match with the signed statement.
  spec.pack_sha256 = tovik::Sha256::hex_of(pack);
  // Just the window and the game, which path_of puts first. This needs at least two entries; main
  // refuses fewer than ten files.
  for (std::size_t i = 0; i < 2; ++i) spec.files[build.entries[i].path] = build.entries[i].sha256;
  const std::string statement = kit::release_statement(spec);
  auto assertion = kit::assertion(signer, statement);
  if (!assertion) die(assertion.error().to_string());
  const std::string releases = fmt::format("/{}/releases/{}", platform, build_name);
  // The leading slash has to go before joining: portal / "/pc/packs/b1.json" would drop `portal`
  // and name a file at the root of the system. latest.json keeps the slashes, since its values are
  // paths on the portal.
  write_file(portal / spec.pack_path.substr(1), pack);
  write_file(portal / (releases.substr(1) + "/statement.json"), statement);
  write_file(portal / (releases.substr(1) + "/assertion.json"), *assertion);
  write_file(
      portal / platform / "latest.json",
      fmt::format(R"({{"build":"{}","version":{},"app":"{}","statement":"{}","assertion":"{}"}})", build_name,
                  build_version, app, releases + "/statement.json", releases + "/assertion.json"));
}

// A launcher folder whose own build carries no game, trusting `signer`.
void make_launcher_folder(const fs::path& root, const std::string& portal, const kit::Signer& signer) {
  // The platform and app are the constants the release is published with, and the portal is the
  // address of the running testbed, so the folder must be made after the portal has started.
  write_file(root / names::launcher_file,
             fmt::format(R"({{"version":1,"portal":"{}","server":"127.0.0.1:9","platform":"{}","app":"{}"}})",
                         portal, platform, app));
  write_file(root / names::server_certificate_file, "certificate");
  write_file(root / "signers.json", kit::signers_file({signer}));
  const std::string window = "the bundled window";
  write_file(root / names::bundled_folder / names::window_program, window);
  // The hash and size come from the same string as the file written above, so the bundled build
  // matches its pack.
  write_file(root / names::bundled_folder / names::bundled_pack_file,
             pack_of("b0", 1,
                     {Entry{std::string(names::window_program), tovik::Sha256::hex_of(window), window.size(),
                            std::nullopt}}));
}

// Runs a program to its end.
void run(const std::vector<std::string>& argv) {
  // The pointers lead into the strings of `argv`, which stay unchanged until the child has ended.
  // The cast only meets posix_spawn's signature.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) die("cannot start " + argv[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) die("waitpid");
  // A child ended by a signal counts as failed too. The message names argv[1], the mode, so a
  // caller must pass at least a program and a mode.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(argv[1] + " failed");
}

// "-" stands for no CA file, as in the HTTP run, because the children take a fixed number of
// arguments and the place has to be filled.
tovik_launcher::Context context_of(const std::string& ca_file) {
  tovik_launcher::Context context;
  if (ca_file != "-") context.portal.trusted_ca_file = ca_file;
  return context;
}

// Writes one line such as "1.5 81920 2000", which measured() reads back in the same order. The
// caller has already taken its time, so neither the memory reading nor the write is part of it.
void report(const fs::path& result, double seconds, std::size_t events) {
  write_file(result, fmt::format("{} {} {}\n", seconds, peak_rss_kib(), events));
}

// The children. Each writes its time, its peak memory and a count to
// `result`.

// Every entry of the pack through the store download alone, pipelined as
// the install runs it.
int download_all(const std::string& portal, const std::string& ca_file, const fs::path& pack,
                 const fs::path& root, const fs::path& result) {
  const auto bytes = tovik::platform::read_capped(pack, tovik_update::Manifest::max_bytes);
  if (!bytes) die(bytes.error().to_string());
  const auto manifest = tovik_update::Manifest::parse(*bytes);
  if (!manifest) die(manifest.error().to_string());
  const auto parsed = tovik_update::http::Portal::parse(portal);
  if (!parsed) die(parsed.error().to_string());
  const tovik_update::http::Client client{*parsed, context_of(ca_file).portal};
  std::size_t calls = 0;
  // Reading the pack, parsing it and making the client are done by now, so the time is that of the
  // download alone.
  const auto start = Clock::now();
  auto r = tovik_update::download_all(
      client, root, manifest->files,
      {.received = [&](std::size_t, std::uint64_t) { ++calls; }, .verified = [&](std::size_t) { ++calls; }});
  if (!r) die(fmt::format("download: {}", r.error().to_string()));
  report(result, seconds_since(start), calls);
  return 0;
}

// Takes what is already queued and stops at the first answer that is not an event, without waiting
// for more. It is therefore called only after fetch or repair has returned; earlier it could miss
// the last event, which decides the outcome.
std::vector<install::Event> drain(tovik::Receiver<install::Event>& receiver) {
  std::vector<install::Event> events;
  for (;;) {
    auto got = receiver.try_receive();
    auto* event = std::get_if<install::Event>(&got);
    if (event == nullptr) return events;
    events.push_back(std::move(*event));
  }
}

std::string text_of(const install::Event& event) {
  if (const auto* failed = std::get_if<install::Failed>(&event)) return "Failed: " + failed->text;
  if (std::holds_alternative<install::Paused>(event)) return "Paused";
  return fmt::format("event {}", event.index());
}

// The update check's fetch of latest.json, then the install it plans.
int install_build(const fs::path& root, const std::string& ca_file, const fs::path& result) {
  const tovik_launcher::Context context = context_of(ca_file);
  auto folder = tovik_launcher::folder::Folder::open(root);
  if (!folder) die(folder.error().to_string());
  // No pack path is given here, as the new folder holds only its bundled build. repair_build names
  // the pack of b1 instead.
  auto running = tovik_launcher::folder::Running::find(*folder, std::nullopt);
  if (!running) die(running.error().to_string());
  // Opening the folder is left out of the time; making the client and fetching and parsing
  // latest.json are in it.
  const auto start = Clock::now();
  auto client = folder->client(context.portal);
  if (!client) die(client.error().to_string());
  auto text = tovik_update::http::get(*client, fmt::format("/{}/latest.json", platform));
  if (!text) die(text.error().to_string());
  auto latest = tovik_json::parse(*text);
  if (!latest) die(latest.error().to_string());
  auto [sender, receiver] = tovik::channel<install::Event>();
  // Runs on this thread, with nobody receiving meanwhile: the events wait in the channel until
  // drain() takes them, after the time has been read.
  install::fetch(*folder, *running, std::move(*latest), std::move(sender), context);
  const double seconds = seconds_since(start);
  const std::vector<install::Event> events = drain(receiver);
  // Only an install whose last event is Installed gives a result. A paused or failed one would
  // report the time of part of the work.
  if (events.empty() || !std::holds_alternative<install::Installed>(events.back())) {
    die("the install ended with " + (events.empty() ? std::string("nothing") : text_of(events.back())));
  }
  report(result, seconds, events.size());
  return 0;
}

// The repair check of the installed, intact build.
int repair_build(const fs::path& root, const std::string& ca_file, const fs::path& result) {
  const tovik_launcher::Context context = context_of(ca_file);
  auto folder = tovik_launcher::folder::Folder::open(root);
  if (!folder) die(folder.error().to_string());
  // This pack is there only once --install has run on the same root, so the repair cannot be
  // measured first.
  auto running = tovik_launcher::folder::Running::find(
      *folder, folder->game() / tovik_update::packs_folder / fmt::format("{}.json", build_name));
  if (!running) die(running.error().to_string());
  const std::size_t files = running->manifest.files.size();
  auto [sender, receiver] = tovik::channel<install::Event>();
  // Unlike the install's, this time starts after the folder is open and the build found, so it
  // covers the check alone.
  const auto start = Clock::now();
  install::repair(*folder, *running, std::move(sender), context);
  const double seconds = seconds_since(start);
  const std::vector<install::Event> events = drain(receiver);
  std::size_t checked = 0;
  for (const install::Event& e : events) checked += std::holds_alternative<install::Checked>(e) ? 1 : 0;
  const auto* repaired = events.empty() ? nullptr : std::get_if<install::Repaired>(&events.back());
  // A count other than 0 means that files were replaced, and the time would no longer be that of
  // checking an intact build.
  if (repaired == nullptr || repaired->count != 0) {
    die("the repair ended with " + (events.empty() ? std::string("nothing") : text_of(events.back())));
  }
  // One Checked event is expected for each file of the pack, so a check that skipped files cannot
  // pass as a fast one.
  if (checked != files) die(fmt::format("the repair checked {} of {} files", checked, files));
  report(result, seconds, checked);
  return 0;
}

struct Measured {
  double seconds = 0;
  long rss_kib = 0;
  std::size_t count = 0;
};

// The fields are read in the order report() writes them. A file that is absent or cut short fails
// the extraction and ends the run, so zeros are never printed as a measurement.
Measured measured(const fs::path& result) {
  std::ifstream in(result);
  Measured m;
  if (!(in >> m.seconds >> m.rss_kib >> m.count)) die("no result in " + result.string());
  return m;
}

// One transport: the store download, the install and the repair check, in
// that order, each in its own process.
void measure(const fs::path& dir, const fs::path& portal_root, const kit::Signer& signer, const Build& build,
             bool https) {
  auto portal = tovik::testbed::Portal::start({.https = https, .root = portal_root});
  if (!portal) die(portal.error().to_string());
  const std::string address = (*portal)->address();
  const std::string ca_file = https ? tovik::testbed::process_ca_file().string() : "-";
  const fs::path scheme_dir = dir / (https ? "https" : "http");
  // The children are this same program, started again with a mode as the first argument, which
  // main() looks for.
  const std::string self = tovik::platform::executable_path().value().string();
  // The download child reads the pack straight from the portal's folder on disk, so fetching it is
  // no part of the comparison.
  const fs::path pack = portal_root / platform / "packs" / fmt::format("{}.json", build_name);

  run({self, "--download", address, ca_file, pack.string(), (scheme_dir / "store").string(),
       (scheme_dir / "download.result").string()});
  const Measured download = measured(scheme_dir / "download.result");
  // Frees the disk space before the install writes the same files again under its own root.
  fs::remove_all(scheme_dir / "store");

  const fs::path root = scheme_dir / "launcher";
  make_launcher_folder(root, address, signer);
  run({self, "--install", root.string(), ca_file, (scheme_dir / "install.result").string()});
  const Measured installed = measured(scheme_dir / "install.result");
  (*portal)->stop();
  // The portal is stopped by now, so the check has to manage with what is on disk.
  run({self, "--repair", root.string(), ca_file, (scheme_dir / "repair.result").string()});
  const Measured repaired = measured(scheme_dir / "repair.result");
  // Both result files have been read, and the next transport starts with the space free again.
  fs::remove_all(scheme_dir);

  fmt::print("{}:\n", https ? "HTTPS" : "HTTP");
  fmt::print("  store download: {:.2f} s, {:.0f} MiB/s of files, peak RSS {:.1f} MiB\n", download.seconds,
             rate(build.bytes, download.seconds), download.rss_kib / 1024.0);
  fmt::print(
      "  install (latest.json, verify, download, lay out, bookkeeping, collect): {:.2f} s, {:.0f} MiB/s of "
      "files, peak RSS {:.1f} MiB, {} events\n",
      installed.seconds, rate(build.bytes, installed.seconds), installed.rss_kib / 1024.0, installed.count);
  // Both moved the same bytes, so the ratio of the times is the ratio of the rates: 2 s for the
  // download and 2.5 s for the install give 80%.
  fmt::print("    {:.0f}% of the store download's throughput\n",
             100.0 * download.seconds / installed.seconds);
  fmt::print(
      "  repair check of the intact build: {:.2f} s, {:.0f} MiB/s of files, peak RSS {:.1f} MiB, {} files\n",
      repaired.seconds, rate(build.bytes, repaired.seconds), repaired.rss_kib / 1024.0, repaired.count);
}

}  // namespace

// One program plays both parts. A known mode with its exact number of arguments makes it a child
// that does one job and returns; anything else is read as the parent's file count and total size.
int main(int argc, char** argv) {
  // The children download, install and repair with the heap settings the
  // launcher's window runs them with, so their time and memory are the product's.
  tovik::platform::keep_freed_heap();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 6 && args[0] == "--download")
    return download_all(args[1], args[2], args[3], args[4], args[5]);
  if (args.size() == 4 && args[0] == "--install") return install_build(args[1], args[2], args[3]);
  if (args.size() == 4 && args[0] == "--repair") return repair_build(args[1], args[2], args[3]);
  const std::size_t files = args.size() > 0 ? std::stoul(args[0]) : 2000;
  const std::uint64_t total = args.size() > 1 ? std::stoull(args[1]) : tovik_update::Manifest::max_total_size;
  if (files < 10) die("at least 10 files");

  std::string t = (fs::temp_directory_path() / "tovik-install-bench-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's in `t`, so the path is taken from `t` only
  // afterwards.
  if (::mkdtemp(t.data()) == nullptr) die("mkdtemp");
  const fs::path dir = t;
  // From here on die() has a folder to remove.
  work_dir = dir;

  auto signer = kit::ed25519_signer("bench");
  if (!signer) die(signer.error().to_string());
  const auto start = Clock::now();
  const fs::path portal_root = dir / "portal";
  const Build build = generate(portal_root, files, total);
  publish(portal_root, *signer, build);
  fmt::print("build: {} files, {:.1f} MiB ({:.1f} MiB packed); generated in {:.1f} s\n", files,
             build.bytes / MiB, build.packed / MiB, seconds_since(start));

  // Both transports serve the one generated build, so their figures compare like with like.
  measure(dir, portal_root, *signer, build, false);
  measure(dir, portal_root, *signer, build, true);
  fs::remove_all(dir);
  return 0;
}
