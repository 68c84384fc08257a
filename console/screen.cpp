// The screen model and every console operation on it. Each write lands in
// the model before the call returns; the terminal side presents it.
#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "console/format.h"
#include "console/internal.h"
#include "console/side.h"

namespace console {
namespace internal {

ScreenState Screen;
bool Dirty;
std::atomic<unsigned> Attention;
long FramesSent;
bool PresentAtOnce;

namespace {

bool Started;
std::uint8_t Keys[KeyBufferSize];
int KeyHead, KeyCount;
// The keys behind the last one the program took, as it took it.
int KeysBehind;

}  // namespace

void PushKey(std::uint8_t code) {
  if (KeyCount == KeyBufferSize) return;
  // KeyHead is the oldest code, so the free slot lies KeyCount places after it, wrapping at the
  // end of Keys.
  Keys[(KeyHead + KeyCount) % KeyBufferSize] = code;
  ++KeyCount;
}

void PushExtendedKey(std::uint8_t scan) {
  // The 0 and the scan code go in together or not at all: a lone 0 in the last slot would make the
  // next key read as a scan code.
  if (KeyCount > KeyBufferSize - 2) return;
  PushKey(0);
  PushKey(scan);
}

int KeysWaiting() { return KeyCount; }

int KeysAfterTaken() { return KeysBehind < KeyCount ? KeysBehind : KeyCount; }

std::uint8_t PopKey() {
  const std::uint8_t code = Keys[KeyHead];
  KeyHead = (KeyHead + 1) % KeyBufferSize;
  --KeyCount;
  return code;
}

namespace {

void DropKeys() { KeyHead = KeyCount = KeysBehind = 0; }

// The side hears of the first change after a frame; later ones find Dirty set and go out with it.
void MarkDirty() {
  if (!Dirty) {
    Dirty = true;
    side::Changed();
  }
}

void Blank(int row, int left, int right, std::uint8_t attr) {
  std::fill(&Screen.cells[row][left], &Screen.cells[row][right + 1], Cell{' ', attr});
}

void ResetMode(TextMode mode) {
  Screen.mode = mode;
  Screen.columns = mode == Mode40 ? 40 : 80;
  Screen.attr = StartupAttr;
  for (int r = 0; r < ScreenRows; ++r) Blank(r, 0, MaxColumns - 1, StartupAttr);
  Screen.winLeft = Screen.winTop = 0;
  Screen.winRight = Screen.columns - 1;
  Screen.winBottom = ScreenRows - 1;
  Screen.col = Screen.row = 0;
  // A mode set reprograms the cursor to its visible default.
  Screen.cursorStart = 6;
  Screen.cursorEnd = 7;
}

// Every operation starts here: the console comes up at the first call.
inline void Enter() {
  // Started is set and the model reset before side::Start, so that the side finds a valid screen
  // size when it comes up.
  if (!Started) [[unlikely]] {
    Started = true;
    ResetMode(Mode80);
    side::Start();
    MarkDirty();
  }
}

inline void Leave() {
  // A break alone does not call the side: it stays raised until CheckBreak acts on it.
  if (Attention.load(std::memory_order_relaxed) & ~AttnBreak) [[unlikely]]
    side::Service();
}

void ScrollWindow() {
  // Top to bottom, so that each row is copied up before the next step overwrites it.
  for (int r = Screen.winTop; r < Screen.winBottom; ++r)
    std::copy(&Screen.cells[r + 1][Screen.winLeft], &Screen.cells[r + 1][Screen.winRight + 1],
              &Screen.cells[r][Screen.winLeft]);
  Blank(Screen.winBottom, Screen.winLeft, Screen.winRight, Screen.attr);
}

void NewLine() {
  Screen.col = Screen.winLeft;
  if (Screen.row < Screen.winBottom)
    ++Screen.row;
  else
    ScrollWindow();
}

// Bytes become cells uninterpreted: a line feed takes a cell and ends no line. The cursor wraps as
// soon as the last column is filled, so writing the window's bottom right cell scrolls at once.
void Put(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    Screen.cells[Screen.row][Screen.col] = Cell{static_cast<std::uint8_t>(text[i]), Screen.attr};
    if (++Screen.col > Screen.winRight) NewLine();
  }
}

void PutBlanks(int count) {
  for (int i = 0; i < count; ++i) {
    Screen.cells[Screen.row][Screen.col] = Cell{' ', Screen.attr};
    if (++Screen.col > Screen.winRight) NewLine();
  }
}

// Ctrl-Break, acted on at the end of a write or key read only.
void CheckBreak() {
  if (!BreakPending()) [[likely]]
    return;
  Lower(AttnBreak);
  // Keys typed before the break are discarded. The ^C must be in the model by now, as side::Exit
  // does not return.
  DropKeys();
  Put("^C", 2);
  NewLine();
  MarkDirty();
  side::Exit(255);
}

inline void LeaveWrite() {
  MarkDirty();
  side::Wrote();
  CheckBreak();
  Leave();
}

// Right-aligns: width 6 with the text 42 gives four blanks, then 42. A width that is negative or
// no longer than the text adds nothing, and the text is not cut.
void WriteField(const char* text, std::size_t length, int width) {
  width = std::min(width, format::MaxField);
  if (width > static_cast<int>(length)) PutBlanks(width - static_cast<int>(length));
  Put(text, length);
}

}  // namespace

void ResetState() {
  Started = false;
  Dirty = false;
  Attention.store(0);
  DropKeys();
  ResetMode(Mode80);
}

}  // namespace internal

