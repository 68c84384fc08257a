// Code page 437, the PC's character set, to Unicode and back.
#pragma once

#include <cstdint>

namespace console::cp437 {

// The glyph a PC shows for each code, 0x01-0x1F and 0x7F included; 0x00
// shows as a blank.
extern const char32_t ToUnicode[256];

// The code of a Unicode character, or -1 where code page 437 has none.
int FromUnicode(char32_t ch);

}  // namespace console::cp437
