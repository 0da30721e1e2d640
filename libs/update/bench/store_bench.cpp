// Measures the download of a generated build (2,000 files, 1 GiB by default)
// from the testbed portal on loopback into a store, beside what bounds it
// and a parallel downloader, all interleaved round by round so that a load
// that changes during the run weighs on every contender alike. Run it from
// a Release build:
//
//   tovik_store_bench [files] [total bytes] [rounds] [earlier bench]
//
// Each round runs, in an order that turns from round to round:
//   - ours: download_all into a fresh store, in a process of its own with
//     the heap settings the launcher's window runs it with;
//   - ours again from `earlier bench` when given (a build of this same
//     benchmark over other store code), for a before / after;
//   - the disk's limit: the same files written, synced and renamed by 4, 8
//     and 16 threads at once, the fastest of the three;
//   - decode + hash: zlib inflate and SHA-256 of every body from memory, on
//     one core and spread over every core;
//   - aria2c fetching every body over 16 connections, then each body
//     decoded and checked by gzip -dc | sha256sum over every core;
//   - adopting the build from another folder, against cp + sha256sum + sync.
// The machine's limit in a round is the slower of the disk's limit and
// decode + hash over every core. Every ratio is taken within a round and
// printed as min / median / max over the rounds.
//
// The build is generated in a temporary folder (TMPDIR) and deleted
// afterwards.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/sha256.hpp"
#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/heap.hpp"
#include "platform/self.hpp"
#include "testbed/portal/portal.hpp"
#include "update/bench/build_content.hpp"
#include "update/download.hpp"
#include "update/store/store.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tovik_update::Entry;
using Clock = std::chrono::steady_clock;

constexpr double MiB = 1024.0 * 1024.0;
constexpr std::size_t aria2_connections = 16;

// The generated build, removed on every way out.
fs::path work_dir;

[[noreturn]] void die(const std::string& what) {
  fmt::print(stderr, "tovik_store_bench: {}\n", what);
  if (!work_dir.empty()) fs::remove_all(work_dir);
  std::exit(1);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

using tovik::testbed::gzip;
using tovik_update::bench::content;
using tovik_update::bench::sizes_of;

long peak_rss_kib() {
  auto peak = tovik_update::bench::peak_rss_kib();
  if (!peak) die("no VmHWM in /proc/self/status");
  return *peak;
}

void write_file(const fs::path& path, std::string_view bytes) {
  if (!tovik::platform::write_plain(path, bytes)) die("cannot write " + path.string());
}

std::size_t cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// Runs `work(i)` for every i below `count` on `threads` threads, each taking
// the next index.
void spread(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (std::size_t t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < count;) work(i);
    });
  }
  for (auto& w : workers) w.join();
}

struct Build {
  std::vector<Entry> entries;
  std::uint64_t bytes = 0;
  std::uint64_t packed = 0;
};

fs::path build_file(const fs::path& dir, std::size_t i) {
  return dir / "build" / fmt::format("{:04}.bin", i);
}

// Writes each file to `build/<i>` (the other build folder) and its gzip form
// to `portal/files/<sha256>` (served by the portal).
Build generate(const fs::path& dir, std::size_t count, std::uint64_t total) {
  fs::create_directories(dir / "build");
  fs::create_directories(dir / "portal" / "files");
  const std::vector<std::uint64_t> sizes = sizes_of(count, total);
  Build build;
  build.entries.resize(count);
  spread(count, 4, [&](std::size_t i) {
    const std::string data = content(sizes[i], i);
    const std::string packed = gzip(data);
    Entry& e = build.entries[i];
    e.path = fmt::format("data/{:04}.bin", i);
    e.sha256 = tovik::Sha256::hex_of(data);
    e.size = data.size();
    e.packed = packed.size();
    write_file(build_file(dir, i), data);
    write_file(dir / "portal" / "files" / e.sha256, packed);
  });
  for (const Entry& e : build.entries) {
    build.bytes += e.size;
    build.packed += *e.packed;
  }
  return build;
}

// Runs a program to its end; its wall time in seconds.
double run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) die("cannot start " + argv[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) die("waitpid");
  const double seconds = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(argv[0] + " failed");
  return seconds;
}

double run_shell(const std::string& script) { return run({"/bin/sh", "-c", script}); }

