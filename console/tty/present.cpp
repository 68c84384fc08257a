// The presenter: the screen model mirrored at the terminal's top-left in
// frames of changed cells, CP437 as Unicode, the PC's colours as the
// terminal's, and the final screen left on the terminal at the end.
#include <curses.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/cp437.h"
#include "console/side.h"
#include "console/tty/final_screen.h"
#include "console/tty/keys.h"
#include "console/tty/pacing.h"
#include "console/tty/terminfo.h"
#include "console/tty/tty.h"

namespace console::tty {

PresenterState Presenter{};

namespace {

using internal::Cell;
using internal::Screen;

constexpr long FrameMicros = pacing::UsualFrameMicros;
// The status request (DSR), sent after a frame in the same write.
constexpr char Request[] = "\x1b[5n";
constexpr std::size_t RequestLength = sizeof Request - 1;

// What a terminal without colours shows for a cell, in ncurses' terms.
attr_t MonoAttrs(Cell cell) {
  using namespace final;
  const unsigned flags = MonoFlags(cell);
  return (flags & MonoBold ? A_BOLD : A_NORMAL) | (flags & MonoUnderline ? A_UNDERLINE : A_NORMAL) |
         (flags & MonoReverse ? A_REVERSE : A_NORMAL);
}

// The terminal's own line-drawing character for a box-drawing one (single
// lines for double ones too), ASCII for the rest.
chtype LineDrawing(std::uint8_t code) {
  using namespace cp437;
  switch (BoxArms(code)) {
    case Up | Down:
      return ACS_VLINE;
    case Left | Right:
      return ACS_HLINE;
    case Down | Right:
      return ACS_ULCORNER;
    case Down | Left:
      return ACS_URCORNER;
    case Up | Right:
      return ACS_LLCORNER;
    case Up | Left:
      return ACS_LRCORNER;
    case Up | Down | Right:
      return ACS_LTEE;
    case Up | Down | Left:
      return ACS_RTEE;
    case Down | Left | Right:
      return ACS_TTEE;
    case Up | Left | Right:
      return ACS_BTEE;
    case Up | Down | Left | Right:
      return ACS_PLUS;
    default:
      return static_cast<unsigned char>(Ascii(code));
  }
}

void DrawCell(int row, int col, Cell cell) {
  const int fg = internal::Foreground(cell.attr), bg = internal::Background(cell.attr);
  attr_t attrs = A_NORMAL;
  short pair = 0;
  if (Shared.colors) {
    pair = Terminal.pairs[fg][bg];
    if (!Terminal.colors16 && (fg & 8)) attrs |= A_BOLD;
  } else {
    attrs = MonoAttrs(cell);
  }
  if (Shared.ascii) {
    mvaddch(row, col, LineDrawing(cell.ch) | attrs | COLOR_PAIR(pair));
    return;
  }
  wchar_t text[2] = {static_cast<wchar_t>(cp437::ToUnicode[cell.ch]), L'\0'};
  cchar_t cc;
  setcchar(&cc, text, attrs, pair, nullptr);
  mvadd_wch(row, col, &cc);
}

// The notice on a terminal smaller than the screen; at least its first
// character shows, which it returns.
char DrawNotice() {
  char notice[96];
  const std::size_t length = frames::Notice(notice, sizeof notice, Presenter.neededColumns,
                                            Presenter.neededRows, COLS, LINES);
  erase();
  mvaddnstr(0, 0, notice, static_cast<int>(length));
  return notice[0];
}

// Synchronized output, where the terminal announces it (terminfo's Sync,
// Shared.syncBegin and syncEnd): the terminal shows the frame whole or not
// at all.
char Frame[1 << 16];

// A frame waits while the window of frames in flight is full; not while
// the program draws its first screen, whose frames follow each other soon,
// whatever the terminal.
bool WaitsForAnswer() {
  if (frames::Starting(Presenter.frames, Now(), FrameMicros)) return false;
  return pacing::Holds(ClockMs());
}

// ncurses flushes at every cursor move, a write() each: the frame goes to
// the memory file instead and then to the terminal in one write, with the
// status request at its end where it may ask (the start's blank screen is
// no frame to wait after). Returns how much went out (1 where that is not
// known).
std::size_t Refresh(bool mayAsk = true) {
  const FrameOut out;
  if (!out.sending()) return 0;
  if (Shared.frameFd < 0) {
    refresh();
    return 1;
  }
  if (ftruncate(Shared.frameFd, 0) != 0 || lseek(Shared.frameFd, 0, SEEK_SET) != 0) return 0;
  BeginCollect();
  refresh();
  EndCollect();
  const off_t length = lseek(Shared.frameFd, 0, SEEK_CUR);
  if (length <= 0) return 0;
  std::size_t used = Shared.syncBeginLength;
  std::memcpy(Frame, Shared.syncBegin, used);
  for (off_t at = 0; at < length;) {
    const ssize_t n = pread(Shared.frameFd, Frame + used,
                            sizeof Frame - used - Shared.syncEndLength - RequestLength, at);
    if (n <= 0) break;
    at += n;
    used += static_cast<std::size_t>(n);
    if (at < length) {  // larger than the buffer: in pieces after all
      if (!out.Send(Frame, used)) return 0;
      pacing::Sent(used, false, ClockMs());
      used = 0;
    }
  }
  // A stop that came while the frame was sent ends it: the terminal was
  // the shell's meanwhile, and the whole screen is drawn again.
  std::memcpy(Frame + used, Shared.syncEnd, Shared.syncEndLength);
  used += Shared.syncEndLength;
  // The request goes last: the terminal answers once it has the frame.
  const bool ask = mayAsk && pacing::Asks(ClockMs());
  if (ask) {
    std::memcpy(Frame + used, Request, RequestLength);
    used += RequestLength;
    Shared.requestGoing = 1;
  }
  const bool sent = out.Send(Frame, used);
  if (sent) pacing::Sent(used, ask, ClockMs());
  Shared.requestGoing = 0;
  return static_cast<std::size_t>(length);
}

// Output the terminal's driver still holds: a serial line counts it (a
// pseudo-terminal does not, and its reader's pace stays unseen).
bool OutputQueued() {
  int queued = 0;
  return ioctl(OutFd(), TIOCOUTQ, &queued) == 0 && queued > 0;
}

bool SameDevice(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// A pseudo-terminal (a terminal window, ssh, tmux, a terminal server's
// session): its driver counts no output as queued, whatever its reader's
// pace. A serial line's does, and paces the frames by itself.
bool PseudoTerminal(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  const unsigned kind = major(st.st_rdev);
  return (kind >= 136 && kind <= 143) || kind == 3;  // UNIX 98 and BSD slaves
}

bool ModelBlank() {
  for (int r = 0; r < ScreenRows; ++r)
    for (int c = 0; c < Screen.columns; ++c)
      if (Screen.cells[r][c] != Cell{' ', internal::StartupAttr}) return false;
  return true;
}

}  // namespace

void SetUpFrames() {
  Shared.terminalFd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  Shared.frameFd = Shared.terminalFd >= 0 ? memfd_create("frame", MFD_CLOEXEC) : -1;
  // An open of the terminal of our own, whose writes never block: its
  // flags are not the shell's, as those of standard output's open are.
  // Without it frames go to standard output's, blocking.
  const int out = open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (out >= 0 && (!isatty(out) || !SameDevice(out, STDOUT_FILENO))) {
    close(out);
  } else if (out >= 0) {
    Shared.outFd = out;
  }
  // Only a terminal whose entry shows ECMA-48's reports (u7, the cursor
  // position request, is ESC [ 6 n) is asked: another might show the
  // request as text. And only on a pseudo-terminal: a serial line's own
  // count of what it has not sent paces its frames, with no round trip.
  char u7[8];
  const std::size_t u7Length = terminfo::Expand("u7", u7, sizeof u7);
  const bool reports = u7Length == 4 && std::memcmp(u7, "\x1b[6n", 4) == 0;
  pacing::Start(reports && Shared.frameFd >= 0 && PseudoTerminal(STDOUT_FILENO), ClockMs());
}

void SetUpColors() {
  Shared.colors = has_colors();
  if (!Shared.colors) return;
  start_color();
  Terminal.colors16 = COLORS >= 16 && COLOR_PAIRS > 16 * 8;
  for (int fg = 0; fg < 16; ++fg)
    for (int bg = 0; bg < 8; ++bg) {
      const int termFg = AnsiOfPc[fg & 7] + (Terminal.colors16 && (fg & 8) ? 8 : 0);
      const int pair = alloc_pair(termFg, AnsiOfPc[bg]);
      Terminal.pairs[fg][bg] = static_cast<short>(pair < 0 ? 0 : pair);
    }
}

// Whether a cell that the terminal cannot show holds a character: only
// then is a smaller terminal too small (the screens' last row is mostly
// blank, and 80x24 is what most terminals open with). The notice names
// the columns up to the last that holds one, and every row but a blank
// last one: a screen fills downwards as the program goes on.
void CheckSize() {
  Presenter.tooSmall = false;
  if (LINES >= ScreenRows && COLS >= Screen.columns) return;
  int columns = 0, rows = ScreenRows - 1;
  for (int r = 0; r < ScreenRows; ++r)
    for (int c = 0; c < Screen.columns; ++c)
      if (!final::BlankCell(Screen.cells[r][c])) {
        if (r >= LINES || c >= COLS) Presenter.tooSmall = true;
        if (r == ScreenRows - 1) rows = ScreenRows;
        if (c + 1 > columns) columns = c + 1;
      }
  Presenter.neededColumns = columns;
  Presenter.neededRows = rows;
}

namespace {

// The notice in place of the screen, once: it stays until the size or the
// screen changes.
void PresentNotice(const timespec& now) {
  if (Presenter.shownValid) return;  // the notice is up
  Presenter.frames.lastSent = now;
  const char first = DrawNotice();
  curs_set(0);
  Refresh();
  // ncurses never writes the last cell of the last line, so a 1x1
  // terminal would show nothing: its one character goes out here.
  if (LINES == 1 && COLS == 1) {
    const char one[2] = {'\r', first};
    const FrameOut out;
    out.Send(one, sizeof one);
    clearok(curscr, TRUE);
  }
  Presenter.shownValid = true;
}

// The cells that changed since the last frame (all, after a redraw), and
// the cursor.
void PresentCells(const timespec& now) {
  FrameClock& frames = Presenter.frames;
  // The start's blank screen and a frame that sends nothing are no frames
  // to wait after: the first text after them still goes out at once.
  const bool blankStart = !frames.anySent && !Presenter.shownValid && ModelBlank();
  if (!Presenter.shownValid) erase();
  for (int r = 0; r < ScreenRows; ++r) {
    if (Presenter.shownValid &&
        std::memcmp(Presenter.shown[r], Screen.cells[r], sizeof(Cell) * Screen.columns) == 0)
      continue;
    for (int c = 0; c < Screen.columns; ++c)
      if (!Presenter.shownValid || Presenter.shown[r][c] != Screen.cells[r][c]) {
        if (r < LINES && c < COLS) DrawCell(r, c, Screen.cells[r][c]);
        Presenter.shown[r][c] = Screen.cells[r][c];
      }
  }
  Presenter.shownValid = true;
  // A cursor on a hidden row or column is not shown at all.
  const bool cursorShown =
      !internal::CursorHidden(Screen) && Screen.row < LINES && Screen.col < COLS;
  curs_set(cursorShown ? 1 : 0);
  if (cursorShown) move(Screen.row, Screen.col);
  if (Refresh(!blankStart) > 0 && !blankStart) {
    frames.lastSent = now;
    if (!frames.anySent) frames.firstSent = now;
    frames.anySent = true;
  }
  ++internal::FramesSent;
}

}  // namespace

void Present() {
  internal::Lower(internal::AttnFrame);
  internal::Dirty = false;
  Presenter.frames.timerArmed = false;
  Presenter.frames.sentBeforeWait = false;
  const timespec now = Now();
  if (Shared.owner != Ours) return;
  // The terminal has not taken the last frame yet (its answer is not back),
  // or a slow line still sends it: this one would queue behind it, and the
  // screen would lag ever further. What changed goes out in a later frame,
  // the newest state whole, as the answer comes.
  if (WaitsForAnswer() && InputReady(0)) ReadKeys();
  if (WaitsForAnswer() || OutputQueued()) {
    internal::Dirty = true;
    SetFrameTimer(FrameMicros);
    return;
  }
  if (Presenter.shownColumns != Screen.columns) {
    Presenter.shownColumns = Screen.columns;
    Presenter.shownValid = false;
  }
  // On a smaller terminal, text in a hidden cell puts the notice up and
  // its going takes it down again.
  const bool wasTooSmall = Presenter.tooSmall;
  const int wasColumns = Presenter.neededColumns, wasRows = Presenter.neededRows;
  CheckSize();
  // A notice that would name another size is drawn anew too.
  if (Presenter.tooSmall != wasTooSmall ||
      (Presenter.tooSmall &&
       (Presenter.neededColumns != wasColumns || Presenter.neededRows != wasRows)))
    Presenter.shownValid = false;
  if (Presenter.tooSmall)
    PresentNotice(now);
  else
    PresentCells(now);
}

void PresentBeforeWait() {
  // Elsewhere a frame comes from the timer or comes instead of it; before
  // a wait the timer may still be pending, and this frame carries what it
  // was for.
  if (Presenter.frames.timerArmed) SetFrameTimer(0);
  Present();
  // A frame that waits for the terminal's answer goes out as it comes.
  Presenter.frames.sentBeforeWait = !internal::Dirty;
}

bool AnswerDue() { return pacing::Due(ClockMs()); }

int AnswerDueInMs() { return pacing::DueInMs(ClockMs()); }

void AnswerCame(std::size_t answers) {
  pacing::Answered(answers, ClockMs());
  // The frame that waited for room in the window goes out.
  if (!internal::Dirty || Shared.owner != Ours || WaitsForAnswer()) return;
  const long in = FrameDueIn();
  if (in > 0) {
    SetFrameTimer(in);
  } else {
    SetFrameTimer(0);
    internal::Raise(internal::AttnFrame);
  }
}

long FrameDueIn() {
  return frames::DueIn(Presenter.frames, Now(), pacing::FrameMicros(), FrameMicros);
}

void SetFrameTimer(long micros) {
  Presenter.frames.timerArmed = micros > 0;
  itimerval t{};
  t.it_value.tv_usec = micros > 0 ? micros : 0;
  setitimer(ITIMER_REAL, &t, nullptr);
}

bool TerminalSize(int& rows, int& columns, bool& clamped) {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return false;
  // A side of 0 is one the terminal does not know (a serial line, stty
  // rows 0): the screen's own, and never beyond the clamp. The other side
  // stays the terminal's.
  auto side = [](int told, int own) { return told == 0 ? own : told < MaxSide ? told : MaxSide; };
  rows = side(ws.ws_row, ScreenRows);
  columns = side(ws.ws_col, MaxColumns);
  clamped = rows != ws.ws_row || columns != ws.ws_col;
  return true;
}

void Resize() {
  internal::Lower(internal::AttnResize);
  // Where ncurses cannot take the size, it keeps the one it has.
  int rows, columns;
  bool clamped;
  if (TerminalSize(rows, columns, clamped)) resize_term(rows, columns);
  clearok(curscr, TRUE);
  UpdateRestoreBottom(LINES, COLS);
  Presenter.shownValid = false;
  CheckSize();
  Present();
}

}  // namespace console::tty

namespace console::side {

void Changed() {
  using tty::Presenter;
  if (internal::PresentAtOnce) {
    internal::Raise(internal::AttnFrame);
    return;
  }
  if (Presenter.frames.timerArmed || tty::Shared.owner != tty::Ours) return;
  const long in = tty::FrameDueIn();
  if (in <= 0)
    internal::Raise(internal::AttnFrame);
  else
    tty::SetFrameTimer(in);
}

// The terminal shows writes by frames, not one by one.
void Wrote() {}

}  // namespace console::side
