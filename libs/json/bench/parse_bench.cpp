// Reading one 32 KiB account frame into a document, ours beside RapidJSON's
// DOM, simdjson's DOM and nlohmann-json on the same text, with the heap
// settings the window program runs with. Run it from a Release build:
//
//   tovik_json_bench [rounds] [frames per reader and round]
//
// Each round reads the frame `frames` times with every reader, the readers
// taking turns in slices of a tenth of that, so that load from other work on
// the machine falls on all of them alike; the ratios of ours to each peer are taken
// within a round, and each figure is printed as min / median / max over the
// rounds. Times are processor time, the kernel's part (page faults)
// included; the wall clock is shown beside them. Allocations and page faults
// are counted per frame.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <simdjson.h>
#include <nlohmann/json.hpp>

#include "base/decimal.hpp"
#include "json/parse.hpp"
#include "platform/heap.hpp"

namespace {

// While set, every allocation in this program that goes through operator
// new is counted, and so are RapidJSON's, which go to malloc through the
// counting allocator below. Only an untimed pass sets it: counting with an
// atomic add costs a reader that allocates often a few percent.
std::atomic<bool> counting{false};
std::atomic<std::uint64_t> allocations{0};

void count_allocation() {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

void* counted_alloc(std::size_t size, std::size_t alignment) {
  count_allocation();
  if (size == 0) size = 1;
  return alignment <= alignof(std::max_align_t)
             ? std::malloc(size)
             : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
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
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// RapidJSON's own allocator for the blocks of its arena and its parse stack
// (the C library's malloc, as its CrtAllocator), counted.
struct CountingMalloc {
  static const bool kNeedFree = true;
  void* Malloc(std::size_t size) {
    if (size == 0) return nullptr;
    count_allocation();
    return std::malloc(size);
  }
  void* Realloc(void* p, std::size_t, std::size_t size) {
    if (size == 0) {
      std::free(p);
      return nullptr;
    }
    count_allocation();
    return std::realloc(p, size);
  }
  static void Free(void* p) { std::free(p); }
};
// rapidjson::Document with the allocator above: the same arena and parser.
using RapidDocument =
    rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<CountingMalloc>,
                               CountingMalloc>;

using Clock = std::chrono::steady_clock;

constexpr int default_rounds = 20;
constexpr int default_frames_per_round = 200;
// The readers take turns this many times a round: see `Contender`.
constexpr int slices_per_round = 10;
// Frames each reader reads, untimed, before it is timed: see `Contender`.
constexpr int warm_up_frames = 20;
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

// Per frame, once a round is summed up; per slice while it is measured.
struct Sample {
  double micros = 0;
  double wall_micros = 0;
  double allocations = 0;
  double faults = 0;
};

// Reads the frame `frames` times with `read_one`, which must consume the
// whole frame and drop what it built before it returns: the totals, not yet
// divided by the frames.
template <class F>
Sample measure(int frames, F& read_one) {
  const long faults_before = minor_faults();
  const double cpu_start = cpu_seconds();
  const auto start = Clock::now();
  for (int i = 0; i < frames; ++i) read_one();
  Sample s;
  s.wall_micros = std::chrono::duration<double>(Clock::now() - start).count() * 1e6;
  s.micros = (cpu_seconds() - cpu_start) * 1e6;
  s.faults = static_cast<double>(minor_faults() - faults_before);
  return s;
}

// One more frame, untimed, counting its allocations.
template <class F>
double count_allocations(F& read_one) {
  counting.store(true, std::memory_order_relaxed);
  read_one();
  counting.store(false, std::memory_order_relaxed);
  return static_cast<double>(allocations.load(std::memory_order_relaxed));
}

void send_all(int fd, const void* data, std::size_t size) {
  if (write(fd, data, size) != static_cast<ssize_t>(size)) die("a measuring pipe broke");
}

void receive_all(int fd, void* data, std::size_t size) {
  if (read(fd, data, size) != static_cast<ssize_t>(size)) die("a measuring child failed");
}

// One reader for a round, in a child process forked from the same parent
// for every reader: each starts from the same heap, the one the parent
// holds, with the settings the parent set, never from the heap another
// reader left (which once moved our page faults from 0.1 to 15 a frame by
// the order of the readers alone). The child makes whatever the reader keeps
// between frames (simdjson's parser and padded copy) and reads
// `warm_up_frames` frames untimed, as the program reads frame after frame;
// then it reads as many frames as it is asked, slice by slice, while the
// other readers' children wait, and last counts the allocations of one
// frame.
//
// The readers take turns slice by slice within the round rather than each
// reading all its frames at once: the load that other work puts on the
// machine changes over a few milliseconds, and a reader that read all its
// frames in one stretch was charged the whole of a busy stretch, which moved
// the ratio of two rounds by up to 1.7x with nothing else changed. Each
// slice begins with one frame untimed, as the reader's data may have left
// the cache while the others read: what is timed is still the steady state
// of that reader's own pattern of allocations.
class Contender {
 public:
  template <class Make>
  explicit Contender(Make make_reader) {
    int ask[2];
    int answer[2];
    if (pipe(ask) != 0 || pipe(answer) != 0) die("no pipe");
    pid_ = fork();
    if (pid_ < 0) die("cannot fork");
    if (pid_ == 0) {
      close(ask[1]);
      close(answer[0]);
      auto read_one = make_reader();
      for (int i = 0; i < warm_up_frames; ++i) read_one();
      for (;;) {
        int frames = 0;
        receive_all(ask[0], &frames, sizeof frames);
        Sample s;
        if (frames > 0) {
          read_one();
          s = measure(frames, read_one);
        } else {
          s.allocations = count_allocations(read_one);
        }
        send_all(answer[1], &s, sizeof s);
        if (frames == 0) _exit(0);
      }
    }
    close(ask[0]);
    close(answer[1]);
    ask_ = ask[1];
    answer_ = answer[0];
  }
  Contender(const Contender&) = delete;
  Contender& operator=(const Contender&) = delete;

  // The totals of `frames` more frames.
  Sample read(int frames) {
    send_all(ask_, &frames, sizeof frames);
    Sample s;
    receive_all(answer_, &s, sizeof s);
    return s;
  }

  // The allocations of one frame; the child then ends.
  double finish() {
    const Sample s = read(0);
    close(ask_);
    close(answer_);
    int status = 0;
    waitpid(pid_, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("a measuring child failed");
    return s.allocations;
  }

 private:
  pid_t pid_ = -1;
  int ask_ = -1;
  int answer_ = -1;
};

enum Reader : std::size_t { ours_reader, rapidjson_reader, simdjson_reader, nlohmann_reader, reader_count };
constexpr std::array<const char*, reader_count> reader_names = {"ours", "rapidjson", "simdjson", "nlohmann"};

std::unique_ptr<Contender> contender(Reader reader, const std::string& text) {
  switch (reader) {
    case ours_reader:
      return std::make_unique<Contender>([&] {
        return [&] {
          auto tree = tovik_json::parse(text);
          if (!tree) die("our reader refused the frame");
          keep(tree);
        };
      });
    case rapidjson_reader:
      // A document per frame, as a program that reads frame after frame
      // keeps none; its arena is the document's. Default flags: RapidJSON
      // then checks less than ours (it takes any bytes as UTF-8).
      return std::make_unique<Contender>([&] {
        return [&] {
          RapidDocument document;
          document.Parse(text.data(), text.size());
          if (document.HasParseError()) die("RapidJSON refused the frame");
          keep(document);
        };
      });
    case simdjson_reader:
      // The parser keeps its buffers from frame to frame, as simdjson means
      // it to be used; the padding it needs is made once.
      return std::make_unique<Contender>([&] {
        return [&, dom = std::make_shared<simdjson::dom::parser>(),
                padded = std::make_shared<simdjson::padded_string>(text)] {
          simdjson::dom::element root;
          if (dom->parse(*padded).get(root) != simdjson::SUCCESS) die("simdjson refused the frame");
          keep(root);
        };
      });
    case nlohmann_reader:
      return std::make_unique<Contender>([&] {
        return [&] {
          auto tree = nlohmann::json::parse(text);
          keep(tree);
        };
      });
    case reader_count:
      break;
  }
  die("no such reader");
}

struct Spread {
  double min, median, max;
};

Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

void print_row(const std::string& what, const std::vector<double>& values, const char* format) {
  const Spread s = spread(values);
  std::printf("  %-34s", what.c_str());
  for (double v : {s.min, s.median, s.max}) std::printf(format, v);
  std::printf("\n");
}

int count_argument(char* text, const char* what) {
  auto value = tovik::parse_decimal<unsigned>(text);
  if (!value || *value == 0 || *value > 100000) die(what);
  return static_cast<int>(*value);
}

}  // namespace

int main(int argc, char** argv) {
  // The window program's first call: the heap keeps what a frame frees for
  // the next one. Every measuring child inherits it.
  tovik::platform::keep_freed_heap();

  if (argc > 3) die("usage: tovik_json_bench [rounds] [frames per reader and round]");
  const int rounds = argc > 1 ? count_argument(argv[1], "rounds must be a count from 1") : default_rounds;
  const int frames = argc > 2 ? count_argument(argv[2], "frames per reader and round must be a count from 1")
                              : default_frames_per_round;

  const std::string text = frame();
  std::size_t records = 0;
  {
    auto tree = tovik_json::parse(text);
    if (!tree) die("the benchmark frame does not read");
    records = tree->find("characters")->array()->size();
  }

  std::printf(
      "frame of %zu bytes, %zu records; %d rounds of %d frames per reader, the readers in turn in %d "
      "slices\n",
      text.size(), records, rounds, frames, std::min(slices_per_round, frames));
  std::printf("heap settings of the window program; processor time per frame in us\n");
  std::printf("%6s %9s %10s %9s %9s   %15s %14s %14s\n", "round", "ours", "rapidjson", "simdjson", "nlohmann",
              "ours/rapidjson", "ours/simdjson", "ours/nlohmann");

  std::array<std::vector<Sample>, reader_count> samples;
  std::array<std::vector<double>, reader_count> ratios;  // ours over each reader, round by round
  for (int round = 0; round < rounds; ++round) {
    // Each round forks its readers and begins each slice with the next
    // reader, so that none is always the first forked, or always the one to
    // read after the same other.
    std::array<std::unique_ptr<Contender>, reader_count> contenders;
    for (std::size_t k = 0; k < reader_count; ++k) {
      const auto reader = static_cast<Reader>((static_cast<std::size_t>(round) + k) % reader_count);
      contenders[reader] = contender(reader, text);
    }
    const int slices = std::min(slices_per_round, frames);
    std::array<Sample, reader_count> got{};
    for (int slice = 0; slice < slices; ++slice) {
      const int slice_frames = frames * (slice + 1) / slices - frames * slice / slices;
      for (std::size_t k = 0; k < reader_count; ++k) {
        const auto reader = static_cast<Reader>((static_cast<std::size_t>(round + slice) + k) % reader_count);
        const Sample s = contenders[reader]->read(slice_frames);
        got[reader].micros += s.micros;
        got[reader].wall_micros += s.wall_micros;
        got[reader].faults += s.faults;
      }
    }
    for (std::size_t r = 0; r < reader_count; ++r) {
      got[r].micros /= frames;
      got[r].wall_micros /= frames;
      got[r].faults /= frames;
      got[r].allocations = contenders[r]->finish();
    }
    for (std::size_t r = 0; r < reader_count; ++r) {
      samples[r].push_back(got[r]);
      ratios[r].push_back(got[ours_reader].micros / got[r].micros);
    }
    std::printf("%6d %9.1f %10.1f %9.1f %9.1f   %15.2f %14.2f %14.2f\n", round + 1, got[ours_reader].micros,
                got[rapidjson_reader].micros, got[simdjson_reader].micros, got[nlohmann_reader].micros,
                ratios[rapidjson_reader].back(), ratios[simdjson_reader].back(),
                ratios[nlohmann_reader].back());
    std::fflush(stdout);
  }

  std::printf("\nper frame, over the rounds %24s%10s%10s\n", "min", "median", "max");
  for (std::size_t r = 0; r < reader_count; ++r) {
    auto column = [&](auto get) {
      std::vector<double> out;
      for (const Sample& s : samples[r]) out.push_back(get(s));
      return out;
    };
    const std::string name = reader_names[r];
    print_row(name + " us", column([](const Sample& s) { return s.micros; }), "%10.1f");
    print_row(name + " us, wall clock", column([](const Sample& s) { return s.wall_micros; }), "%10.1f");
    print_row(name + " MB/s",
              column([&](const Sample& s) { return static_cast<double>(text.size()) / s.micros; }), "%10.1f");
    print_row(name + " allocations", column([](const Sample& s) { return s.allocations; }), "%10.1f");
    print_row(name + " page faults", column([](const Sample& s) { return s.faults; }), "%10.2f");
  }
  std::printf("\nours over each reader, round by round (below 1: ours is faster)\n");
  for (std::size_t r = rapidjson_reader; r < reader_count; ++r) {
    print_row(std::string("ours/") + reader_names[r], ratios[r], "%10.2f");
  }
  return 0;
}