// The child: downloads every entry listed in `list` into `root` with
// download_all and writes its time, peak memory and progress calls to
// `result`.
int download_list(const std::string& portal, const fs::path& root, const fs::path& list,
                  const fs::path& result) {
  std::ifstream in(list);
  std::vector<Entry> entries;
  Entry e;
  std::uint64_t packed = 0;
  while (in >> e.sha256 >> e.size >> packed) {
    e.path = e.sha256;
    e.packed = packed;
    entries.push_back(e);
  }
  const auto parsed = tovik_update::http::Portal::parse(portal);
  if (!parsed) die(parsed.error().to_string());
  const tovik_update::http::Client client{*parsed};
  std::uint64_t progress_calls = 0;
  const auto start = Clock::now();
  auto r = tovik_update::download_all(client, root, entries,
                                      {.received = [&](std::size_t, std::uint64_t) { ++progress_calls; },
                                       .verified = [&](std::size_t) { ++progress_calls; }});
  if (!r) die(fmt::format("download: {}", r.error().to_string()));
  const double seconds = seconds_since(start);
  write_file(result, fmt::format("{} {} {}\n", seconds, peak_rss_kib(), progress_calls));
  return 0;
}

// One download by a bench program's child: its time, peak memory and
// progress calls; the store is checked and removed.
struct Downloaded {
  double seconds = 0;
  long rss_kib = 0;
  std::uint64_t calls = 0;
};
Downloaded download_by(const std::string& program, const std::string& address, const fs::path& dir,
                       const Build& build) {
  fs::remove_all(dir / "root");
  run({program, "--download", address, (dir / "root").string(), (dir / "list").string(),
       (dir / "result").string()});
  std::ifstream result(dir / "result");
  Downloaded d;
  if (!(result >> d.seconds >> d.rss_kib >> d.calls)) die("no result from the downloading process");
  for (const Entry& e : build.entries) {
    if (fs::file_size(tovik_update::stored(dir / "root", e.sha256)) != e.size) die("store file missing");
  }
  fs::remove_all(dir / "root");
  return d;
}

// The disk's limit: every build file copied into `to` through a reused
// buffer, synced and renamed to its name, by `threads` threads at once.
// Reading comes from the page cache, which the generation just filled.
double disk_limit(const fs::path& dir, const Build& build, std::size_t threads) {
  const fs::path to = dir / "disk";
  fs::remove_all(to);
  fs::create_directories(to);
  const auto start = Clock::now();
  std::atomic<bool> failed{false};
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (std::size_t t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      std::vector<char> buffer(tovik_update::copy_chunk_bytes);
      for (std::size_t i; (i = next++) < build.entries.size();) {
        const tovik::platform::UniqueFd in(::open(build_file(dir, i).c_str(), O_RDONLY | O_CLOEXEC));
        const fs::path temporary = to / (build.entries[i].sha256 + ".partial");
        const tovik::platform::UniqueFd out(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!in || !out) {
          failed = true;
          return;
        }
        for (;;) {
          const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
          if (n < 0 ||
              (n > 0 && !tovik::platform::write_all(out.get(), std::string_view(buffer.data(), n)))) {
            failed = true;
            return;
          }
          if (n == 0) break;
        }
        if (::fsync(out.get()) != 0 ||
            ::rename(temporary.c_str(), (to / build.entries[i].sha256).c_str()) != 0)
          failed = true;
      }
    });
  }
  for (auto& w : workers) w.join();
  const double seconds = seconds_since(start);
  if (failed) die("the disk's limit could not write its files");
  fs::remove_all(to);
  return seconds;
}

// Inflates and hashes every body from memory with plain zlib, on `threads`
// threads, each body on one.
double decode_hash(const std::vector<std::string>& packed, const Build& build, std::size_t threads) {
  std::atomic<bool> mismatch{false};
  const auto start = Clock::now();
  spread(packed.size(), threads, [&](std::size_t i) {
    std::vector<std::uint8_t> out(tovik_update::copy_chunk_bytes);
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) die("inflateInit2");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed[i].data()));
    z.avail_in = static_cast<uInt>(packed[i].size());
    tovik::Sha256 h;
    int code = Z_OK;
    while (code == Z_OK) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      code = inflate(&z, Z_NO_FLUSH);
      h.update(std::span(out).first(out.size() - z.avail_out));
    }
    inflateEnd(&z);
    if (code != Z_STREAM_END || tovik::to_hex(h.finish()) != build.entries[i].sha256) mismatch = true;
  });
  const double seconds = seconds_since(start);
  if (mismatch) die("decode + hash disagrees with the build");
  return seconds;
}

