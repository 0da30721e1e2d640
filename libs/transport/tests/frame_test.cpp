/*
 * Checks the framing layer, in which a four-byte big-endian length precedes each payload, first
 * against an in-memory stream and then over a real QUIC connection to a testbed server. The
 * in-memory tests pin exact bytes, the read position after success or failure, and which error
 * kind comes out. The connection tests give the server a script of steps, send and receive through
 * the same framing functions, and compare the results or what the server recorded. Client traffic
 * moves only while the test's own thread waits or turns its reactor.
 */
#include "transport/frame.hpp"

#include <gtest/gtest.h>

#include "transport/tests/fixture.hpp"

namespace tovik_transport::testing {
namespace {

using tovik::Kind;

// Builds the length prefix by hand, so expected bytes do not come from the code under test. Each
// cast keeps the low eight bits: 32769 is 0x8001 and gives the bytes 00 00 80 01.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// An in-memory stream: what was written, and bytes to read with a cursor.
struct Memory final : FrameWrite, FrameRead {
  std::string written;
  int writes = 0;
  std::string input;
  std::size_t at = 0;
  // When set, replaces the default "ended early" error once the input runs short; reads that the
  // input can satisfy still succeed.
  std::optional<tovik::Error> read_failure;

  tovik::Status write_all(std::span<const std::uint8_t> bytes, Deadline) override {
    ++writes;
    written.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
  tovik::Status read_exact(std::span<std::uint8_t> buffer, Deadline) override {
    // All or nothing: a short read leaves `at` where it was. The subtraction cannot wrap, because
    // `at` only advances by amounts checked here.
    if (input.size() - at < buffer.size()) {
      if (read_failure) return tovik::fail(*read_failure);
      return tovik::fail(tovik::Error::of_kind(Kind::stream_read_exact, "ended early"));
    }
    std::memcpy(buffer.data(), input.data() + at, buffer.size());
    at += buffer.size();
    return {};
  }
};

// A record that must be exactly one word followed by white space.
struct Word {
  std::string text;
  static tovik::Result<Word> deserialize(std::string_view payload) {
    // The word ends at the first white space. With none, `end` is npos, `rest` is empty and the
    // whole payload is the word. "hi hi" leaves " hi", whose second word is refused; leading white
    // space before a word is refused the same way.
    const auto end = payload.find_first_of(" \t\r\n");
    const std::string_view rest = end == std::string_view::npos ? std::string_view() : payload.substr(end);
    if (rest.find_first_not_of(" \t\r\n") != std::string_view::npos)
      return tovik::fail("trailing characters");
    return Word{std::string(payload.substr(0, end))};
  }
};
tovik::Status serialize(std::string& out, const Word& w) {
  // Gives the record tests a serializer that can fail.
  if (w.text.empty()) return tovik::fail("an empty word cannot be written");
  out += w.text;
  return {};
}

TEST(Frame, SendLimits) {
  Memory m;
  ASSERT_TRUE(send_bytes(m, std::string(max_frame_bytes, 'a'), next_frame()));
  EXPECT_EQ(m.written, be32(32768) + std::string(32768, 'a'));
  m.written.clear();
  m.writes = 0;
  const auto refused = send_bytes(m, std::string(max_frame_bytes + 1, 'a'), next_frame());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "frame too large");
  // The size check must come before any output, or a refused frame would leave a stray length on
  // the stream.
  EXPECT_EQ(m.writes, 0);
  // Sending accepts an empty payload and writes just the prefix, although receiving refuses length
  // 0.
  ASSERT_TRUE(send_bytes(m, "", next_frame()));
  EXPECT_EQ(m.written, be32(0));
}

TEST(Frame, ReceiveLengthsAndBoundaries) {
  struct Case {
    std::string input;
    const char* error;    // nullptr: read
    std::size_t left_at;  // where the stream stands afterwards
  } cases[] = {
      {be32(0) + "x", "invalid frame size", 4},
      {be32(32769) + std::string(32769, 'a'), "invalid frame size", 4},
      {be32(32768) + std::string(32768, 'a') + be32(1), nullptr, 4 + 32768},
      {be32(3) + "abcdef", nullptr, 7},
  };
  // A refused length costs its four bytes and no payload; an accepted frame stops exactly at its
  // end, so 3 + "abcdef" leaves the cursor at 4 + 3 = 7.
  for (const Case& c : cases) {
    Memory m;
    m.input = c.input;
    const auto got = receive_bytes(m, next_frame());
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().to_string(), c.error);
    } else {
      EXPECT_TRUE(got) << got.error().to_string();
    }
    EXPECT_EQ(m.at, c.left_at);
  }
}

TEST(Frame, DeadlineAndTransportErrorsKeepTheirKinds) {
  Memory m;
  // The prefix is there but no payload, so the first read succeeds and the injected deadline error
  // strikes the second.
  m.input = be32(5);
  m.read_failure = deadline_elapsed();
  auto got = receive_bytes(m, next_frame());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "read deadline exceeded");
  EXPECT_EQ(got.error().cause()->kind(), Kind::deadline_elapsed);

  Memory cut;
  cut.input = be32(5) + "ab";
  got = receive_bytes(cut, next_frame());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), Kind::stream_read_exact);
}

