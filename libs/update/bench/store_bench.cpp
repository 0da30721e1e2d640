// Measures store-file downloads and adoption on a generated build of 2,000
// files and 1 GiB served by the testbed portal on loopback, against the
// shell tools doing the same work and against the in-memory limit (inflate
// and hash, no network, no disk). Run it from a Release build:
//
//   tovik_store_bench [files] [total bytes] [runs]
//
// Every timed figure is taken `runs` times (default 3) and printed as
// min / median / max; the loopback connect time is the spread of many
// connects. The machine may be shared: read the spreads, not one figure.
// The build is generated in a temporary folder (TMPDIR, so TMPDIR=/dev/shm
// measures on tmpfs) and deleted afterwards.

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
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/sha256.hpp"
#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/self.hpp"
#include "platform/socket.hpp"
#include "testbed/portal/portal.hpp"
#include "update/bench/build_content.hpp"
#include "update/download.hpp"
#include "update/store/gunzip.hpp"
#include "update/store/store.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tovik_update::Entry;
using Clock = std::chrono::steady_clock;

constexpr double MiB = 1024.0 * 1024.0;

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

using tovik_update::bench::content;
using tovik_update::bench::sizes_of;

using tovik::testbed::gzip;

long peak_rss_kib() {
  auto peak = tovik_update::bench::peak_rss_kib();
  if (!peak) die("no VmHWM in /proc/self/status");
  return *peak;
}

void write_file(const fs::path& path, std::string_view bytes) {
  if (!tovik::platform::write_plain(path, bytes)) die("cannot write " + path.string());
}

struct Build {
  std::vector<Entry> entries;
  std::uint64_t bytes = 0;
  std::uint64_t packed = 0;
};

// Writes each file to `files/<i>` (the other build folder) and its gzip form
// to `portal/files/<sha256>` (served by the portal); generated in parallel.
Build generate(const fs::path& dir, std::size_t count, std::uint64_t total) {
  fs::create_directories(dir / "build");
  fs::create_directories(dir / "portal" / "files");
  const std::vector<std::uint64_t> sizes = sizes_of(count, total);
  Build build;
  build.entries.resize(count);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < count;) {
        const std::string data = content(sizes[i], i);
        const std::string packed = gzip(data);
        Entry& e = build.entries[i];
        e.path = fmt::format("data/{:04}.bin", i);
        e.sha256 = tovik::Sha256::hex_of(data);
        e.size = data.size();
        e.packed = packed.size();
        write_file(dir / "build" / fmt::format("{:04}.bin", i), data);
        write_file(dir / "portal" / "files" / e.sha256, packed);
      }
    });
  }
  for (auto& w : workers) w.join();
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

// The child: downloads every entry listed in `list` into `root` and writes
// its time, peak memory and progress calls to `result`. `mode` is "all"
// (download_all, as an install and a repair do) or "each" (download per
// entry, one request and one thread-free decode at a time: how every
// download ran before the pipeline).
int download_list(const std::string& mode, const std::string& portal, const fs::path& root,
                  const fs::path& list, const fs::path& result) {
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
  if (mode == "all") {
    auto r = tovik_update::download_all(client, root, entries,
                                        {.received = [&](std::size_t, std::uint64_t) { ++progress_calls; },
                                         .verified = [&](std::size_t) { ++progress_calls; }});
    if (!r) die(fmt::format("download: {}", r.error().to_string()));
  } else {
    for (const Entry& entry : entries) {
      auto count = [&](std::uint64_t) { ++progress_calls; };
      const tovik::Status r = tovik_update::download(client, root, entry, count);
      if (!r) die(fmt::format("download of {}: {}", entry.sha256, r.error().to_string()));
    }
  }
  const double seconds = seconds_since(start);
  write_file(result, fmt::format("{} {} {}\n", seconds, peak_rss_kib(), progress_calls));
  return 0;
}

// min / median / max of several timings.
struct Spread {
  std::vector<double> seconds;
  double min() const { return *std::ranges::min_element(seconds); }
  double max() const { return *std::ranges::max_element(seconds); }
  double median() const {
    std::vector<double> s = seconds;
    std::ranges::sort(s);
    return s.size() % 2 == 1 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
  }
};

double rate(std::uint64_t bytes, double seconds) { return bytes / MiB / seconds; }

