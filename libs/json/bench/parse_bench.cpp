// Parsing one 32 KiB frame into the document tree, beside nlohmann-json's
// parser on the same text.

#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "json/parse.hpp"

namespace {

// A frame of the size the realm may send: a list of mixed records, strings
// with escapes, integers of both signs, fractions and nesting.
std::string frame() {
  std::string out = R"({"type":"Characters","characters":[)";
  for (int i = 0; out.size() < 32 * 1024 - 256; ++i) {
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

void tovik_parse(benchmark::State& state) {
  const std::string text = frame();
  for (auto _ : state) {
    auto tree = tovik_json::parse(text);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["frame_bytes"] = static_cast<double>(text.size());
}

void nlohmann_parse(benchmark::State& state) {
  const std::string text = frame();
  for (auto _ : state) {
    auto tree = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(tovik_parse)->Unit(benchmark::kMicrosecond);
BENCHMARK(nlohmann_parse)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
