#include "update/signing/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovik_update::base64 {
namespace {

TEST(Base64, EncodesRfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, coded] : cases) {
    EXPECT_EQ(encode(plain), coded);
    EXPECT_EQ(decode(coded).value(), plain);
  }
}

TEST(Base64, UrlAlphabetHasNoPadding) {
  EXPECT_EQ(encode_url("a"), "YQ");
  EXPECT_EQ(encode_url("ab"), "YWI");
  EXPECT_EQ(encode_url("\xfb\xff"), "-_8");
  EXPECT_EQ(encode_url("\xfb\xff\xbf"), "-_-_");
  EXPECT_EQ(encode("\xfb\xff\xbf"), "+/+/");
  EXPECT_EQ(decode_url("-_-_").value(), "\xfb\xff\xbf");
  EXPECT_EQ(decode_url("-_8").value(), "\xfb\xff");
  EXPECT_EQ(decode_url("").value(), "");
}

TEST(Base64, RoundTripsEveryLength) {
  std::string bytes;
  for (int n = 0; n < 70; ++n) {
    EXPECT_EQ(decode(encode(bytes)).value(), bytes) << n;
    EXPECT_EQ(decode_url(encode_url(bytes)).value(), bytes) << n;
    bytes += static_cast<char>(n * 37 + 11);
  }
}

TEST(Base64, StandardDecoderRefusesEveryOtherSpelling) {
  const char* bad[] = {
      "Zg",            // padding left out
      "Zg=",           // padding cut short
      "Zg===",         // too much padding
      "Zh==",          // unused bits set ("h" leaves 0b0001)
      "Zm9=",          // unused bits set in a two-byte tail
      "Zm9vYg==Zg==",  // padding in the middle
      "Zm9v\n",        // a line end
      " Zm9v",         // white space
      "Zm-v",          // URL alphabet
      "Zm_v",          // URL alphabet
      "====",          // padding only
      "Z===",          // a lone symbol
      "Zm9vY===",      // a lone symbol in the last group
      "Zm9\xc3\xa9",   // non-ASCII
  };
  for (const char* text : bad) EXPECT_FALSE(decode(text).has_value()) << text;
}

TEST(Base64, UrlDecoderRefusesPaddingAndStandardAlphabet) {
  const char* bad[] = {"YQ==", "YQ=", "YWI=", "=", "Y", "YWJjZ", "+_8", "-/8", "YR", "-_9", "YQ\n", "YW I"};
  for (const char* text : bad) EXPECT_FALSE(decode_url(text).has_value()) << text;
}

TEST(Base64, ErrorsSayWhatIsWrong) {
  EXPECT_EQ(decode("Zm9v!A==").error().message(), "invalid symbol 0x21 at offset 4");
  EXPECT_EQ(decode("Zh==").error().message(), "the last symbol at offset 1 has bits set past the data");
  EXPECT_EQ(decode("Zg").error().message(), "a length of 2 is not a multiple of four");
  EXPECT_EQ(decode_url("YQ==").error().message(), "invalid symbol 0x3d at offset 2");
}

}  // namespace
}  // namespace tovik_update::base64
