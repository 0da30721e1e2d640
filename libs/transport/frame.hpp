#pragma once

// Message framing on QUIC streams: a frame is a 4-byte big-endian length N
// and N bytes of one compact JSON value. Senders allow 0..max_frame_bytes,
// receivers 1..max_frame_bytes. No call keeps state or reads past the frame
// it is reading, so the next frame stays on the stream for the next call.
//
// Every call takes an absolute deadline from its caller and stops waiting
// there; each frame of the account conversation is given frame_deadline from
// the moment its call starts:
//
//   TRY_VOID(send_bytes(send, hello, Clock::now() + frame_deadline));
//   auto answer = TRY(receive<AccountResponse>(recv, Clock::now() + frame_deadline));
//
// Where a failed call leaves the stream: "frame too large" leaves it
// untouched; a JSON error leaves it at the next frame boundary; "invalid
// frame size" leaves it just after the rejected length; a deadline or a
// transport failure may leave it part-way through a frame. Nothing
// resynchronises; after the last two the caller should drop the stream.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "transport/reactor.hpp"

namespace tovik_transport {

inline constexpr std::size_t max_frame_bytes = 32768;
// How long one frame may take to send, or to arrive and be parsed.
inline constexpr auto frame_deadline = std::chrono::seconds(5);

// The sending half of a stream. write_all returns once every byte has been
// handed to the stream (waiting for flow-control credit as long as needed,
// but not past `deadline`). Failures carry Kind::stream_write in the chain;
// the deadline gives deadline_elapsed().
class FrameWrite {
 public:
  virtual ~FrameWrite() = default;
  virtual tovik::Status write_all(std::span<const std::uint8_t> bytes, Deadline deadline) = 0;
};

// The receiving half. read_exact returns once `buffer` is completely filled
// and consumes nothing more. A stream that ends first, a reset stream or a
// lost connection carry Kind::stream_read_exact in the chain.
class FrameRead {
 public:
  virtual ~FrameRead() = default;
  virtual tovik::Status read_exact(std::span<std::uint8_t> buffer, Deadline deadline) = 0;
};

// Writes one frame. Refuses a payload over max_frame_bytes ("frame too
// large") before touching the stream; "write deadline exceeded" over the
// expiry error when `deadline` passes first.
tovik::Status send_bytes(FrameWrite& stream, std::string_view payload, Deadline deadline);

// Reads one frame's payload: "invalid frame size" for a length of 0 or over
// max_frame_bytes (the payload is not read), "read deadline exceeded" over
// the expiry error when `deadline` passes first. The buffer is exactly the
// announced size.
tovik::Result<std::string> receive_bytes(FrameRead& stream, Deadline deadline);

// A message record that writes itself as compact JSON: `serialize(out,
// message)` found by argument-dependent lookup, appending to `out`.
template <class M>
concept SerializableMessage = requires(const M& message, std::string& out) {
  { serialize(out, message) } -> std::same_as<tovik::Status>;
};

// A message record read from one frame's payload with `M::deserialize`,
// which refuses anything but one JSON value followed by white space.
template <class M>
concept DeserializableMessage = requires(std::string_view payload) {
  { M::deserialize(payload) } -> std::same_as<tovik::Result<M>>;
};

// Serialises `message` and sends it as one frame; a writer error is returned
// as it is, and max_frame_bytes applies to the JSON text.
template <SerializableMessage M>
tovik::Status send(FrameWrite& stream, const M& message, Deadline deadline) {
  std::string out;
  TRY_VOID(serialize(out, message));
  return send_bytes(stream, out, deadline);
}

// Reads one frame and parses it as an M. The deadline bounds the read; the
// parse never waits.
template <DeserializableMessage M>
tovik::Result<M> receive(FrameRead& stream, Deadline deadline) {
  const std::string payload = TRY(receive_bytes(stream, deadline));
  return M::deserialize(payload);
}

}  // namespace tovik_transport