using namespace internal;

void SetTextMode(TextMode mode) {
  Enter();
  ResetMode(mode == Mode40 ? Mode40 : Mode80);
  MarkDirty();
  Leave();
}

void ClearScreen() {
  Enter();
  for (int r = Screen.winTop; r <= Screen.winBottom; ++r)
    Blank(r, Screen.winLeft, Screen.winRight, Screen.attr);
  Screen.col = Screen.winLeft;
  Screen.row = Screen.winTop;
  MarkDirty();
  Leave();
}

void MoveCursor(int column, int row) {
  Enter();
  // Coordinates count from 1 inside the window: with winLeft 10, column 5 is screen column 14.
  const int col = Screen.winLeft + column - 1;
  const int r = Screen.winTop + row - 1;
  // A target outside the window is ignored, and a move to the current place costs no frame.
  if (column >= 1 && row >= 1 && col <= Screen.winRight && r <= Screen.winBottom &&
      (col != Screen.col || r != Screen.row)) {
    Screen.col = col;
    Screen.row = r;
    MarkDirty();
  }
  Leave();
}

void SetTextColor(int color) {
  Enter();
  Screen.attr = WithForeground(Screen.attr, color);
  Leave();
}

void SetBackground(int color) {
  Enter();
  Screen.attr = WithBackground(Screen.attr, color);
  Leave();
}

void SetWindow(int left, int top, int right, int bottom) {
  Enter();
  if (1 <= left && left <= right && right <= Screen.columns && 1 <= top && top <= bottom &&
      bottom <= ScreenRows) {
    Screen.winLeft = left - 1;
    Screen.winTop = top - 1;
    Screen.winRight = right - 1;
    Screen.winBottom = bottom - 1;
    Screen.col = Screen.winLeft;
    Screen.row = Screen.winTop;
    MarkDirty();
  }
  Leave();
}

void WriteText(std::string_view text) {
  Enter();
  Put(text.data(), text.size());
  LeaveWrite();
}

void WriteInt(long value, int width) {
  Enter();
  char text[format::IntChars];
  WriteField(text, format::Int(value, text), width);
  LeaveWrite();
}

void WriteReal(double value, int width, int decimals) {
  Enter();
  char text[format::RealChars];
  WriteField(text, format::Real(value, decimals, text), width);
  LeaveWrite();
}

void WriteLine() {
  Enter();
  NewLine();
  LeaveWrite();
}

bool KeyWaiting() {
  Enter();
  if (KeyCount == 0 && !BreakPending()) side::PollKeys();
  Leave();
  // A pending break counts as a key, so that a polling program goes on to ReadKeyCode, which acts
  // on it.
  return KeyCount > 0 || BreakPending();
}

bool BreakWaiting() { return BreakPending(); }

void WaitKey() {
  Enter();
  while (KeyCount == 0 && !BreakPending()) {
    // May come back without a key, after a resize for example; Leave services that before the next
    // wait.
    side::WaitInput();
    Leave();
  }
  Leave();
}

std::uint8_t ReadKeyCode() {
  Enter();
  while (KeyCount == 0 && !BreakPending()) {
    side::WaitInput();
    Leave();
  }
  CheckBreak();
  const std::uint8_t code = PopKey();
  KeysBehind = KeyCount;
  Leave();
  return code;
}

void DelayMs(long ms) {
  Enter();
  if (ms > 0) side::Delay(ms);
  Leave();
}

void GetTimeOfDay(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
                  std::uint16_t& hundredths) {
  Enter();
  side::Clock(hour, minute, second, hundredths);
  Leave();
}

void SetCursorShape(std::uint8_t start, std::uint8_t end) {
  Enter();
  Screen.cursorStart = start;
  Screen.cursorEnd = end;
  MarkDirty();
  Leave();
}

void ExitProgram(int code) {
  // A program that exits before any other console call still starts the console here.
  Enter();
  side::Exit(code);
}

}  // namespace console
