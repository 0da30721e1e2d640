// Reading one 32 KiB account frame into the document tree, beside
// nlohmann-json's parser and simdjson's DOM parser (the reference for what a
// reader can reach) on the same text. Run it from a Release build:
//
//   tovik_json_bench [runs] [frames per run]
//
// Each run reads the frame `frames` times with each parser in turn, each in
// a fresh child process, so that load from other work on the machine falls
// on all of them alike and none inherits the heap another left; the ratios
// are taken run by run. Every figure is printed as min / median / max over
// the runs; times are processor time unless marked as wall clock. Beside the
// time it counts, per frame, the calls to operator new, the page faults and
// how often the heap's end moved: a reader whose frees hand memory back to
// the kernel shows faults and moves on every frame.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#ifdef TOVIK_BENCH_SIMDJSON
#include <simdjson.h>
#endif

#include "base/decimal.hpp"
#include "json/parse.hpp"

namespace {

// Every operator new in this program, whichever thread calls it.
std::atomic<std::uint64_t> new_calls{0};
// While set, every operator new and delete also counts the moves of the
// heap's end that it caused (the C library growing or trimming its heap).
// Only untimed passes set it: the look costs a call per allocation.
std::atomic<bool> watch_heap_end{false};
std::atomic<std::uint64_t> heap_end_moves{0};

template <class F>
void watching_heap_end(F call) {
  if (!watch_heap_end.load(std::memory_order_relaxed)) {
    call();
    return;
  }
  // sbrk(0) reads the break the C library keeps; it makes no system call.
  void* before = sbrk(0);
  call();
  if (sbrk(0) != before) heap_end_moves.fetch_add(1, std::memory_order_relaxed);
}

void* counted_alloc(std::size_t size, std::size_t alignment) {
  new_calls.fetch_add(1, std::memory_order_relaxed);
  if (size == 0) size = 1;
  void* p = nullptr;
  watching_heap_end([&] {
    p = alignment <= alignof(std::max_align_t)
            ? std::malloc(size)
            : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  });
  return p;
}

void release(void* p) {
  watching_heap_end([&] { std::free(p); });
}

void* counted_or_throw(std::size_t size, std::size_t alignment) {
  void* p = counted_alloc(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return counted_or_throw(size, 0); }
void* operator new[](std::size_t size) { return counted_or_throw(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
  return counted_or_throw(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return counted_or_throw(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counted_alloc(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counted_alloc(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

namespace {

using Clock = std::chrono::steady_clock;

constexpr int default_runs = 15;
constexpr int default_frames_per_run = 200;
constexpr std::size_t frame_bytes = 32 * 1024;

// A frame of the size the realm may send: a list of mixed records, strings
// with escapes, integers of both signs, fractions and nesting.
std::string frame() {
  std::string out = R"({"type":"Characters","characters":[)";
  for (int i = 0; out.size() < frame_bytes - 256; ++i) {
    if (i > 0) out += ',';
    out +=
        R"({"id":"c-)" + std::to_string(i) + R"(","name":"Na\"me \u00e9 )" + std::to_string(i) +
        R"(","zone":"zone/north","x_mm":-)" + std::to_string(i * 1013) + R"(,"z_mm":)" +
        std::to_string(i * 7919) +
        R"(,"level":60,"race":3,"look":{"race":3,"body":1,"customization":[1,2,3,4,250]},"class":2,"spec":255,"ratio":0.125})";
  }
  out += R"(],"scope":"full"})";
  return out;
}

// Keeps the compiler from dropping a parse whose result is never read.
template <class T>
void keep(const T& value) {
  asm volatile("" : : "r"(&value) : "memory");
}

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "tovik_json_bench: %s\n", what);
  std::exit(1);
}

// The processor time of this process, the kernel's part included (page
// faults are paid there). Times and ratios use it rather than the clock on
// the wall: on a machine shared with other work, a reader that waited for a
// processor would otherwise be charged for the wait.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

struct Sample {
  double micros = 0;  // processor time per frame, and so are the others
  double wall_micros = 0;
  double news = 0;
  double faults = 0;
  double heap_end_moves = 0;  // from an untimed pass
  double freeing_micros = 0;  // what a reader counts in `freeing_seconds`
};

// Time a reader spends freeing what it built, when it counts that apart.
double freeing_seconds = 0;

// Reads the frame `frames` times with `read_one`, which must consume the
// whole frame and drop what it built before it returns.
template <class F>
Sample measure(int frames, F read_one) {
  freeing_seconds = 0;
  std::uint64_t news_before = new_calls.load(std::memory_order_relaxed);
  long faults_before = minor_faults();
  double cpu_start = cpu_seconds();
  auto start = Clock::now();
  for (int i = 0; i < frames; ++i) read_one();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  Sample s;
  s.micros = (cpu_seconds() - cpu_start) * 1e6 / frames;
  s.wall_micros = seconds * 1e6 / frames;
  s.news = static_cast<double>(new_calls.load(std::memory_order_relaxed) - news_before) / frames;
  s.faults = static_cast<double>(minor_faults() - faults_before) / frames;
  s.freeing_micros = freeing_seconds * 1e6 / frames;

  std::uint64_t moves_before = heap_end_moves.load(std::memory_order_relaxed);
  watch_heap_end.store(true, std::memory_order_relaxed);
  for (int i = 0; i < frames; ++i) read_one();
  watch_heap_end.store(false, std::memory_order_relaxed);
  s.heap_end_moves =
      static_cast<double>(heap_end_moves.load(std::memory_order_relaxed) - moves_before) / frames;
  return s;
}

// `measure` in a child process of its own, so that each reader meets the
// heap as a program that does nothing else would leave it between frames,
// not as the other readers left it. The child reads one frame before it
// measures, so that the first growth of the heap is not counted.
template <class F>
Sample isolated(int frames, F read_one) {
  int fds[2];
  if (pipe(fds) != 0) die("no pipe");
  pid_t child = fork();
  if (child < 0) die("cannot fork");
  if (child == 0) {
    close(fds[0]);
    read_one();
    Sample s = measure(frames, read_one);
    bool sent = write(fds[1], &s, sizeof s) == static_cast<ssize_t>(sizeof s);
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  Sample s;
  bool received = read(fds[0], &s, sizeof s) == static_cast<ssize_t>(sizeof s);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) die("a measuring child failed");
  return s;
}

void print_row(const char* what, std::vector<double> values, const char* format) {
  std::sort(values.begin(), values.end());
  std::printf("  %-36s", what);
  for (double v : {values.front(), values[values.size() / 2], values.back()}) std::printf(format, v);
  std::printf("\n");
}

template <class Get>
std::vector<double> column(const std::vector<Sample>& samples, Get get) {
  std::vector<double> out;
  for (const Sample& s : samples) out.push_back(get(s));
  return out;
}

int count_argument(char* text, const char* what) {
  auto value = tovik::parse_decimal<unsigned>(text);
  if (!value || *value == 0 || *value > 100000) die(what);
  return static_cast<int>(*value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3) die("usage: tovik_json_bench [runs] [frames per run]");
  const int runs = argc > 1 ? count_argument(argv[1], "runs must be a count from 1") : default_runs;
  const int frames =
      argc > 2 ? count_argument(argv[2], "frames per run must be a count from 1") : default_frames_per_run;

  const std::string text = frame();
  std::size_t characters = 0;
  {
    auto tree = tovik_json::parse(text);
    if (!tree) die("the benchmark frame does not read");
    characters = tree->find("characters")->array()->size();
  }

  // The time spent freeing our tree is summed apart: with the allocation of
  // its containers it is the part of our reader that no faster reading of
  // the text removes.
  auto ours = [&] {
    std::optional<tovik::Result<tovik_json::Value>> tree(tovik_json::parse(text));
    if (!*tree) die("the frame stopped reading");
    keep(tree);
    auto start = Clock::now();
    tree.reset();
    freeing_seconds += std::chrono::duration<double>(Clock::now() - start).count();
  };
  auto theirs = [&] {
    auto tree = nlohmann::json::parse(text);
    keep(tree);
  };
#ifdef TOVIK_BENCH_SIMDJSON
  // The parser keeps its buffers from frame to frame, as simdjson means it
  // to be used; the padding it needs is made once.
  simdjson::dom::parser dom;
  const simdjson::padded_string padded(text);
  auto reference = [&] {
    simdjson::dom::element root;
    if (dom.parse(padded).get(root) != simdjson::SUCCESS) die("simdjson refused the frame");
    keep(root);
  };
#endif

  std::vector<Sample> ours_samples, theirs_samples, reference_samples;
  std::vector<double> over_theirs, under_reference;
  for (int run = 0; run < runs; ++run) {
    ours_samples.push_back(isolated(frames, ours));
    theirs_samples.push_back(isolated(frames, theirs));
    over_theirs.push_back(theirs_samples.back().micros / ours_samples.back().micros);
#ifdef TOVIK_BENCH_SIMDJSON
    reference_samples.push_back(isolated(frames, reference));
    under_reference.push_back(ours_samples.back().micros / reference_samples.back().micros);
#endif
  }

  std::printf("frame of %zu bytes, %zu records; %d runs of %d frames per reader\n", text.size(), characters,
              runs, frames);
  std::printf("  %-36s%10s%10s%10s\n", "", "min", "median", "max");
  auto block = [&](const char* name, const std::vector<Sample>& samples) {
    std::string label = std::string(name) + " us per frame";
    print_row(label.c_str(), column(samples, [](const Sample& s) { return s.micros; }), "%10.1f");
    label = std::string(name) + " us per frame, wall clock";
    print_row(label.c_str(), column(samples, [](const Sample& s) { return s.wall_micros; }), "%10.1f");
    label = std::string(name) + " MB/s";
    print_row(label.c_str(),
              column(samples, [&](const Sample& s) { return static_cast<double>(text.size()) / s.micros; }),
              "%10.1f");
    label = std::string(name) + " allocations per frame";
    print_row(label.c_str(), column(samples, [](const Sample& s) { return s.news; }), "%10.1f");
    label = std::string(name) + " page faults per frame";
    print_row(label.c_str(), column(samples, [](const Sample& s) { return s.faults; }), "%10.2f");
    label = std::string(name) + " heap end moves per frame";
    print_row(label.c_str(), column(samples, [](const Sample& s) { return s.heap_end_moves; }), "%10.2f");
  };
  block("ours", ours_samples);
  print_row("ours freeing the tree, us wall clock",
            column(ours_samples, [](const Sample& s) { return s.freeing_micros; }), "%10.1f");
  block("nlohmann", theirs_samples);
#ifdef TOVIK_BENCH_SIMDJSON
  block("simdjson", reference_samples);
#endif
  print_row("ours faster than nlohmann (x)", over_theirs, "%10.2f");
#ifdef TOVIK_BENCH_SIMDJSON
  print_row("ours slower than simdjson (x)", under_reference, "%10.2f");
#else
  std::printf("simdjson: not measured, this build found no simdjson (Debian: libsimdjson-dev)\n");
#endif
  return 0;
}
