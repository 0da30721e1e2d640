#pragma once

// Base64 (RFC 4648) for signer keys and WebAuthn assertions. The decoders are
// strict on purpose: signed documents must have exactly one spelling, so a
// missing or stray "=", a character outside the alphabet or non-zero unused
// bits in the last character are all refused.

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tovik_update::base64 {

// Standard alphabet ("+", "/"), padded with "=" to a multiple of four.
std::string encode(std::string_view bytes);
// URL alphabet ("-", "_"), no padding.
std::string encode_url(std::string_view bytes);

// Standard alphabet; padding required, nothing else tolerated.
tovik::Result<std::string> decode(std::string_view text);
// URL alphabet without padding; any "=" is refused.
tovik::Result<std::string> decode_url(std::string_view text);

}  // namespace tovik_update::base64
