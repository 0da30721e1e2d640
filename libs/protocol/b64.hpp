#pragma once

// Base64 encoding with a caller's alphabet; the browser sign-in uses the URL
// alphabet without fill characters for its state, verifier and challenge.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tovik_protocol::b64 {

// 64 symbols, one byte each; a byte stands for the character of that code
// point (0 to 255), which is written in UTF-8.
using Alphabet = std::span<const char, 64>;

// The alphabet of RFC 4648 section 5.
inline constexpr char url_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// With `pad`, "=" fills the output to a multiple of four.
std::string encode_with(std::span<const std::uint8_t> data, Alphabet alphabet, bool pad);

// Base64url without fill characters.
std::string encode_url(std::span<const std::uint8_t> data);

}  // namespace tovik_protocol::b64
