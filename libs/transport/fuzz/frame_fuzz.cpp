// libFuzzer target: the bytes a realm server sends on the account stream,
// read frame by frame as the account conversation reads them. Every frame
// handed out must be exactly the announced bytes, a refused length must leave
// the stream just after it, and a payload sent as a frame must come back as
// itself.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/test_support/fuzz.hpp"
#include "protocol/account.hpp"
#include "transport/frame.hpp"

namespace {

using tovik::test_support::require;

using tovik::Deadline;

// A stream over fixed bytes that remembers how far it was read.
struct Bytes final : tovik_transport::FrameRead, tovik_transport::FrameWrite {
  std::string data;
  std::size_t at = 0;

  tovik::Status read_exact(std::span<std::uint8_t> buffer, Deadline) override {
    if (data.size() - at < buffer.size()) {
      at = data.size();
      return tovik::fail(tovik::Error::of_kind(tovik::Kind::stream_read_exact, "the stream ended"));
    }
    std::memcpy(buffer.data(), data.data() + at, buffer.size());
    at += buffer.size();
    return {};
  }

  tovik::Status write_all(std::span<const std::uint8_t> bytes, Deadline) override {
    data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
};

std::uint32_t length_at(std::string_view bytes, std::size_t at) {
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(bytes[at + i]);
  return n;
}

void check_round_trip(std::string_view payload) {
  Bytes stream;
  const bool sent = tovik_transport::send_bytes(stream, payload, Deadline::max()).has_value();
  require(sent == (payload.size() <= tovik_transport::max_frame_bytes));
  if (!sent) {
    require(stream.data.empty());
    return;
  }
  if (payload.empty()) return;
  const auto back = tovik_transport::receive_bytes(stream, Deadline::max());
  require(back.has_value() && *back == payload && stream.at == stream.data.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Bytes stream;
  stream.data = bytes;
  while (stream.at < stream.data.size()) {
    const std::size_t before = stream.at;
    const auto payload = tovik_transport::receive_bytes(stream, Deadline::max());
    if (!payload) {
      const bool whole_length = bytes.size() - before >= 4;
      if (whole_length) {
        const std::uint32_t n = length_at(bytes, before);
        if (n == 0 || n > tovik_transport::max_frame_bytes) {
          require(stream.at == before + 4);
          break;
        }
      }
      require(tovik::find_kind(payload.error(), tovik::Kind::stream_read_exact) != nullptr);
      break;
    }
    const std::uint32_t n = length_at(bytes, before);
    require(n >= 1 && n <= tovik_transport::max_frame_bytes);
    require(stream.at == before + 4 + n);
    require(*payload == bytes.substr(before + 4, n));
    (void)tovik_protocol::account::AccountResponse::deserialize(*payload);
  }
  check_round_trip(bytes.substr(std::min<std::size_t>(bytes.size(), 4)));
  return 0;
}
