// Code page 437, the PC's character set, to Unicode and back.
#pragma once

#include <cstdint>

namespace console::cp437 {

// The glyph a PC shows for each code, 0x01-0x1F and 0x7F included; 0x00
// shows as a blank.
extern const char32_t ToUnicode[256];

// The code of a Unicode character, or -1 where code page 437 has none.
int FromUnicode(char32_t ch);

// The lines a box-drawing character joins, for terminals that show only
// ASCII and their own line-drawing set; 0 for any other character.
enum Arm : std::uint8_t { Up = 1, Down = 2, Left = 4, Right = 8 };
std::uint8_t BoxArms(std::uint8_t code);

// What a terminal that shows only ASCII shows for a code: itself where it
// is printable ASCII, a line-drawing character's nearest ASCII ('|', '-',
// '+'), a blank for 0 and 0xFF, '?' for the rest.
char Ascii(std::uint8_t code);

}  // namespace console::cp437
