/*
 * Checks the Base64 encoder with the URL alphabet without padding and with a caller's own table of
 * 64 symbols, padded or not.
 */
#include "protocol/b64.hpp"

#include <gtest/gtest.h>

namespace tovik_protocol::b64 {
namespace {

// The span borrows the text, so a temporary string is valid just until the end of the calling
// expression.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

constexpr char standard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

TEST(Base64, UrlAlphabetWithoutFill) {
  EXPECT_EQ(encode_url(bytes("")), "");
  EXPECT_EQ(encode_url(bytes("a")), "YQ");
  EXPECT_EQ(encode_url(bytes("ab")), "YWI");
  EXPECT_EQ(encode_url(bytes("abc")), "YWJj");
  // The 16 bits split into 62, 63 and, filled up with two zero bits, 60, which gives -, _ and 8.
  EXPECT_EQ(encode_url(bytes("\xfb\xff")), "-_8");
  EXPECT_EQ(encode_url(bytes("\xfb\xff\xbf")), "-_-_");
}

TEST(Base64, StandardAlphabetWithFill) {
  Alphabet alphabet(standard, 64);
  EXPECT_EQ(encode_with(bytes(""), alphabet, true), "");
  EXPECT_EQ(encode_with(bytes("a"), alphabet, true), "YQ==");
  EXPECT_EQ(encode_with(bytes("ab"), alphabet, true), "YWI=");
  EXPECT_EQ(encode_with(bytes("abc"), alphabet, true), "YWJj");
  EXPECT_EQ(encode_with(bytes("\xfb\xff\xbf"), alphabet, true), "+/+/");
}

TEST(Base64, OutputLengths) {
  std::string data;
  for (std::size_t n = 0; n < 40; ++n) {
    // Without padding, 1, 2 and 3 bytes give 2, 3 and 4 symbols; with it, each gives 4.
    EXPECT_EQ(encode_url(bytes(data)).size(), (4 * n + 2) / 3) << n;
    EXPECT_EQ(encode_with(bytes(data), Alphabet(standard, 64), true).size(), 4 * ((n + 2) / 3)) << n;
    data += static_cast<char>(n * 37);
  }
}

TEST(Base64, SymbolsAboveAsciiAreWrittenInUtf8) {
  std::string latin(64, 'A');
  latin[0] = '\xe9';  // U+00E9
  // Three zero bytes select symbol 0 four times, and each is written as two bytes. A literal would
  // end at its first zero, hence the std::string.
  EXPECT_EQ(encode_with(bytes(std::string(3, '\0')), Alphabet(latin.data(), 64), false),
            "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
}

}  // namespace
}  // namespace tovik_protocol::b64
