// Tests that need a process of their own: they use up or race for state that
// lives as long as the process does.

#include <gtest/gtest.h>

#include <array>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "lang/format.hpp"
#include "lang/table.hpp"

namespace tovik_lang {
namespace {

TEST(MissingKeys, AtMost8192AreKeptThenAllShowAsMissing) {
  const auto first = text("launcher.missing.0");
  EXPECT_EQ(first, "launcher.missing.0");
  EXPECT_EQ(text("launcher.missing.0").data(), first.data());
  for (int i = 1; i < 8191; ++i) {
    const std::string key = "launcher.missing." + std::to_string(i);
    ASSERT_EQ(text(key), key);
  }
  // Asking again for a kept key takes no more room.
  EXPECT_EQ(text("launcher.missing.8190"), "launcher.missing.8190");
  EXPECT_EQ(text("launcher.missing.8191"), "launcher.missing.8191");
  // 8192 keys are kept now: from here on even a kept key shows as missing.
  EXPECT_EQ(text("launcher.missing.8191"), "{missing}");
  EXPECT_EQ(text("launcher.missing.8192"), "{missing}");
  EXPECT_EQ(text("launcher.missing.0"), "{missing}");
  EXPECT_EQ(leak_key("anything"), "{missing}");
  // The copy handed out earlier is still alive and unchanged.
  EXPECT_EQ(first, "launcher.missing.0");
  // Known keys and format are not affected.
  EXPECT_EQ(text("launcher.account.signin"), "SignIn");
  EXPECT_EQ(format("launcher.missing.9000", {}), "launcher.missing.9000");
}

TEST(Tables, ThreadsRacingForFirstUseAllGetTheSameTables) {
  constexpr int threads = 12;
  std::vector<std::vector<const void*>> seen(threads);
  std::barrier start(threads);
  std::vector<std::jthread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      start.arrive_and_wait();
      // Each thread walks the slots from a different starting point.
      for (int i = 0; i < 12; ++i) {
        const int slot = (i + t) % 12;
        static constexpr const char* areas[] = {"editor", "ui", "client", "launcher"};
        seen[t].push_back(table(static_cast<std::uint8_t>(slot / 4), areas[slot % 4]));
      }
      seen[t].push_back(text("client.lobby.signing_in").data());
      seen[t].push_back(leak_key("client.racing.missing").data());
    });
  }
  workers.clear();
  for (int t = 0; t < threads; ++t) {
    std::vector<const void*> rotated(12);
    for (int i = 0; i < 12; ++i) rotated[(i + t) % 12] = seen[t][i];
    for (int i = 0; i < 12; ++i) {
      EXPECT_NE(rotated[i], nullptr);
      EXPECT_EQ(rotated[i],
                static_cast<const void*>(table(static_cast<std::uint8_t>(i / 4),
                                               std::array{"editor", "ui", "client", "launcher"}[i % 4])));
    }
    EXPECT_EQ(seen[t][12], seen[0][12]);
    EXPECT_EQ(seen[t][13], seen[0][13]);
  }
  EXPECT_EQ(table(2, "launcher")->entries.size(), 144u);
}

}  // namespace
}  // namespace tovik_lang
