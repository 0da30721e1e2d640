#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tovik {

// Streaming SHA-256 through GnuTLS, which uses the processor's SHA
// instructions where it has them.
class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  // Ends this hash; the object is ready for a new one afterwards.
  Digest finish();

  static Digest of(std::string_view bytes);
  // Lower-case hexadecimal, the form store files are named by.
  static std::string hex_of(std::string_view bytes);

 private:
  void* state_;
};

std::string to_hex(const Sha256::Digest& digest);

}  // namespace tovik
