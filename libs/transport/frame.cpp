#include "transport/frame.hpp"

#include <vector>

namespace tovik_transport {

tovik::Status send_bytes(FrameWrite& stream, std::string_view payload, Deadline deadline) {
  if (payload.size() > max_frame_bytes) return tovik::fail("frame too large");
  const auto n = static_cast<std::uint32_t>(payload.size());
  const std::uint8_t length[4] = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                  static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
  auto written = stream.write_all(length, deadline);
  if (written) {
    written = stream.write_all(
        std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()), deadline);
  }
  if (!written && written.error().kind() == tovik::Kind::deadline_elapsed) {
    return tovik::fail(std::move(written).error().context("write deadline exceeded"));
  }
  return written;
}

tovik::Result<std::string> receive_bytes(FrameRead& stream, Deadline deadline) {
  const auto expired = [](tovik::Error e) -> tovik::Error {
    if (e.kind() == tovik::Kind::deadline_elapsed) return std::move(e).context("read deadline exceeded");
    return e;
  };
  std::uint8_t length[4];
  if (auto got = stream.read_exact(length, deadline); !got)
    return tovik::fail(expired(std::move(got).error()));
  const std::uint32_t n = (std::uint32_t{length[0]} << 24) | (std::uint32_t{length[1]} << 16) |
                          (std::uint32_t{length[2]} << 8) | std::uint32_t{length[3]};
  if (n == 0 || n > max_frame_bytes) return tovik::fail("invalid frame size");
  std::string payload(n, '\0');
  if (auto got = stream.read_exact(std::span(reinterpret_cast<std::uint8_t*>(payload.data()), n), deadline);
      !got) {
    return tovik::fail(expired(std::move(got).error()));
  }
  return payload;
}

}  // namespace tovik_transport
