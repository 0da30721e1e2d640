/*
 * Turns UTF-8 text into capitals by way of UTF-16. Invalid bytes are replaced first, then letters
 * with a longer capital are swapped for their table entry, then the system maps the rest, and the
 * result goes back to UTF-8. The table step has to come before the system call, whose one-for-one
 * mapping has no room for a longer capital. When the conversion to UTF-16 or the mapping fails,
 * the caller gets the repaired text in its old case, not an error.
 */
#include "platform/text_case.hpp"

#include <windows.h>

#include <algorithm>
#include <climits>

#include "base/utf8.hpp"
#include "platform/win32/utf16.hpp"

namespace tovik::platform {
namespace {

// The letters whose capital is more than one letter ("ß" is "SS"), which the
// system's mapping, one unit for one, leaves as they are: every
// unconditional entry of Unicode's SpecialCasing.txt with a longer upper
// case. All lie in the Basic Multilingual Plane.
struct Expansion {
  char16_t letter;
  // Ends with a zero unit, which is what stops the copy in upper_case, so an entry cannot itself
  // hold U+0000.
  const char16_t* upper;
};
// Kept in order of letter for the binary search in upper_case. One unit becomes two or three:
// U+FB03 gives F, F, I. Small and title-case Greek forms have rows of their own with the same
// result, as U+1F80 and U+1F88 both give U+1F08 U+0399.
constexpr Expansion expansions[] = {
    {0x00DF, u"\u0053\u0053"},       {0x0149, u"\u02BC\u004E"},       {0x01F0, u"\u004A\u030C"},
    {0x0390, u"\u0399\u0308\u0301"}, {0x03B0, u"\u03A5\u0308\u0301"}, {0x0587, u"\u0535\u0552"},
    {0x1E96, u"\u0048\u0331"},       {0x1E97, u"\u0054\u0308"},       {0x1E98, u"\u0057\u030A"},
    {0x1E99, u"\u0059\u030A"},       {0x1E9A, u"\u0041\u02BE"},       {0x1F50, u"\u03A5\u0313"},
    {0x1F52, u"\u03A5\u0313\u0300"}, {0x1F54, u"\u03A5\u0313\u0301"}, {0x1F56, u"\u03A5\u0313\u0342"},
    {0x1F80, u"\u1F08\u0399"},       {0x1F81, u"\u1F09\u0399"},       {0x1F82, u"\u1F0A\u0399"},
    {0x1F83, u"\u1F0B\u0399"},       {0x1F84, u"\u1F0C\u0399"},       {0x1F85, u"\u1F0D\u0399"},
    {0x1F86, u"\u1F0E\u0399"},       {0x1F87, u"\u1F0F\u0399"},       {0x1F88, u"\u1F08\u0399"},
    {0x1F89, u"\u1F09\u0399"},       {0x1F8A, u"\u1F0A\u0399"},       {0x1F8B, u"\u1F0B\u0399"},
    {0x1F8C, u"\u1F0C\u0399"},       {0x1F8D, u"\u1F0D\u0399"},       {0x1F8E, u"\u1F0E\u0399"},
    {0x1F8F, u"\u1F0F\u0399"},       {0x1F90, u"\u1F28\u0399"},       {0x1F91, u"\u1F29\u0399"},
    {0x1F92, u"\u1F2A\u0399"},       {0x1F93, u"\u1F2B\u0399"},       {0x1F94, u"\u1F2C\u0399"},
    {0x1F95, u"\u1F2D\u0399"},       {0x1F96, u"\u1F2E\u0399"},       {0x1F97, u"\u1F2F\u0399"},
    {0x1F98, u"\u1F28\u0399"},       {0x1F99, u"\u1F29\u0399"},       {0x1F9A, u"\u1F2A\u0399"},
    {0x1F9B, u"\u1F2B\u0399"},       {0x1F9C, u"\u1F2C\u0399"},       {0x1F9D, u"\u1F2D\u0399"},
    {0x1F9E, u"\u1F2E\u0399"},       {0x1F9F, u"\u1F2F\u0399"},       {0x1FA0, u"\u1F68\u0399"},
    {0x1FA1, u"\u1F69\u0399"},       {0x1FA2, u"\u1F6A\u0399"},       {0x1FA3, u"\u1F6B\u0399"},
    {0x1FA4, u"\u1F6C\u0399"},       {0x1FA5, u"\u1F6D\u0399"},       {0x1FA6, u"\u1F6E\u0399"},
    {0x1FA7, u"\u1F6F\u0399"},       {0x1FA8, u"\u1F68\u0399"},       {0x1FA9, u"\u1F69\u0399"},
    {0x1FAA, u"\u1F6A\u0399"},       {0x1FAB, u"\u1F6B\u0399"},       {0x1FAC, u"\u1F6C\u0399"},
    {0x1FAD, u"\u1F6D\u0399"},       {0x1FAE, u"\u1F6E\u0399"},       {0x1FAF, u"\u1F6F\u0399"},
    {0x1FB2, u"\u1FBA\u0399"},       {0x1FB3, u"\u0391\u0399"},       {0x1FB4, u"\u0386\u0399"},
    {0x1FB6, u"\u0391\u0342"},       {0x1FB7, u"\u0391\u0342\u0399"}, {0x1FBC, u"\u0391\u0399"},
    {0x1FC2, u"\u1FCA\u0399"},       {0x1FC3, u"\u0397\u0399"},       {0x1FC4, u"\u0389\u0399"},
    {0x1FC6, u"\u0397\u0342"},       {0x1FC7, u"\u0397\u0342\u0399"}, {0x1FCC, u"\u0397\u0399"},
    {0x1FD2, u"\u0399\u0308\u0300"}, {0x1FD3, u"\u0399\u0308\u0301"}, {0x1FD6, u"\u0399\u0342"},
    {0x1FD7, u"\u0399\u0308\u0342"}, {0x1FE2, u"\u03A5\u0308\u0300"}, {0x1FE3, u"\u03A5\u0308\u0301"},
    {0x1FE4, u"\u03A1\u0313"},       {0x1FE6, u"\u03A5\u0342"},       {0x1FE7, u"\u03A5\u0308\u0342"},
    {0x1FF2, u"\u1FFA\u0399"},       {0x1FF3, u"\u03A9\u0399"},       {0x1FF4, u"\u038F\u0399"},
    {0x1FF6, u"\u03A9\u0342"},       {0x1FF7, u"\u03A9\u0342\u0399"}, {0x1FFC, u"\u03A9\u0399"},
    {0xFB00, u"\u0046\u0046"},       {0xFB01, u"\u0046\u0049"},       {0xFB02, u"\u0046\u004C"},
    {0xFB03, u"\u0046\u0046\u0049"}, {0xFB04, u"\u0046\u0046\u004C"}, {0xFB05, u"\u0053\u0054"},
    {0xFB06, u"\u0053\u0054"},       {0xFB13, u"\u0544\u0546"},       {0xFB14, u"\u0544\u0535"},
    {0xFB15, u"\u0544\u053B"},       {0xFB16, u"\u054E\u0546"},       {0xFB17, u"\u0544\u053D"},
};

// A row out of order would make the binary search miss letters with no error at run time, so the
// build stops here instead.
static_assert(std::ranges::is_sorted(expansions, {}, &Expansion::letter));

}  // namespace

// For "straße" the seven UTF-8 bytes become six units, the table opens them to the seven of
// "straSSe", and the system call gives "STRASSE". The number of letters can grow, so a position in
// the input is not a position in the result.
std::string upper_case(std::string_view utf8) {
  // Bytes that are not UTF-8 become U+FFFD first, so the conversion cannot
  // fail.
  const std::string text = utf8::lossy(utf8);
  auto wide = win32::to_utf16(text);
  // Empty text has to leave here: the mapping call refuses a source length of zero.
  if (!wide || wide->empty()) return text;
  std::wstring opened;
  opened.reserve(wide->size());
  for (const wchar_t unit : *wide) {
    // Units are looked up singly. No row lies in the surrogate range D800 to DFFF, so both halves
    // of a pair are copied unchanged and stay together.
    const auto* found =
        std::ranges::lower_bound(expansions, static_cast<char16_t>(unit), {}, &Expansion::letter);
    if (found != std::end(expansions) && found->letter == static_cast<char16_t>(unit)) {
      for (const char16_t* u = found->upper; *u != 0; ++u) opened += static_cast<wchar_t>(*u);
    } else {
      opened += unit;
    }
  }
  if (opened.size() > INT_MAX) return text;
  // The invariant locale: casing must not change with the player's system
  // language (a Turkish one would turn "i" into a dotted capital).
  const int size = static_cast<int>(opened.size());
  // Without a buffer the call only returns the length it needs. The source length is given, so no
  // terminator is counted and a zero inside the text does not end it.
  const int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, opened.c_str(), size, nullptr, 0,
                                     nullptr, nullptr, 0);
  if (length <= 0) return text;
  std::wstring upper(static_cast<std::size_t>(length), L'\0');
  if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, opened.c_str(), size, upper.data(), length,
                      nullptr, nullptr, 0) != length)
    return text;
  return win32::to_utf8(upper);
}

}  // namespace tovik::platform
