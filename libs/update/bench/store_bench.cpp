// Measures store-file downloads and adoption on a generated build of 2,000
// files and 1 GiB served by the testbed portal on loopback, against the
// shell tools doing the same work. Run it from a Release build:
//
//   tovik_store_bench [files] [total bytes]
//
// The build is generated in a temporary folder and deleted afterwards.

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
#include "testbed/portal/portal.hpp"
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

// Game-like content: blocks of incompressible bytes, of low-entropy bytes
// and repeats of recent blocks, so that deflate has literals and matches.
std::string content(std::uint64_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  std::uint64_t x = seed * 0x9e3779b97f4a7c15ull + 1;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  constexpr std::size_t block = 4096;
  for (std::size_t at = 0; at < size; at += block) {
    const std::size_t n = std::min<std::size_t>(block, size - at);
    const std::uint64_t kind = next() % 10;
    if (kind >= 6 && at >= 8 * block) {
      const std::size_t back = (1 + next() % 8) * block;
      std::copy_n(out.data() + at - back, n, out.data() + at);
      out[at + next() % n] = static_cast<char>(next());
      continue;
    }
    const std::uint64_t mask = kind >= 3 ? 0x1f1f1f1f1f1f1f1full : ~0ull;
    for (std::size_t i = 0; i < n; i += 8) {
      const std::uint64_t v = next() & mask;
      std::memcpy(out.data() + at + i, &v, std::min<std::size_t>(8, n - i));
    }
  }
  return out;
}

std::string gzip(std::string_view data) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) die("deflateInit2");
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) die("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void write_file(const fs::path& path, std::string_view bytes) {
  if (!tovik::platform::write_plain(path, bytes)) die("cannot write " + path.string());
}

// Sizes that sum to `total`: most files small to middling, a few large ones,
// and one that takes a quarter of the build, so peak memory is measured
// against a file far larger than any buffer.
std::vector<std::uint64_t> sizes_of(std::size_t files, std::uint64_t total) {
  std::vector<std::uint64_t> sizes(files);
  std::uint64_t x = 12345;
  std::uint64_t sum = 0;
  const std::uint64_t small_budget = total / 2;
  for (std::size_t i = 0; i + 5 < files; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    // Log-uniform-ish from 1 KiB to about 1 MiB.
    sizes[i] = 1024ull << ((x >> 33) % 11);
    sizes[i] += (x >> 13) % sizes[i];
    sum += sizes[i];
  }
  // Scale the small ones to half the build.
  for (std::size_t i = 0; i + 5 < files; ++i) sizes[i] = sizes[i] * small_budget / sum;
  sum = 0;
  for (std::size_t i = 0; i + 5 < files; ++i) sum += sizes[i];
  const std::uint64_t rest = total - sum;
  const std::uint64_t big = rest / 2;
  for (std::size_t i = files - 5; i + 1 < files; ++i) sizes[i] = (rest - big) / 4;
  sizes[files - 1] = total - sum - 4 * ((rest - big) / 4);
  return sizes;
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

// The peak resident memory of this process image, in KiB. getrusage would
// count the spawning parent's memory too: a child made by posix_spawn
// shares the parent's address space until exec, and the kernel keeps that
// high-water mark in the child's maximum.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmHWM:" && status >> value) return value;
    status.ignore(1 << 10, '\n');
  }
  die("no VmHWM in /proc/self/status");
}

// The child: downloads every entry listed in `list` into `root` and writes
// its time, peak memory and progress calls to `result`.
int download_all(const std::string& portal, const fs::path& root, const fs::path& list,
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
  for (const Entry& entry : entries) {
    auto r = tovik_update::download(client, root, entry, [&](std::uint64_t) { ++progress_calls; });
    if (!r) die(fmt::format("download of {}: {}", entry.sha256, r.error().to_string()));
  }
  const double seconds = seconds_since(start);
  write_file(result, fmt::format("{} {} {}\n", seconds, peak_rss_kib(), progress_calls));
  return 0;
}