// aria2c fetching every body, 16 at once, then every body decoded and
// hashed by the shell tools over every core; each sum is checked. Every
// line is one write, so lines of parallel shells do not mix.
double aria2(const fs::path& dir, const Build& build) {
  const fs::path to = dir / "aria2";
  fs::remove_all(to);
  const std::string script = fmt::format(
      "aria2c -q -j {0} -i '{1}/urls' -d '{2}' --allow-overwrite=true --auto-file-renaming=false "
      "--file-allocation=none && cd '{2}' && ls | xargs -P {3} -n 64 sh -c "
      "'for f; do s=$(gzip -dc \"$f\" | sha256sum); echo \"$f $s\"; done' _ > '{1}/aria2.sums'",
      aria2_connections, dir.string(), to.string(), cores());
  const double seconds = run_shell(script);
  std::ifstream sums(dir / "aria2.sums");
  std::string name;
  std::string sum;
  std::string dash;
  std::size_t checked = 0;
  while (sums >> name >> sum >> dash) {
    if (name != sum) die("aria2c + sha256sum: " + name + " does not match");
    ++checked;
  }
  if (checked != build.entries.size()) die("aria2c + sha256sum: files missing");
  fs::remove_all(to);
  return seconds;
}

double adopt_all(const fs::path& dir, const Build& build) {
  fs::remove_all(dir / "adopted");
  const auto start = Clock::now();
  for (std::size_t i = 0; i < build.entries.size(); ++i) {
    if (!tovik_update::adopt(dir / "adopted", build.entries[i], build_file(dir, i))) die("adopt failed");
  }
  const double seconds = seconds_since(start);
  fs::remove_all(dir / "adopted");
  return seconds;
}

double copy_hash_sync(const fs::path& dir) {
  const double seconds = run_shell(fmt::format(
      "cp -r '{0}/build' '{0}/copy' && sha256sum '{0}'/copy/* > /dev/null && sync", dir.string()));
  fs::remove_all(dir / "copy");
  return seconds;
}

// min / median / max of one figure over the rounds.
struct Spread {
  std::vector<double> values;
  double min() const { return *std::ranges::min_element(values); }
  double max() const { return *std::ranges::max_element(values); }
  double median() const {
    std::vector<double> s = values;
    std::ranges::sort(s);
    return s.size() % 2 == 1 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
  }
};

double rate(std::uint64_t bytes, double seconds) { return bytes / MiB / seconds; }

std::string seconds_text(const Spread& s, std::uint64_t bytes) {
  return fmt::format("{:.2f} / {:.2f} / {:.2f} s ({:.0f} MiB/s at the median)", s.min(), s.median(), s.max(),
                     rate(bytes, s.median()));
}

std::string ratio_text(const Spread& s) {
  return fmt::format("{:.2f} / {:.2f} / {:.2f}", s.min(), s.median(), s.max());
}

}  // namespace

