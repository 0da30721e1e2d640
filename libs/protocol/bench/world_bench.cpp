// Reading one Gameplay answer with a full-size world snapshot into its typed
// records, beside nlohmann-json's parser building its own value tree from
// the same text (which checks far less and builds no records).

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "json/parse.hpp"
#include "protocol/account.hpp"

namespace {

std::string n(long long v) { return std::to_string(v); }

// `count` items made by `item(i)`, as a JSON array.
template <class F>
std::string list(int count, F item) {
  // The comma goes in front of every item but the first, so the array never ends in one, which
  // JSON forbids. A count of 0 gives "[]" without calling `item`.
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += item(i);
  }
  return out + "]";
}

// The last number is negative for every i above 0, so signed values are read too: gear(2) gives
// [2,1002,2,1,0,-2].
std::string gear(int i) {
  return std::string("[") + n(i % 200) + "," + n(1000 + i) + "," + n(i % 5) + ",1,0," + n(-i) + "]";
}

std::string effects(int i, int count) {
  // Capturing by reference is fine here because list calls the lambda only before it returns.
  // effects(2, 3) gives [[2,5,0],[3,35,1],[4,65,2]].
  return list(count, [&](int k) {
    return std::string("[") + n((i + k) % 250) + "," + n(30 * k + 5) + "," + n(k % 5) + "]";
  });
}