double rate(std::uint64_t bytes, double seconds) { return bytes / MiB / seconds; }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--download")
    return download_all(argv[2], argv[3], argv[4], argv[5]);
  const std::size_t files = argc > 1 ? std::stoul(argv[1]) : 2000;
  const std::uint64_t total = argc > 2 ? std::stoull(argv[2]) : (1ull << 30);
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
    start = Clock::now();
    tovik::Sha256::of(block);
    fmt::print("sha256 (GnuTLS): {:.0f} MiB/s\n", rate(block.size(), seconds_since(start)));
  }

  // The in-memory limit: inflating and hashing the same bytes, no network, no disk.
  double limit_seconds = 0;
  {
    std::vector<std::uint8_t> out(256 * 1024);
    for (const Entry& e : build.entries) {
      const std::string packed =
          tovik::platform::read_capped(dir / "portal" / "files" / e.sha256, *e.packed).value();
      std::size_t at = 0;
      const auto t0 = Clock::now();
      tovik_update::Gunzip g([&](std::span<std::uint8_t> b) -> tovik::Result<std::size_t> {
        const std::size_t n = std::min(b.size(), packed.size() - at);
        std::memcpy(b.data(), packed.data() + at, n);
        at += n;
        return n;
      });
      tovik::Sha256 h;
      while (std::size_t n = g.read(out).value()) h.update(std::span(out).first(n));
      if (tovik::to_hex(h.finish()) != e.sha256) die("in-memory hash mismatch");
      limit_seconds += seconds_since(t0);
    }
    fmt::print("in-memory limit (inflate + sha256): {:.2f} s, {:.0f} MiB/s of files\n", limit_seconds,
               rate(build.bytes, limit_seconds));
  }

  auto portal = tovik::testbed::Portal::start({.root = dir / "portal"});
  if (!portal) die(portal.error().to_string());
  const std::string address = (*portal)->address();

  // The shell tools, file by file.
  double tools_seconds = 0;
  {
    std::string urls;
    for (const Entry& e : build.entries) urls += fmt::format("{}/files/{}\n", address, e.sha256);
    write_file(dir / "urls", urls);
    const std::string script =
        fmt::format("while read u; do curl -s \"$u\" | gzip -d | sha256sum; done < '{}' > '{}'",
                    (dir / "urls").string(), (dir / "sums").string());
    tools_seconds = run({"/bin/sh", "-c", script});
    const std::string sums = tovik::platform::read_capped(dir / "sums", 1 << 20).value();
    for (std::size_t i = 0; i < build.entries.size(); ++i) {
      if (sums.compare(i * 68, 64, build.entries[i].sha256) != 0) die("curl | gzip -d | sha256sum disagrees");
    }
    fmt::print("curl -s URL | gzip -d | sha256sum: {:.2f} s, {:.0f} MiB/s of files\n", tools_seconds,
               rate(build.bytes, tools_seconds));
  }

  // Ours, in a process of its own so that its peak memory is its own.
  {
    std::string list;
    for (const Entry& e : build.entries) list += fmt::format("{} {} {}\n", e.sha256, e.size, *e.packed);
    write_file(dir / "list", list);
    run({tovik::platform::executable_path().value().string(), "--download", address, (dir / "root").string(),
         (dir / "list").string(), (dir / "result").string()});
    std::ifstream result(dir / "result");
    double seconds = 0;
    long rss_kib = 0;
    std::uint64_t calls = 0;
    if (!(result >> seconds >> rss_kib >> calls)) die("no result from the downloading process");
    for (const Entry& e : build.entries) {
      if (fs::file_size(tovik_update::stored(dir / "root", e.sha256)) != e.size) die("store file missing");
    }
    fmt::print(
        "download + decode + hash + store: {:.2f} s, {:.0f} MiB/s of files, peak RSS {:.1f} MiB, {} progress "
        "calls\n",
        seconds, rate(build.bytes, seconds), rss_kib / 1024.0, calls);
    fmt::print("  {:.2f}x the speed of curl | gzip -d | sha256sum; {:.0f}% of the in-memory limit\n",
               tools_seconds / seconds, 100.0 * limit_seconds / seconds);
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
    const double plain = tools("");
    const double synced = tools(" && sync");
    start = Clock::now();
    for (std::size_t i = 0; i < build.entries.size(); ++i) {
      if (!tovik_update::adopt(dir / "adopted", build.entries[i],
                               dir / "build" / fmt::format("{:04}.bin", i))) {
        die("adopt failed");
      }
    }
    const double ours = seconds_since(start);
    fmt::print("adopt: {:.2f} s, {:.0f} MiB/s\n", ours, rate(build.bytes, ours));
    fmt::print("cp + sha256sum: {:.2f} s, {:.0f} MiB/s; adopt at {:.0f}% of its speed\n", plain,
               rate(build.bytes, plain), 100.0 * plain / ours);
    fmt::print("cp + sha256sum + sync: {:.2f} s, {:.0f} MiB/s; adopt at {:.0f}% of its speed\n", synced,
               rate(build.bytes, synced), 100.0 * synced / ours);
  }

  // What one full sync of a small new file costs on this disk: adopt and
  // download pay it once per file.
  {
    fs::create_directories(dir / "sync");
    const std::string bytes(4096, 's');
    start = Clock::now();
    for (int i = 0; i < 100; ++i) {
      tovik::platform::UniqueFd fd(
          ::open((dir / "sync" / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
      if (!fd || !tovik::platform::write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) die("sync probe");
    }
    const double each = seconds_since(start) / 100;
    fmt::print("one full sync of a new 4 KiB file: {:.2f} ms ({:.1f} s for {} files)\n", each * 1000,
               each * build.entries.size(), build.entries.size());
  }

  fs::remove_all(dir);
  return 0;
}
