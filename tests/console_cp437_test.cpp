// Code page 437 against the system's own conversion table, and the PC
// glyphs of the control codes that no conversion table has.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>

#include "console/cp437.h"

namespace {

using namespace console::cp437;

TEST(Cp437, UpperHalfAndAsciiAgreeWithIconv) {
  iconv_t cd = iconv_open("UTF-32LE", "IBM437");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "no IBM437 in this libc";
  for (int code = 0x20; code < 256; ++code) {
    if (code == 0x7F) continue;  // a glyph on the PC, a control code to iconv
    char in[1] = {static_cast<char>(code)};
    char32_t out = 0;
    char* inp = in;
    char* outp = reinterpret_cast<char*>(&out);
    std::size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<std::size_t>(-1)) << code;
    EXPECT_EQ(ToUnicode[code], out) << std::hex << code;
  }
  iconv_close(cd);
}

TEST(Cp437, ControlCodesShowTheirPcGlyphs) {
  const std::pair<int, char32_t> glyphs[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x07, U'\u2022'},
      {0x0A, U'\u25D9'}, {0x0D, U'\u266A'}, {0x10, U'\u25BA'}, {0x1B, U'\u2190'},
      {0x1F, U'\u25BC'}, {0x7F, U'\u2302'}};
  for (auto [code, glyph] : glyphs) EXPECT_EQ(ToUnicode[code], glyph) << code;
}

TEST(Cp437, FromUnicodeIsTheInverseForTypedCharacters) {
  for (int code = 0x20; code < 256; ++code) {
    if (code != 0x7F) {
      EXPECT_EQ(FromUnicode(ToUnicode[code]), code) << code;
    }
  }
  EXPECT_EQ(FromUnicode(U'\u20AC'), -1);  // the euro sign has no code
  EXPECT_EQ(FromUnicode(U'\u263A'), -1);  // glyphs of control codes are not typed
}

// Without a UTF-8 locale: line drawing by the lines each character joins,
// single or double alike, and ASCII for the rest.
TEST(Cp437, AsciiStandsInForWhatNeedsUnicode) {
  const std::pair<int, char> cases[] = {
      {0xC9, '+'}, {0xBB, '+'}, {0xC8, '+'}, {0xBC, '+'}, {0xDA, '+'}, {0xD9, '+'},
      {0xCD, '-'}, {0xC4, '-'}, {0xBA, '|'}, {0xB3, '|'}, {0xC5, '+'}, {0xD8, '+'},
      {0xB5, '+'}, {'A', 'A'},  {'~', '~'},  {0x00, ' '}, {0xFF, ' '}, {0x7F, '?'},
      {0x01, '?'}, {0xB0, '?'}, {0xDB, '?'}, {0xF8, '?'}, {0xB2, '?'}};
  for (auto [code, ascii] : cases)
    EXPECT_EQ(Ascii(static_cast<std::uint8_t>(code)), ascii) << std::hex << code;
  const std::pair<int, int> arms[] = {
      {0xC9, Down | Right},        {0xBB, Down | Left},       {0xC8, Up | Right},
      {0xBC, Up | Left},           {0xCC, Up | Down | Right}, {0xB9, Up | Down | Left},
      {0xCB, Down | Left | Right}, {0xCA, Up | Left | Right}, {0xD1, Down | Left | Right},
      {0xD4, Up | Right},          {0xB7, Down | Left},       {0xD0, Up | Left | Right}};
  for (auto [code, want] : arms)
    EXPECT_EQ(BoxArms(static_cast<std::uint8_t>(code)), want) << std::hex << code;
}

}  // namespace
