// The reader gathers each array's and object's entries on per-thread stacks
// and allocates them once at their final size. These tests look for entries
// landing in the wrong container, lost or repeated at the edges of nesting,
// stacks shared between threads, and stacks left dirty by a failed read.

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "json/parse.hpp"
#include "json/write.hpp"

namespace tovik_json {
namespace {

// A compact text of `levels` nested containers with entries before and after
// each inner one, so that an entry filed under the wrong level shows. `shape`
// picks the container at each level: 'a' arrays, 'o' objects, 'm' both in
// turn. `deepest_open` is set to the offset of the last opening bracket.
std::string nested(int levels, char shape, std::size_t& deepest_open) {
  std::string open, close;
  for (int level = 1; level <= levels; ++level) {
    const bool array = shape == 'a' || (shape == 'm' && level % 2 == 1);
    deepest_open = open.size();
    const std::string n = std::to_string(level);
    if (level == levels) {
      open += array ? "[" + n + "]" : "{\"n\":" + n + "}";
    } else if (array) {
      open += "[" + n + ",\"s" + n + "\",";
      close = ",null]" + close;
    } else {
      open += "{\"n\":" + n + ",\"in\":";
      close = ",\"after\":" + n + "}" + close;
    }
  }
  return open + close;
}

std::string round_trip(std::string_view text) {
  auto tree = parse(text);
  if (!tree) return tree.error().to_string();
  return to_string(*tree);
}

TEST(Gather, NestingUpToTheLimitKeepsEveryEntryAtItsLevel) {
  for (char shape : {'a', 'o', 'm'}) {
    for (int levels : {1, 2, 126, max_depth_levels}) {
      std::size_t deepest = 0;
      const std::string text = nested(levels, shape, deepest);
      EXPECT_EQ(round_trip(text), text) << shape << levels;
      EXPECT_EQ(pending_scratch_entries(), 0u);
    }
    std::size_t deepest = 0;
    const std::string text = nested(max_depth_levels + 1, shape, deepest);
    EXPECT_EQ(round_trip(text), "recursion limit exceeded at line 1 column " + std::to_string(deepest + 1))
        << shape;
    EXPECT_EQ(pending_scratch_entries(), 0u) << shape;
  }
}

// Every array and object in the tree holds exactly its entries: no room left
// over from growing it step by step.
bool allocated_at_size(const Value& value) {
  if (const Array* items = value.array()) {
    if (items->capacity() != items->size()) return false;
    for (const Value& item : *items) {
      if (!allocated_at_size(item)) return false;
    }
  }
  if (const Object* members = value.object()) {
    if (members->capacity() != members->size()) return false;
    for (const Member& member : *members) {
      if (!allocated_at_size(member.value)) return false;
    }
  }
  return true;
}

TEST(Gather, LargeContainersGrowTheStacksAndComeOutAtTheirSize) {
  struct Case {
    const char* what;
    std::string text;
  };
  auto long_array = [](int count, auto item) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) out += (i > 0 ? "," : "") + item(i);
    return out + "]";
  };
  auto long_object = [](int count, auto value) {
    std::string out = "{";
    for (int i = 0; i < count; ++i) out += (i > 0 ? ",\"k" : "\"k") + std::to_string(i) + "\":" + value(i);
    return out + "}";
  };
  const auto number = [](int i) { return std::to_string(i); };
  const Case cases[] = {
      {"array of numbers", long_array(200000, number)},
      {"object of numbers", long_object(100000, number)},
      // Each inner container opens while the outer one's entries fill the
      // stack, so the stack moves under entries that are still being read.
      {"array of arrays",
       long_array(20000,
                  [&](int i) { return long_array(i % 7, number) + ",\"" + std::to_string(i) + "\""; })},
      {"object of objects", long_object(20000, [&](int i) { return long_object(i % 5, number); })},
      {"large inside large", long_object(3,
                                         [&](int i) {
                                           return long_array(30000, [&](int k) {
                                             return k % 1000 == 0 ? long_object(i + 1, number) : number(k);
                                           });
                                         })},
  };
  for (const Case& c : cases) {
    auto tree = parse(c.text);
    ASSERT_TRUE(tree) << c.what << ": " << tree.error().to_string();
    EXPECT_EQ(to_string(*tree), c.text) << c.what;
    EXPECT_TRUE(allocated_at_size(*tree)) << c.what;
    EXPECT_EQ(pending_scratch_entries(), 0u) << c.what;
  }
}