int main(int argc, char** argv) {
  // The download runs with the heap settings the launcher's window runs it
  // with, so its time and memory are the product's.
  tovik::platform::keep_freed_heap();
  if (argc == 6 && std::string(argv[1]) == "--download")
    return download_list(argv[2], argv[3], argv[4], argv[5]);
  const std::size_t files = argc > 1 ? std::stoul(argv[1]) : 2000;
  const std::uint64_t total = argc > 2 ? std::stoull(argv[2]) : (1ull << 30);
  const int rounds = argc > 3 ? std::stoi(argv[3]) : 7;
  const std::string earlier = argc > 4 ? std::string(argv[4]) : std::string();
  if (rounds < 1) die("at least one round");
  if (files < 10) die("at least 10 files");
  if (!earlier.empty() && !fs::is_regular_file(earlier)) die("no earlier bench at " + earlier);

  std::string t = (fs::temp_directory_path() / "tovik-store-bench-XXXXXX").string();
  if (::mkdtemp(t.data()) == nullptr) die("mkdtemp");
  const fs::path dir = t;
  work_dir = dir;

  const auto start = Clock::now();
  const Build build = generate(dir, files, total);
  std::uint64_t largest = 0;
  for (const Entry& e : build.entries) largest = std::max(largest, e.size);
  fmt::print(
      "build: {} files, {:.1f} MiB ({:.1f} MiB packed), largest file {:.1f} MiB; generated in {:.1f} s; {} "
      "rounds, {} cores\n",
      files, build.bytes / MiB, build.packed / MiB, largest / MiB, seconds_since(start), rounds, cores());

  std::vector<std::string> packed;
  for (const Entry& e : build.entries) {
    packed.push_back(tovik::platform::read_capped(dir / "portal" / "files" / e.sha256, *e.packed).value());
  }
  std::string list;
  std::string urls;
  auto portal = tovik::testbed::Portal::start({.root = dir / "portal"});
  if (!portal) die(portal.error().to_string());
  const std::string address = (*portal)->address();
  for (const Entry& e : build.entries) {
    list += fmt::format("{} {} {}\n", e.sha256, e.size, *e.packed);
    urls += fmt::format("{}/files/{}\n", address, e.sha256);
  }
  write_file(dir / "list", list);
  write_file(dir / "urls", urls);
  const std::string self = tovik::platform::executable_path().value().string();

  std::map<std::string, Spread> times;
  long rss_kib = 0;
  long earlier_rss_kib = 0;
  std::uint64_t calls = 0;
  std::vector<std::pair<std::string, std::function<double()>>> contenders = {
      {"ours",
       [&] {
         const Downloaded d = download_by(self, address, dir, build);
         rss_kib = std::max(rss_kib, d.rss_kib);
         calls = d.calls;
         return d.seconds;
       }},
      {"disk",
       [&] {
         double best = 0;
         for (const std::size_t threads : {4, 8, 16}) {
           const double seconds = disk_limit(dir, build, threads);
           best = best == 0 ? seconds : std::min(best, seconds);
         }
         return best;
       }},
      {"decode1", [&] { return decode_hash(packed, build, 1); }},
      {"decodeN", [&] { return decode_hash(packed, build, cores()); }},
      {"aria2", [&] { return aria2(dir, build); }},
      {"adopt", [&] { return adopt_all(dir, build); }},
      {"cp", [&] { return copy_hash_sync(dir); }},
  };
  if (!earlier.empty()) {
    contenders.emplace_back("earlier", [&] {
      const Downloaded d = download_by(earlier, address, dir, build);
      earlier_rss_kib = std::max(earlier_rss_kib, d.rss_kib);
      return d.seconds;
    });
  }
  Spread of_limit;
  Spread of_aria2;
  Spread of_earlier;
  Spread of_cp;
  for (int round = 0; round < rounds; ++round) {
    std::map<std::string, double> now;
    for (std::size_t k = 0; k < contenders.size(); ++k) {
      const auto& [name, measure] = contenders[(k + round) % contenders.size()];
      now[name] = measure();
      times[name].values.push_back(now[name]);
    }
    const double limit = std::max(now["disk"], now["decodeN"]);
    times["limit"].values.push_back(limit);
    of_limit.values.push_back(now["ours"] / limit);
    of_aria2.values.push_back(now["ours"] / now["aria2"]);
    of_cp.values.push_back(now["adopt"] / now["cp"]);
    if (!earlier.empty()) of_earlier.values.push_back(now["ours"] / now["earlier"]);
    fmt::print(
        "round {}: ours {:.2f} s, limit {:.2f} s (disk {:.2f}, decode + hash over the cores {:.2f}), "
        "aria2c {:.2f} s{}\n",
        round + 1, now["ours"], limit, now["disk"], now["decodeN"], now["aria2"],
        earlier.empty() ? "" : fmt::format(", earlier {:.2f} s", now["earlier"]));
    std::fflush(stdout);
  }
  (*portal)->stop();

  const std::uint64_t b = build.bytes;
  fmt::print("\nseconds, min / median / max over {} rounds:\n", rounds);
  fmt::print("  ours, download_all to disk: {}; peak RSS {:.1f} MiB; {} progress calls\n",
             seconds_text(times["ours"], b), rss_kib / 1024.0, calls);
  if (!earlier.empty())
    fmt::print("  earlier, download_all to disk: {}; peak RSS {:.1f} MiB\n",
               seconds_text(times["earlier"], b), earlier_rss_kib / 1024.0);
  fmt::print("  disk's limit, write + sync + rename, 4 / 8 / 16 threads, the fastest: {}\n",
             seconds_text(times["disk"], b));
  fmt::print("  zlib inflate + SHA-256, one core: {}\n", seconds_text(times["decode1"], b));
  fmt::print("  zlib inflate + SHA-256 over {} cores: {}\n", cores(), seconds_text(times["decodeN"], b));
  fmt::print("  machine's limit, the slower of the two: {}\n", seconds_text(times["limit"], b));
  fmt::print("  aria2c, {} connections, + gzip -dc | sha256sum over the cores: {}\n", aria2_connections,
             seconds_text(times["aria2"], b));
  fmt::print("  adopt: {}; cp + sha256sum + sync: {}\n", seconds_text(times["adopt"], b),
             seconds_text(times["cp"], b));
  fmt::print("ratios of time within each round, min / median / max:\n");
  fmt::print("  ours / machine's limit: {} (share of the limit {:.0f}% at the median)\n",
             ratio_text(of_limit), 100.0 / of_limit.median());
  fmt::print("  ours / aria2c + sha256sum: {}\n", ratio_text(of_aria2));
  if (!earlier.empty()) fmt::print("  ours / earlier: {}\n", ratio_text(of_earlier));
  fmt::print("  adopt / cp + sha256sum + sync: {}\n", ratio_text(of_cp));

  fs::remove_all(dir);
  return 0;
}