TEST(Frame, Records) {
  Memory m;
  ASSERT_TRUE(send(m, Word{"hello"}, next_frame()));
  EXPECT_EQ(m.written, be32(5) + "hello");
  const auto bad = send(m, Word{""}, next_frame());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "an empty word cannot be written");

  Memory r;
  r.input = be32(8) + "hi \r\n\t  " + be32(5) + "hi hi";
  EXPECT_EQ(receive<Word>(r, next_frame()).value().text, "hi");
  const auto second = receive<Word>(r, next_frame());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().to_string(), "trailing characters");
  EXPECT_EQ(r.at, r.input.size());  // a parse error leaves the stream at the next frame
}

// Frames over a real connection to the testbed server.
struct Exchange {
  // Members are destroyed in reverse order, so the connection handles go before the server they
  // talk to.
  std::unique_ptr<tr::Server> server;
  Connection link;
  SendStream send;
  RecvStream recv;
};

Exchange exchange(std::vector<tr::Step> script) {
  auto server = serve(certs().realm.v4, std::move(script));
  auto link = connect(server->address(), ca_trust()).value();
  auto [send, recv] = link.open_bi(Clock::now() + 5s).value();
  return Exchange{std::move(server), std::move(link), std::move(send), std::move(recv)};
}

TEST(QuicFrame, LargestFramesBothWays) {
  const std::string big(max_frame_bytes, 'z');
  auto x = exchange({tr::Receive{}, tr::Send{big}, tr::Send{"second"}});
  ASSERT_TRUE(send_bytes(x.send, big, next_frame()));
  EXPECT_EQ(receive_bytes(x.recv, next_frame()).value(), big);
  // Reading this frame intact shows that the large one was consumed to its last byte and no
  // further.
  EXPECT_EQ(receive_bytes(x.recv, next_frame()).value(), "second");
  EXPECT_EQ(x.server->seen().frames, std::vector<std::string>{big});
}

TEST(QuicFrame, BadFramesFromTheServer) {
  struct Case {
    const char* what;
    std::vector<tr::Step> script;
    // Kind::none and a null message each mean that this property is not checked for the case.
    Kind kind;
    const char* message;
  } cases[] = {
      {"length 0", {tr::SendRaw{be32(0)}}, Kind::none, "invalid frame size"},
      {"length 32769", {tr::SendRaw{be32(32769) + std::string(100, 'a')}}, Kind::none, "invalid frame size"},
      {"cut frame", {tr::SendRaw{be32(10) + "abc"}, tr::Finish{}}, Kind::stream_read_exact, nullptr},
      {"cut length", {tr::SendRaw{"\0\0"}, tr::Finish{}}, Kind::stream_read_exact, nullptr},
  };
  for (const Case& c : cases) {
    auto x = exchange(c.script);
    // A QUIC peer learns of a new stream only when something arrives on it, so the client sends
    // first.
    ASSERT_TRUE(send_bytes(x.send, "{}", next_frame()));
    const auto got = receive_bytes(x.recv, next_frame());
    ASSERT_FALSE(got) << c.what;
    if (c.message) {
      EXPECT_EQ(got.error().to_string(), c.message) << c.what;
    }
    if (c.kind != Kind::none) {
      EXPECT_NE(tovik::find_kind(got.error(), c.kind), nullptr) << got.error().to_string();
    }
  }
}

TEST(QuicFrame, EmptyFrameReachesTheServer) {
  auto x = exchange({});
  ASSERT_TRUE(send_bytes(x.send, "", next_frame()));
  ASSERT_TRUE(send_bytes(x.send, "after", next_frame()));
  // A finished send does not mean the server has the bytes, so the client's reactor keeps turning
  // until both frames are recorded.
  EXPECT_TRUE(drive_until(
      *x.server, [](const tr::Seen& s) { return s.frames.size() == 2; }, Clock::now() + 5s));
  EXPECT_EQ(x.server->seen().frames, (std::vector<std::string>{"", "after"}));
}

// The one slow test: the real 5-second frame deadline.
TEST(QuicFrame, StallAfterTheLengthMeetsTheReadDeadline) {
  auto x = exchange({tr::SendRaw{be32(20)}});
  // Taken before the deadline is computed, so the measured wait cannot fall below frame_deadline
  // when the read runs to its deadline.
  const auto started = Clock::now();
  const auto got = receive_bytes(x.recv, next_frame());
  const auto waited = Clock::now() - started;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "read deadline exceeded");
  EXPECT_NE(tovik::find_kind(got.error(), Kind::deadline_elapsed), nullptr);
  EXPECT_GE(waited, frame_deadline);
  EXPECT_LT(waited, frame_deadline + 2s);
}

TEST(QuicFrame, SilentServerMeetsAShortReadDeadline) {
  auto x = exchange({tr::Receive{}});
  ASSERT_TRUE(send_bytes(x.send, "{}", next_frame()));
  // Far shorter than frame_deadline, which shows that the caller's deadline alone bounds the read.
  const auto got = receive_bytes(x.recv, Clock::now() + 200ms);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().to_string(), "read deadline exceeded: deadline has elapsed");
}

}  // namespace
}  // namespace tovik_transport::testing
