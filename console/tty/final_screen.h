// The screen a program leaves on the terminal at its end, as plain text
// and SGR sequences: a pure function of the emulated screen and of how the
// terminal is written to, made in memory that a signal handler may use
// (it calls nothing that is not async-signal-safe).
#pragma once

#include <cstddef>

#include "console/internal.h"

namespace console::tty::final {

// The PC's colour order (BGR) as ANSI's (RGB).
inline constexpr int AnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// How the terminal is written to, from its entry and the locale.
struct Look {
  bool colors;  // ANSI colours; else bold, underline and reverse
  bool ascii;   // no UTF-8: the glyphs in ASCII
  // Written over the program's own screen (a terminal without an
  // alternate screen): each row erased to its end, and the rest below.
  bool over;
  int lines, columns;  // the terminal's size
  const char* eraseLine = nullptr;
  std::size_t eraseLineLength = 0;
  const char* eraseBelow = nullptr;
  std::size_t eraseBelowLength = 0;
};

struct Text {
  std::size_t length;
  // The last row filled the terminal: the cursor stays at its end, and
  // the next line written starts with a line end.
  bool lineLeftOpen;
};

// The rows down to the last one that shows anything: in colours each to
// the area's edge (no wider than the terminal) in the PC's colours, so that
// a terminal's own background (a light one) shows nowhere beside the text;
// without colours, trailing blanks cut. A line end follows the last row only where the
// terminal has a line left for it. Cut short where CAPACITY runs out.
Text Format(const internal::ScreenState& screen, const Look& look, char* text,
            std::size_t capacity);

// CH in UTF-8 at OUT, where END leaves room for it (a character of the
// Basic Multilingual Plane, as every CP437 glyph is); returns the end.
char* AppendUtf8(char* out, const char* end, char32_t ch);

// What a terminal without colours shows for a cell.
enum MonoFlag : unsigned { MonoBold = 1, MonoUnderline = 2, MonoReverse = 4 };
unsigned MonoFlags(internal::Cell cell);
bool BlankCell(internal::Cell cell);

}  // namespace console::tty::final
