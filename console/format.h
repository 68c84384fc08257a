// Number texts of WriteInt and WriteReal, without the blanks in front.
#pragma once

#include <cstddef>

namespace console::format {

// Field widths and decimals beyond this are taken as this: the PC's
// strings hold 255 characters.
inline constexpr int MaxField = 255;

inline constexpr std::size_t IntChars = 21;
inline constexpr std::size_t RealChars = 1 + 309 + 1 + MaxField + 1;

// Decimal, a minus sign first if negative. Returns the length.
std::size_t Int(long value, char* out);

// Fixed notation rounded half away from zero on the exact value; a minus
// sign whenever value < 0, even if every digit shown is 0. decimals is
// taken within 0..MaxField. Returns the length.
std::size_t Real(double value, int decimals, char* out);

// The slow path of Real for a non-negative magnitude, from the exact
// decimal expansion: appends at out + n. Real takes it beyond four
// decimals; the tests hold the fast path against it.
void ExactReal(double magnitude, int decimals, char* out, std::size_t& n);

}  // namespace console::format