// A snapshot the size the realm sends in a busy place: every list filled.
std::string frame() {
  // Two objects are opened here, the answer and its "state", and both stay open until the closing
  // braces at the end. Every section in between must end with its own comma; only the last one
  // goes without.
  std::string s = R"({"type":"Gameplay","state":{"pr":3,"depleted":[4,9,12],)";
  s += std::string(R"("trade":{"with":"Marit","mine":{"coins":120,"pieces":[)") + gear(1) + "," + gear(2) +
       R"(]},"theirs":{"coins":0,"pieces":[]},"mine_ok":true,"theirs_ok":false,"revision":4},)";
  s += std::string(R"("combat_events":)") +
       list(60,
            [](int i) {
              // The parentheses around the choice of true or false are needed: + binds tighter
              // than ?:, so without them the whole text so far would become the condition. The
              // damage is (37 * i) % 900, so event 25 has 925 % 900 = 25.
              return std::string(R"({"sequence":)") + n(90000 + i) + R"(,"source":)" + n(1000 + i % 7) +
                     R"(,"target":)" + n(2000 + i % 5) + R"(,"damage":)" + n(37 * i % 900) +
                     R"(,"outcome":)" + n(i % 4) + R"(,"school":)" + n(i % 6) + R"(,"heal":)" +
                     (i % 9 == 0 ? "true" : "false") + R"(,"ability":)" + n(i % 60) + "}";
            }) +
       ",";
  s += std::string(R"("nearby":)") +
       list(36,
            [](int i) {
              return std::string(R"({"class":)") + n(i % 9) + R"(,"id":)" + n(500000 + i) +
                     R"(,"name":"Wanderer )" + n(i) + R"(","look":{"race":)" + n(i % 6) +
                     R"(,"body":1,"customization":[1,4,2,7,3,0,9,12]},"tg":)" + n(i % 3) + "}";
            }) +
       ",";
  // Each quest is a number followed by a nested array, so the first one reads [300,[0,-1,4]].
  s += std::string(R"("lk":77,"quests":)") +
       list(15, [](int i) { return std::string("[") + n(300 + i) + ",[" + n(i) + ",-1,4]]"; }) + ",";
  s += std::string(R"("quests_done":")") + std::string(256, 'f') + R"(","quests_done_same":false,)";
  s += std::string(R"("fl":")") + std::string(64, '3') + R"(","wf":")" + std::string(40, 'a') + R"(",)";
  s +=
      R"("ready_check":{"leader":1001,"ticks_left":200,"answers":[{"id":1001,"answer":1},{"id":1002,"answer":0}]},)";
  s += std::string(R"("music":4,"escort":[3,55012,40,100,1,2],"gestures":)") +
       list(6,
            [](int i) {
              return std::string("[") + n(1000 + i) + "," + n(2000 + i) + "," + n(i) + "," + n(77 + i) + "]";
            }) +
       ",";
  s += std::string(R"("party":)") +
       list(5,
            [](int i) {
              // Members get the ids 1000 to 1004, the same range the chat speakers below cycle
              // through, and only the first is the leader. Each carries its own list of four
              // effects, so this section nests arrays inside objects inside an array.
              return std::string(R"({"id":)") + n(1000 + i) + R"(,"name":"Member )" + n(i) +
                     R"(","health":)" + n(800 + i) + R"(,"max_health":1000,"leader":)" +
                     (i == 0 ? "true" : "false") + R"(,"class":)" + n(i % 9) + R"(,"spec":1,"fx":)" +
                     effects(i, 4) + R"(,"tg":)" + n(2000 + i) + "}";
            }) +
       ",";
  s += std::string(R"("invited_by":null,"chat":)") +
       list(40,
            [](int i) {
              // The raw string keeps its backslashes, so every chat text reaches the parser with
              // two escaped quotes to decode. Dropping them would end the JSON string early, and
              // the frame would no longer parse.
              return std::string(R"({"sequence":)") + n(7000 + i) + R"(,"speaker":)" + n(1000 + i % 5) +
                     R"(,"name":"Speaker","text":"Meet at the \"old mill\" by the river, line )" + n(i) +
                     R"(","channel":)" + n(i % 4) + R"(,"kind":0,"tg":1})";
            }) +
       ",";
  s += std::string(R"("effects":)") + effects(0, 10) + ",";
  s += R"("health":912,"stats":{"level":42,"sheet":{"level":42,"primary":1,"strength":310,"agility":120,)"
       R"("intellect":80,"stamina":400,"crit":55,"haste":41,"mastery":63,"versatility":12,"armor":2100,)"
       R"("main":{"min":120,"max":190,"speed_ms":2600,"kind":3},"off":null,"shield":true,"procs":[1,0]}},)";
  // The progress of -1 and the tokens of -40 are deliberate input for signed fields; the typed
  // reader has to accept them or the_frame aborts.
  s +=
      R"("quest_stage":3,"quest_progress":-1,"blade_owned":true,"blade_equipped":true,"experience":81234567,)"
      R"("tokens":-40,"cooldown_ticks":1200,)";
  s += R"("abilities":{"global_ticks":0,"casting_ticks":12,"casting_kind":2,"riding":null,"casting_of":17,)"
       R"("fighting":true,"focus":40,"focus_pool":100,"focus_rhythm":3,"interrupt_ticks":0,"heavy_ticks":30,)"
       R"("guard_ticks":0,"guarding_ticks":0,"cooldown_totals":[100,200,300,400],"beat_total":20,)"
       R"("auto_attack":99,"queued":0,"role_ticks":[1,2,3],"role_totals":[4,5,6],"camped":false,)"
       R"("draught_ticks":0,"draught_total":0},)";
  // The worn, packed and banked gear come from the same helper, 16, 24 and 40 pieces, each list
  // counting from 0 again, so the same pieces turn up in all three. The first recipes number is
  // 2^64 - 1, which fits an unsigned 64-bit integer but neither a signed one nor, exactly, a
  // double.
  s +=
      std::string(
          R"("progression":{"coins":123456,"cloth":40,"rations":12,"ranks":[3,1,0],"mounts":7,"inn":2,)"
          R"("look":{"race":2,"body":0,"customization":[3,3,1,0,5,2,8,1]},"race":2,"chain":4,"spec":1,)"
          R"("satchels":3,"blade_quality":2,"gear":)") +
      list(16, gear) + R"(,"pack":)" + list(24, gear) +
      R"(,"pack_size":32,"pack_same":false,"bank":{"gear":)" + list(40, gear) + R"(,"goods":)" +
      list(10, [](int i) { return std::string("[") + n(i) + "," + n(i * 50) + "]"; }) +
      R"(},"bank_same":false,"buyback":)" +
      list(6,
           [](int i) {
             // Even entries take one shape and odd ones the other, so both are read: entry 2 is
             // {"Piece":[[2,1002,2,1,0,-2],20]} and entry 3 is {"Goods":[[3,5],9]}.
             return i % 2 == 0 ? std::string(R"({"Piece":[)") + gear(i) + "," + n(i * 10) + "]}"
                               : std::string(R"({"Goods":[[)") + n(i) + ",5]," + n(i * 3) + "]}";
           }) +
      R"(,"buyback_same":false,"arena_rating":1620,"professions":[[1,225,0],[4,180,1]],"recipes":[18446744073709551615,12],)"
      R"("goods":)" +
      list(12, [](int i) { return std::string("[") + n(i) + "," + n(i * 7) + "]"; }) +
      R"(,"rested":4400,"talents":513,"class":3,"class_spec":1,"hotbar":[1,2,3,4,5,6,7,8,9,10,11,12]},)";
  s += R"("life":{"ghost":false,"corpse":null},)";
  s += std::string(R"("enemies":)") +
       list(24,
            [](int i) {
              // The values shift a little from one enemy to the next, so the records differ: x_mm
              // runs from -120000 to -103187 over the 24 entries, while health falls from 4000 to
              // 3977.
              return std::string(R"({"id":)") + n(800000 + i) + R"(,"health":)" + n(4000 - i) +
                     R"(,"max_health":4000,"x_mm":)" + n(-120000 + 731 * i) + R"(,"z_mm":)" +
                     n(55000 + 97 * i) + R"(,"respawn_ticks":0,"cast_ticks":)" + n(i % 3) +
                     R"(,"attack_kind":1,"effects":)" + effects(i, 3) + R"(,"target":1001,"threat":)" +
                     n(i % 100) + R"(,"pt":[1,2],"aim":[10,-20],"marks":[[1,2,300]],"sp":0,"hv":false})";
            }) +
       ",";
  s += std::string(R"("loot":)") +
       list(6,
            [](int i) {
              // These ids run from d-0 to d-5 and those of the skins from s-0 to s-3, so no two
              // entries share one.
              return std::string(R"({"parts":3,"defeat_id":"d-)") + n(i) + R"(","x_mm":)" + n(i * 1000) +
                     R"(,"z_mm":-5,"k":4,"l":2})";
            }) +
       ",";
  s += std::string(R"("skins":)") +
       list(4,
            [](int i) {
              return std::string(R"({"defeat_id":"s-)") + n(i) +
                     R"(","x_mm":1,"z_mm":2,"k":3,"l":1,"u":false})";
            }) +
       ",";
  s += std::string(R"("npcs":)") +
       list(12,
            [](int i) {
              return std::string(R"({"id":)") + n(900000 + i) + R"(,"health":)" + n(100000 + i) +
                     R"(,"max_health":200000})";
            }) +
       ",";
  s +=
      R"("dungeon":{"dungeon":2,"difficulty":1,"bosses_down":1,"bosses":4,"elapsed_ticks":5400,"call":null,"cleared":false},)";
  s +=
      R"("kit":{"class":3,"spec":1,"resource":60,"meters":[[1,2,3],[4,5,6]],"cooldowns":[[1,2,3,4],[5,6,7,0]],)"
      R"("casting":65535,"in_combat":true,"buds":[[1001,1,20]],"follows":[1,2],"fields":[3],)"
      R"("areas":[[1,100,-100,30,40,1]],"forms":[[1,2,3]],"windows":[[1,2,3]],"power":{"debt":0,"flags":1,"recharging":[4]}},)";
  s += std::string(R"("hazards":)") +
       list(4,
            [](int i) {
              return std::string(R"({"x_mm":)") + n(i * 100) +
                     R"(,"z_mm":-300,"radius_mm":4000,"ticks":60,"kind":2})";
            }) +
       ",";
  // The last section, hence no comma after its list. A section added later belongs before it, or
  // has to move the missing comma along with it.
  s += std::string(R"("breath":null,"flying":null,"sky":{"shift":12,"weather":"rain"},"dc":)") +
       list(5, [](int i) { return std::string("[") + n(1000 + i) + "," + n(i) + "," + n(i * 20) + "]"; });
  // Closes "state" first and then the answer itself.
  s += "}}";
  return s;
}

