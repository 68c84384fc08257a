// The final screen, formatted by hand: no call a signal handler may not
// make (a test holds this file's object to that list).
#include "console/tty/final_screen.h"

#include "console/cp437.h"

namespace console::tty::final {

namespace {

using internal::Cell;

char* AppendBytes(char* out, const char* end, const char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length && out < end; ++i) *out++ = bytes[i];
  return out;
}
char* Append(char* out, const char* end, const char* text) {
  while (*text != '\0' && out < end) *out++ = *text++;
  return out;
}
char* AppendNumber(char* out, const char* end, int n) {
  char digits[12];
  int k = 0;
  do digits[k++] = static_cast<char>('0' + n % 10);
  while ((n /= 10) > 0 && k < 12);
  while (k > 0 && out < end) *out++ = digits[--k];
  return out;
}
char* AppendSgr(char* out, const char* end, Cell cell, bool colors) {
  const int fg = internal::Foreground(cell.attr), bg = internal::Background(cell.attr);
  out = Append(out, end, "\x1b[0");
  if (colors) {
    out = Append(out, end, ";");
    out = AppendNumber(out, end, (fg & 8 ? 90 : 30) + AnsiOfPc[fg & 7]);
    out = Append(out, end, ";");
    out = AppendNumber(out, end, 40 + AnsiOfPc[bg]);
  } else {
    const unsigned flags = MonoFlags(cell);
    if (flags & MonoBold) out = Append(out, end, ";1");
    if (flags & MonoUnderline) out = Append(out, end, ";4");
    if (flags & MonoReverse) out = Append(out, end, ";7");
  }
  return Append(out, end, "m");
}

bool Visible(Cell c) { return !BlankCell(c) || internal::Background(c.attr) != 0; }

}  // namespace

char* AppendUtf8(char* out, const char* end, char32_t ch) {
  if (end - out < 4) return out;
  if (ch < 0x80) {
    *out++ = static_cast<char>(ch);
  } else if (ch < 0x800) {
    *out++ = static_cast<char>(0xC0 | (ch >> 6));
    *out++ = static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    *out++ = static_cast<char>(0xE0 | (ch >> 12));
    *out++ = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (ch & 0x3F));
  }
  return out;
}
bool BlankCell(Cell cell) { return cell.ch == ' ' || cell.ch == 0 || cell.ch == 0xFF; }

// A bright character is bold, one in a colour other than grey or white
// underlined, a background reverses; a blank shows only the background
// (an underline would show).
unsigned MonoFlags(Cell cell) {
  const int fg = internal::Foreground(cell.attr);
  unsigned flags = internal::Background(cell.attr) != 0 ? unsigned{MonoReverse} : 0u;
  if (BlankCell(cell)) return flags;
  if (fg & 8) flags |= MonoBold;
  if ((fg & 7) != 7 && (fg & 7) != 0) flags |= MonoUnderline;
  return flags;
}

Text Format(const internal::ScreenState& screen, const Look& look, char* text,
            std::size_t capacity) {
  if (capacity < 64) return {0, false};
  int last = -1;
  for (int r = 0; r < ScreenRows; ++r)
    for (int c = 0; c < screen.columns; ++c)
      if (Visible(screen.cells[r][c])) last = r;
  // Where colours show it, each row whole to the area's edge; the rows
  // below the last that shows anything are left out, as the lines that
  // follow (standard error's, the shell's) would scroll the text away on a
  // terminal of 24 or 25 lines.
  const bool whole = look.colors && last >= 0;
  // Padded no wider than the terminal; text beyond its width goes out all
  // the same, wrapped, as the notice hid it.
  const int columns = look.columns < screen.columns ? look.columns : screen.columns;
  char* out = text;
  // Room for the closing reset, the erases and the line end of the row in
  // progress.
  const char* end = text + capacity - 64;
  for (int r = 0; r <= last; ++r) {
    // A row on the terminal's last line keeps its trailing blanks cut even
    // so: one to the terminal's edge would leave the cursor waiting to
    // wrap, and the shell's next line would scroll the top row away.
    const bool trim = !whole || (r == last && last + 1 >= look.lines);
    int width = screen.columns;
    while (width > 0 && !Visible(screen.cells[r][width - 1])) --width;
    if (!trim && width < columns) width = columns;
    long style = -1;  // what the last SGR set: the colours, or what shows without them
    for (int c = 0; c < width; ++c) {
      const Cell cell = screen.cells[r][c];
      const long want = look.colors ? cell.attr : static_cast<long>(MonoFlags(cell));
      if (want != style) {
        style = want;
        out = AppendSgr(out, end, cell, look.colors);
      }
      out = AppendUtf8(out, end, look.ascii ? cp437::Ascii(cell.ch) : cp437::ToUnicode[cell.ch]);
    }
    if (style != -1) out = Append(out, text + capacity, "\x1b[0m");
    if (look.over) out = AppendBytes(out, text + capacity, look.eraseLine, look.eraseLineLength);
    if (r < last || last + 1 != look.lines) out = Append(out, text + capacity, "\r\n");
  }
  if (look.over) out = AppendBytes(out, text + capacity, look.eraseBelow, look.eraseBelowLength);
  return {static_cast<std::size_t>(out - text), last >= 0 && last + 1 >= look.lines};
}

}  // namespace console::tty::final