TEST(Gather, ThreadsReadingAtOnceKeepTheirEntriesApart) {
  constexpr int thread_count = 8;
  constexpr int reads_per_thread = 60;
  // Each thread's document differs in its numbers and shape, so an entry
  // taken from another thread's stack shows in the text written back.
  std::vector<std::string> texts;
  for (int t = 0; t < thread_count; ++t) {
    std::size_t deepest = 0;
    std::string text = "{\"thread\":" + std::to_string(t) + ",\"items\":[";
    for (int i = 0; i < 300; ++i) {
      text += (i > 0 ? "," : "") + nested(1 + (i + t) % 9, "aom"[(i + t) % 3], deepest);
    }
    texts.push_back(text + "]}");
  }
  std::atomic<int> wrong{0};
  std::latch start(thread_count);
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int r = 0; r < reads_per_thread; ++r) {
        // Every other read fails half way, leaving entries to drop.
        const std::string& text = texts[static_cast<std::size_t>(t)];
        if (r % 2 == 1 && parse(text.substr(0, text.size() / 2))) ++wrong;
        if (round_trip(text) != text) ++wrong;
      }
      if (pending_scratch_entries() != 0) ++wrong;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(Gather, ReadThatFailsHalfWayLeavesTheStacksClean) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"a":[1,2,{"b":[3,x]}]})", "expected value at line 1 column 19"},
      {R"([[1,2],[3,4],[5,)", "EOF while parsing a value at line 1 column 16"},
      {R"({"a":{"b":{"c":1,}}})", "trailing comma at line 1 column 18"},
      {R"([1,{"a":2 "b":3}])", "expected `,` or `}` at line 1 column 11"},
      {R"({"a":[1,2],"b":{"c":"\ud800"}})", "lone leading surrogate in hex escape at line 1 column 27"},
      {R"({"a":[1,[2,[3,1e400]]]})", "number out of range at line 1 column 19"},
      {R"([{"a":[]},{"b":{}},{"c":[{}])", "EOF while parsing an object at line 1 column 28"},
      {"[" + std::string(200, '1') + "," + std::string(max_depth_levels, '['),
       "recursion limit exceeded at line 1 column 329"},
  };
  // Read after each failure: must come out whole, with nothing of the
  // failed read in it.
  const std::string next = R"({"z":[[9],{"y":8}],"w":[]})";
  for (const Case& c : cases) {
    EXPECT_EQ(round_trip(c.text), c.error) << c.text;
    EXPECT_EQ(pending_scratch_entries(), 0u) << c.text;
    EXPECT_EQ(round_trip(next), next) << "after " << c.text;
  }
}

// A reader walking a text entry by entry reads whole values from it between
// whole reads of other texts, as the record readers do.
TEST(Gather, StepwiseWalkInterleavesWithWholeReads) {
  Parser walk(R"([[1,2],{"a":[3]},[4,[5,6]]])");
  ASSERT_EQ(walk.peek(), '[');
  ASSERT_TRUE(walk.open_array());
  std::vector<std::string> seen;
  for (bool first = true;; first = false) {
    auto more = walk.next_element(first);
    ASSERT_TRUE(more) << more.error().to_string();
    if (!*more) break;
    EXPECT_FALSE(parse(R"({"x":[1,)"));
    auto element = walk.value();
    ASSERT_TRUE(element) << element.error().to_string();
    seen.push_back(to_string(*element));
    EXPECT_EQ(round_trip(R"([{"q":[]}])"), R"([{"q":[]}])");
  }
  EXPECT_TRUE(walk.finish());
  EXPECT_EQ(seen, (std::vector<std::string>{"[1,2]", R"({"a":[3]})", "[4,[5,6]]"}));
  EXPECT_EQ(pending_scratch_entries(), 0u);
}

}  // namespace
}  // namespace tovik_json