const std::string& the_frame() {
  // The static is initialized on the first call only, so all three benchmarks read the same text
  // and the returned reference stays good while they run. They call this ahead of their loops,
  // which keeps building and checking the frame out of the measured time.
  static const std::string text = [] {
    std::string f = frame();
    // Reads the frame once as the typed records before anything is measured. If the record format
    // changes and the frame does not follow, the run stops here with the reader's message instead
    // of timing how fast an error comes back. This holds even when only one of the other two
    // benchmarks is run.
    auto check = tovik_protocol::account::AccountResponse::deserialize(f);
    if (!check) {
      std::fprintf(stderr, "the benchmark frame does not read: %s\n", check.error().to_string().c_str());
      std::abort();
    }
    return f;
  }();
  return text;
}

void typed_records(benchmark::State& state) {
  const std::string& text = the_frame();
  // The result is not tested inside the loop, since the same text has already been read
  // successfully. Each pass also destroys its answer, so freeing the records counts toward the
  // time.
  for (auto _ : state) {
    auto answer = tovik_protocol::account::AccountResponse::deserialize(text);
    // Without this the optimizer could drop work whose result nobody uses.
    benchmark::DoNotOptimize(answer);
  }
  // Total bytes over all passes, from which the library reports a rate. It is set after the loop,
  // when the number of iterations is final.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // A plain counter, shown as it is and not divided by time or iterations.
  state.counters["frame_bytes"] = static_cast<double>(text.size());
}

void tree_only(benchmark::State& state) {
  const std::string& text = the_frame();
  for (auto _ : state) {
    // Stops at the parsed tree and never builds an AccountResponse, so it can be set against
    // typed_records on the same text.
    auto tree = tovik_json::parse(text);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void nlohmann_value(benchmark::State& state) {
  const std::string& text = the_frame();
  for (auto _ : state) {
    // By default this parse throws on malformed text rather than returning an error.
    auto tree = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The unit changes only how times are printed, and using one for all three keeps the rows easy to
// compare.
BENCHMARK(typed_records)->Unit(benchmark::kMicrosecond);
BENCHMARK(tree_only)->Unit(benchmark::kMicrosecond);
BENCHMARK(nlohmann_value)->Unit(benchmark::kMicrosecond);

}  // namespace

// Expands to main, so it has to stand outside the unnamed namespace to be the program's entry
// point.
BENCHMARK_MAIN();