// "<min> / <median> / <max> s (<rates> MiB/s)", the rates fastest first.
std::string spread_text(const Spread& s, std::uint64_t bytes) {
  return fmt::format("{:.2f} / {:.2f} / {:.2f} s ({:.0f} / {:.0f} / {:.0f} MiB/s)", s.min(), s.median(),
                     s.max(), rate(bytes, s.min()), rate(bytes, s.median()), rate(bytes, s.max()));
}

// "<min> / <median> / <max>" of `a` against `b` as ratios b/a in percent,
// pairing the medians, and the best against best and worst against worst.
std::string ratio_text(const Spread& ours, const Spread& other) {
  return fmt::format("{:.2f}x / {:.2f}x / {:.2f}x", other.min() / ours.min(), other.median() / ours.median(),
                     other.max() / ours.max());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--download")
    return download_list(argv[2], argv[3], argv[4], argv[5], argv[6]);
  const std::size_t files = argc > 1 ? std::stoul(argv[1]) : 2000;
  const std::uint64_t total = argc > 2 ? std::stoull(argv[2]) : (1ull << 30);
  const int runs = argc > 3 ? std::stoi(argv[3]) : 3;
  if (runs < 1) die("at least one run");
  if (files < 10) die("at least 10 files");

  std::string t = (fs::temp_directory_path() / "tovik-store-bench-XXXXXX").string();
  if (::mkdtemp(t.data()) == nullptr) die("mkdtemp");
  const fs::path dir = t;
  work_dir = dir;

  auto start = Clock::now();
  const Build build = generate(dir, files, total);
  std::uint64_t largest = 0;
  for (const Entry& e : build.entries) largest = std::max(largest, e.size);
  fmt::print(
      "build: {} files, {:.1f} MiB ({:.1f} MiB packed), largest file {:.1f} MiB; generated in {:.1f} s\n",
      files, build.bytes / MiB, build.packed / MiB, largest / MiB, seconds_since(start));

  // Hashing alone.
  {
    const std::string block(256 << 20, 'h');
    Spread hash;
    for (int i_run = 0; i_run < runs; ++i_run) {
      const auto t0 = Clock::now();
      tovik::Sha256::of(block);
      hash.seconds.push_back(seconds_since(t0));
    }
    fmt::print("sha256 (GnuTLS), 256 MiB: {}\n", spread_text(hash, block.size()));
  }

  // The in-memory limit: plain zlib inflating into a 256 KiB buffer and
  // GnuTLS hashing the same bytes, one file after another; no network, no
  // disk, no thread. The packed files are read first and not timed.
  Spread limit;
  {
    std::vector<std::string> packed;
    for (const Entry& e : build.entries) {
      packed.push_back(tovik::platform::read_capped(dir / "portal" / "files" / e.sha256, *e.packed).value());
    }
    std::vector<std::uint8_t> out(tovik_update::copy_chunk_bytes);
    for (int i_run = 0; i_run < runs; ++i_run) {
      const auto t0 = Clock::now();
      for (std::size_t i = 0; i < build.entries.size(); ++i) {
        z_stream z{};
        if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) die("inflateInit2");
        z.next_in = reinterpret_cast<Bytef*>(packed[i].data());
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
        if (code != Z_STREAM_END || tovik::to_hex(h.finish()) != build.entries[i].sha256)
          die("in-memory mismatch");
      }
      limit.seconds.push_back(seconds_since(t0));
    }
    fmt::print("in-memory limit (zlib inflate + GnuTLS sha256): {}\n", spread_text(limit, build.bytes));

    // What bounds the pipeline once the hash has a core of its own: one
    // core inflating through our decoder, with each DEFLATE library; and
    // the same with the hash on that core, as before the split.
    for (const tovik_update::Inflater inflater :
         {tovik_update::Inflater::zlib, tovik_update::Inflater::isal}) {
      if (!tovik_update::Gunzip::available(inflater)) continue;
      const char* name = inflater == tovik_update::Inflater::zlib ? "zlib" : "ISA-L";
      for (const bool hashed : {false, true}) {
        Spread spread;
        for (int i_run = 0; i_run < runs; ++i_run) {
          const auto t0 = Clock::now();
          for (std::size_t i = 0; i < build.entries.size(); ++i) {
            std::size_t at = 0;
            const std::string& body = packed[i];
            tovik_update::Gunzip g(
                [&](std::span<std::uint8_t> b) -> tovik::Result<std::size_t> {
                  const std::size_t n = std::min(b.size(), body.size() - at);
                  std::copy_n(body.data() + at, n, b.data());
                  at += n;
                  return n;
                },
                inflater);
            tovik::Sha256 h;
            for (;;) {
              auto n = g.read(out);
              if (!n) die(n.error().to_string());
              if (*n == 0) break;
              if (hashed) h.update(std::span(out).first(*n));
            }
            if (hashed && tovik::to_hex(h.finish()) != build.entries[i].sha256) die("in-memory mismatch");
          }
          spread.seconds.push_back(seconds_since(t0));
        }
        fmt::print("in memory, one core: our gunzip ({}){}: {}\n", name,
                   hashed ? " + GnuTLS sha256" : " alone", spread_text(spread, build.bytes));
      }
    }
  }

  auto portal = tovik::testbed::Portal::start({.root = dir / "portal"});
  if (!portal) die(portal.error().to_string());
  const std::string address = (*portal)->address();

  // One TCP connect to the portal on loopback, many times: the cost that
  // each per-file request pays before its first byte.
  {
    const auto parsed = tovik_update::http::Portal::parse(address);
    if (!parsed) die(parsed.error().to_string());
    const auto to = tovik::platform::SocketAddress::of_ip(parsed->host, parsed->port);
    if (!to) die("the portal is not on a numeric loopback address");
    constexpr int connects = 501;
    Spread connect;
    for (int i = 0; i < connects; ++i) {
      const auto t0 = Clock::now();
      const auto stream = tovik::platform::connect(*to, tovik::Clock::now() + std::chrono::seconds(5));
      if (!stream) die("connect: " + stream.error().to_string());
      connect.seconds.push_back(seconds_since(t0));
    }
    fmt::print("TCP connect to the portal, {} connects: {:.3f} / {:.3f} / {:.3f} ms\n", connects,
               connect.min() * 1000, connect.median() * 1000, connect.max() * 1000);
  }

  std::string urls;
  std::string config;
  for (const Entry& e : build.entries) {
    urls += fmt::format("{}/files/{}\n", address, e.sha256);
    config += fmt::format("url = \"{}/files/{}\"\noutput = \"-\"\n", address, e.sha256);
  }
  write_file(dir / "urls", urls);
  write_file(dir / "curl.config", config);
  // The SHA-256 of every file one after another: what the one-curl
  // pipelines must print.
  std::string all_sum;
  {
    tovik::Sha256 h;
    for (std::size_t i = 0; i < build.entries.size(); ++i) {
      h.update(
          tovik::platform::read_capped(dir / "build" / fmt::format("{:04}.bin", i), build.entries[i].size)
              .value());
    }
    all_sum = tovik::to_hex(h.finish());
  }

  // The shell tools, a curl, a gzip and a sha256sum for each file: mostly
  // process start-up, kept for comparison with earlier figures.
  Spread per_file;
  {
    const std::string script =
        fmt::format("while read u; do curl -s \"$u\" | gzip -d | sha256sum; done < '{}' > '{}'",
                    (dir / "urls").string(), (dir / "sums").string());
    for (int i_run = 0; i_run < runs; ++i_run) {
      per_file.seconds.push_back(run_shell(script));
      const std::string sums = tovik::platform::read_capped(dir / "sums", 1 << 20).value();
      for (std::size_t i = 0; i < build.entries.size(); ++i) {
        if (sums.compare(i * 68, 64, build.entries[i].sha256) != 0)
          die("curl | gzip -d | sha256sum disagrees");
      }
    }
    fmt::print("per file: curl URL | gzip -d | sha256sum: {}\n", spread_text(per_file, build.bytes));
  }

  // The fair pipelines: one curl fetching every URL in order into one gzip
  // (which decodes the members one after another) and one sha256sum; then
  // the same writing the decoded bytes to one file and syncing it.
  Spread one_curl;
  Spread one_curl_synced;
  {
    const auto check = [&] {
      const std::string sum = tovik::platform::read_capped(dir / "sum", 1 << 10).value();
      if (sum.compare(0, 64, all_sum) != 0) die("the one-curl pipeline disagrees");
    };
    const std::string fetch = fmt::format("curl -s -K '{}' | gzip -d", (dir / "curl.config").string());
    for (int i_run = 0; i_run < runs; ++i_run) {
      one_curl.seconds.push_back(
          run_shell(fmt::format("{} | sha256sum > '{}'", fetch, (dir / "sum").string())));
      check();
      one_curl_synced.seconds.push_back(run_shell(
          fmt::format("{0} | tee '{1}/all' | sha256sum > '{1}/sum' && sync '{1}/all'", fetch, dir.string())));
      check();
      fs::remove(dir / "all");
    }
    fmt::print("one curl | gzip -d | sha256sum: {}\n", spread_text(one_curl, build.bytes));
    fmt::print("one curl | gzip -d | tee file | sha256sum, sync file: {}\n",
               spread_text(one_curl_synced, build.bytes));
  }

  // Ours, in a process of its own so that its peak memory is its own.
  {
    std::string list;
    for (const Entry& e : build.entries) list += fmt::format("{} {} {}\n", e.sha256, e.size, *e.packed);
    write_file(dir / "list", list);
    for (const std::string mode : {"each", "all"}) {
      Spread ours;
      long rss_kib = 0;
      std::uint64_t calls = 0;
      for (int i_run = 0; i_run < runs; ++i_run) {
        fs::remove_all(dir / "root");
        run({tovik::platform::executable_path().value().string(), "--download", mode, address,
             (dir / "root").string(), (dir / "list").string(), (dir / "result").string()});
        std::ifstream result(dir / "result");
        double seconds = 0;
        long rss = 0;
        if (!(result >> seconds >> rss >> calls)) die("no result from the downloading process");
        ours.seconds.push_back(seconds);
        rss_kib = std::max(rss_kib, rss);
        for (const Entry& e : build.entries) {
          if (fs::file_size(tovik_update::stored(dir / "root", e.sha256)) != e.size)
            die("store file missing");
        }
      }
      fmt::print("download + decode + hash + store, {}: {}, peak RSS {:.1f} MiB, {} progress calls\n", mode,
                 spread_text(ours, build.bytes), rss_kib / 1024.0, calls);
      fmt::print("  against one curl | gzip -d | sha256sum: {}; against it with tee and sync: {}\n",
                 ratio_text(ours, one_curl), ratio_text(ours, one_curl_synced));
      fmt::print(
          "  against the per-file curl: {}; share of the in-memory limit: {:.0f}% / {:.0f}% / {:.0f}%\n",
          ratio_text(ours, per_file), 100.0 * limit.min() / ours.min(),
          100.0 * limit.median() / ours.median(), 100.0 * limit.max() / ours.max());
    }
    fs::remove_all(dir / "root");
  }
  (*portal)->stop();
  fs::remove_all(dir / "portal");

  // Adopting the build from another build folder, against cp + sha256sum;
  // and, since every store file is synced to the disk before it gets its
  // name, against cp + sha256sum + sync as well.
  {
    const auto tools = [&](const char* then) {
      const double seconds =
          run({"/bin/sh", "-c",
               fmt::format("cp -r '{0}/build' '{0}/copy' && sha256sum '{0}'/copy/* > /dev/null{1}",
                           dir.string(), then)});
      fs::remove_all(dir / "copy");
      return seconds;
    };
    Spread plain;
    Spread synced;
    Spread ours;
    for (int i_run = 0; i_run < runs; ++i_run) {
      plain.seconds.push_back(tools(""));
      synced.seconds.push_back(tools(" && sync"));
      fs::remove_all(dir / "adopted");
      start = Clock::now();
      for (std::size_t i = 0; i < build.entries.size(); ++i) {
        if (!tovik_update::adopt(dir / "adopted", build.entries[i],
                                 dir / "build" / fmt::format("{:04}.bin", i))) {
          die("adopt failed");
        }
      }
      ours.seconds.push_back(seconds_since(start));
    }
    fmt::print("adopt: {}\n", spread_text(ours, build.bytes));
    fmt::print("cp + sha256sum: {}; adopt at {}\n", spread_text(plain, build.bytes), ratio_text(ours, plain));
    fmt::print("cp + sha256sum + sync: {}; adopt at {}\n", spread_text(synced, build.bytes),
               ratio_text(ours, synced));
  }

  // What one full sync of a small new file costs on this disk: adopt and
  // download pay it once per file.
  {
    fs::create_directories(dir / "sync");
    const std::string bytes(4096, 's');
    Spread each;
    for (int i = 0; i < 100; ++i) {
      const auto t0 = Clock::now();
      tovik::platform::UniqueFd fd(
          ::open((dir / "sync" / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
      if (!fd || !tovik::platform::write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) die("sync probe");
      each.seconds.push_back(seconds_since(t0));
    }
    fmt::print(
        "one full sync of a new 4 KiB file, 100 files: {:.2f} / {:.2f} / {:.2f} ms ({:.1f} s at the median "
        "for {} files)\n",
        each.min() * 1000, each.median() * 1000, each.max() * 1000, each.median() * build.entries.size(),
        build.entries.size());
  }

  fs::remove_all(dir);
  return 0;
}
