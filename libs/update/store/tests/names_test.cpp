/*
 * Tables of accepted and refused names for the rules that keep file names portable, including to
 * Windows. A single name is held to a small ASCII set, a length limit and the device name check; a
 * path applies much the same to each piece between slashes, and also allows a plus sign. The hex
 * formatting of bytes is checked at the end.
 */
#include "update/store/names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovik_update {
namespace {

TEST(PlainName, Table) {
  // Names of 1 to 64 bytes pass. For device names only the part before the first dot counts, in
  // any letter case: "nul.tar.gz" is refused, "a.con" is fine. COM and LPT need exactly one digit
  // after them to be refused, and 0 is included, so "COM" and "com10" pass.
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
      {"a", true},
      {"a b", false},
      {"a..b", true},
      {"a-b_c.d", true},
      {"Build-1.2_x", true},
      {".a", false},
      {"a.", false},
      {".", false},
      {"..", false},
      {"caf\xc3\xa9", false},
      {"a+b", false},
      {"a/b", false},
      {"a\\b", false},
      {"c:", false},
      {"a\tb", false},
      {std::string("a\0b", 3), false},
      {"CON", false},
      {"con.json", false},
      {"Lpt1", false},
      {"com9.txt", false},
      {"nul.tar.gz", false},
      {"LPT9.dll", false},
      {"com0", false},
      {"Aux", false},
      {"prn", false},
      {"com10", true},
      {"conx", true},
      {"console", true},
      {"aux_1", true},
      {"a.con", true},
      {"COM", true},
      {"LPTx", true},
  };
  for (const auto& [name, plain] : cases) EXPECT_EQ(plain_name(name), plain) << '"' << name << '"';
}

TEST(WindowsDevice, AnyTextMayBeAsked) {
  EXPECT_TRUE(windows_device("nul"));
  EXPECT_TRUE(windows_device("CoM3.anything at all"));
  EXPECT_FALSE(windows_device(""));
  // The part before the first dot is empty here, so there is no device name to match.
  EXPECT_FALSE(windows_device(".con"));
  EXPECT_FALSE(windows_device("com\xc2\xb9"));  // superscript one is no ASCII digit
  // The text is compared as it stands, without trimming the space. A name with a space is refused
  // by plain_name anyway.
  EXPECT_FALSE(windows_device("con "));
}

TEST(PlainPath, Table) {
  // 4 pieces of 63 bytes and 3 slashes make 255 bytes; one more byte each.
  const std::string p255 = std::string(63, 'a') + "/" + std::string(63, 'b') + "/" + std::string(63, 'c') +
                           "/" + std::string(63, 'd');
  // The added byte makes the last piece 64 bytes, the longest a piece may be, so this path still
  // passes.
  const std::string p256 = p255 + "e";
  const std::string p257 = p256 + "f";
  const std::pair<std::string, bool> cases[] = {
      {"a/b.json", true},
      {"lib/c++/x+y.dll", true},
      {"a", true},
      {"", false},
      {"/a", false},
      {"a/", false},
      {"a//b", false},
      {"a/./b", false},
      {"a/../b", false},
      {"..", false},
      {"a\\b", false},
      {"c:/x", false},
      {"C:\\x", false},
      {"aux/x", false},
      {"x/NUL.txt", false},
      {"x/com1", false},
      {"+", true},
      {"+.", false},
      {"a/ b", false},
      {p256, true},
      {p257, false},
      {"a/" + std::string(65, 'x'), false},
      {"a/" + std::string(64, 'x'), true},
  };
  // Guards the arithmetic above, so that the length case really tests 256 bytes.
  EXPECT_EQ(p256.size(), 256u);
  for (const auto& [path, plain] : cases) EXPECT_EQ(plain_path(path), plain) << '"' << path << '"';
}

TEST(Hex, LowerCaseTwoDigitsPerByte) {
  // 0x00 and 0x0a show that a leading zero digit is kept, which gives two characters for every
  // byte.
  const unsigned char bytes[] = {0x00, 0xff, 0x0a};
  EXPECT_EQ(hex(bytes), "00ff0a");
  EXPECT_EQ(hex({}), "");
}

}  // namespace
}  // namespace tovik_update
