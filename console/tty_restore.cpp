// Everything a signal handler may run: the handlers, the restore of the
// terminal from a handler, the final screen made in plain memory, and the
// swap of standard output while a frame is collected. Only calls that are
// async-signal-safe (a test holds this file's object to that list), plain
// memory, and the flags of the one struct the handlers share.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "console/cp437.h"
#include "console/tty.h"

namespace console::tty {

HandlerShared Shared{};

namespace {

using detail::Cell;
using detail::Screen;

// The final screen, formatted where it is written: at the normal end or in
// a signal handler.
char FinalText[1 << 16];

// The terminal, whatever standard output is at the moment (a frame's file
// while one is collected).
int TerminalFd() { return Shared.terminalFd >= 0 ? Shared.terminalFd : STDOUT_FILENO; }

// Writes what the terminal takes at once and gives up on the rest: the
// restore from a signal handler must never wait for a terminal.
void WriteNow(const char* data, std::size_t length) {
  const int fd = TerminalFd();
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  // The flag belongs to the open file, which the shell shares.
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags);
}

void SetAction(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  // One handler at a time: a second signal waits until the first is done.
  sigfillset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

// A signal raised while it is blocked acts here, with its default action.
void ActOn(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  raise(sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void Wake() {
  if (Shared.wakePipe[1] >= 0) {
    const ssize_t ignored = write(Shared.wakePipe[1], "", 1);
    (void)ignored;
  }
}

// Hand formatting.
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
char* AppendSgr(char* out, const char* end, Cell cell) {
  const int fg = detail::Foreground(cell.attr), bg = detail::Background(cell.attr);
  out = Append(out, end, "\x1b[0");
  if (Shared.colors) {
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

// The emulated screen's last text: its rows down to the last one that
// shows anything, trailing blanks cut, in the screen's colours.
std::size_t FormatFinalScreen(char* text, std::size_t capacity) {
  auto visible = [](Cell c) { return !BlankCell(c) || detail::Background(c.attr) != 0; };
  int last = -1;
  for (int r = 0; r < ScreenRows; ++r)
    for (int c = 0; c < Screen.columns; ++c)
      if (visible(Screen.cells[r][c])) last = r;
  char* out = text;
  // Room for the closing reset and line end of the row in progress.
  const char* end = text + capacity - 8;
  for (int r = 0; r <= last; ++r) {
    int width = Screen.columns;
    while (width > 0 && !visible(Screen.cells[r][width - 1])) --width;
    long style = -1;  // what the last SGR set: the colours, or what shows without them
    for (int c = 0; c < width; ++c) {
      const Cell cell = Screen.cells[r][c];
      const long want = Shared.colors ? cell.attr : static_cast<long>(MonoFlags(cell));
      if (want != style) {
        style = want;
        out = AppendSgr(out, end, cell);
      }
      out = AppendUtf8(out, end, Shared.ascii ? cp437::Ascii(cell.ch) : cp437::ToUnicode[cell.ch]);
    }
    if (style != -1) out = Append(out, text + capacity, "\x1b[0m");
    out = Append(out, text + capacity, "\n");
  }
  return static_cast<std::size_t>(out - text);
}

// The terminal as the program found it, without the final screen.
void PutTerminalBack() {
  WriteNow(Shared.reset, Shared.resetLength);
  WriteNow(Shared.bottom, static_cast<std::size_t>(Shared.bottomLength));
  WriteNow(Shared.leave, Shared.leaveLength);
  if (Shared.haveSaved) tcsetattr(STDIN_FILENO, TCSANOW, &Shared.saved);
}

// Everything that the normal restore puts back, from a signal handler.
void EmergencyRestore() {
  if (Shared.printingFinal) WriteNow("\x18\x1b[0m\n", 6);
  if (Shared.restored || !Shared.active) return;
  Shared.restored = 1;
  if (Shared.putBack) return;
  // A write that blocks means the terminal holds a queue of frames that
  // nobody will see: dropped, the reset and the final screen fit.
  if (Shared.inOutput) tcflush(TerminalFd(), TCOFLUSH);
  // The line discipline too, before the final screen's line ends need it.
  PutTerminalBack();
  IgnoreStops();
  WriteNow(FinalText, FormatFinalScreen(FinalText, sizeof FinalText));
}

// sig 0 is Ctrl-Break, which ends with 255.
[[noreturn]] void EndFromHandler(int sig) {
  EmergencyRestore();
  if (sig == 0) _exit(255);
  DieOf(sig);
}

void OnBreak(int) {
  const int saved = errno;
  if (Shared.inOutput) EndFromHandler(0);
  detail::Raise(detail::AttnBreak);
  Wake();
  errno = saved;
}

void OnFrame(int) { detail::Raise(detail::AttnFrame); }

void OnResize(int) {
  const int saved = errno;
  detail::Raise(detail::AttnResize);
  Wake();
  errno = saved;
}

// After a stop the shell has had the terminal in its own modes: take it
// back and redraw it all.
void OnContinue(int) {
  const int saved = errno;
  Shared.continued = 1;
  detail::Raise(detail::AttnResize);
  Wake();
  errno = saved;
}

// Ctrl-Z (or a stop from outside): the terminal put back as for any way
// out, but for the final screen, then the stop itself. SIGTTIN and SIGTTOU
// come to a job in the background, whose terminal is the shell's: it stops
// without touching it.
void OnStop(int sig) {
  const int saved = errno;
  const bool ours = sig == SIGTSTP && Shared.active && !Shared.restored;
  if (ours) {
    // A frame being collected or sent is dropped: the whole screen is
    // drawn again after the stop.
    if (Shared.inOutput) tcflush(TerminalFd(), TCOFLUSH);
    Shared.dropFrame = Shared.collecting | Shared.inOutput;
    PutTerminalBack();
    Shared.putBack = 1;
  }
  SetAction(sig, SIG_DFL, 0);
  ActOn(sig);  // stopped here until SIGCONT
  SetAction(sig, OnStop, SA_RESTART);
  Shared.continued = 1;
  detail::Raise(detail::AttnResize);
  Wake();
  errno = saved;
}

void OnTerminate(int sig) {
  // A program that does not come back to the console in time is ended
  // from here on the second signal, with the first one's outcome.
  if (Shared.pendingSignal != 0) EndFromHandler(Shared.pendingSignal);
  Shared.pendingSignal = sig;
  if (Shared.inOutput) EndFromHandler(sig);
  const int saved = errno;
  detail::Raise(detail::AttnSignal);
  Wake();
  errno = saved;
}

void OnCrash(int sig) {
  EmergencyRestore();
  DieOf(sig);
}

}  // namespace

bool BlankCell(Cell cell) { return cell.ch == ' ' || cell.ch == 0 || cell.ch == 0xFF; }

// A bright character is bold, one in a colour other than grey or white
// underlined, a background reverses; a blank shows only the background
// (an underline would show).
unsigned MonoFlags(Cell cell) {
  const int fg = detail::Foreground(cell.attr);
  unsigned flags = detail::Background(cell.attr) != 0 ? unsigned{MonoReverse} : 0u;
  if (BlankCell(cell)) return flags;
  if (fg & 8) flags |= MonoBold;
  if ((fg & 7) != 7 && (fg & 7) != 0) flags |= MonoUnderline;
  return flags;
}

const char* FinalScreen(std::size_t& length) {
  length = FormatFinalScreen(FinalText, sizeof FinalText);
  return FinalText;
}

void BeginCollect() {
  Shared.collecting = 1;
  dup2(Shared.frameFd, STDOUT_FILENO);
}

void EndCollect() {
  dup2(Shared.terminalFd, STDOUT_FILENO);
  Shared.collecting = 0;
}

void IgnoreStops() {
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) SetAction(sig, SIG_IGN, 0);
}

void DieOf(int sig) {
  SetAction(sig, SIG_DFL, 0);
  ActOn(sig);
  _exit(128 + sig);  // where its default would not end the program
}

void InstallHandlers() {
  SetAction(SIGINT, OnBreak, SA_RESTART);
  SetAction(SIGALRM, OnFrame, SA_RESTART);
  SetAction(SIGWINCH, OnResize, SA_RESTART);
  SetAction(SIGCONT, OnContinue, SA_RESTART);
  // Ours before ncurses looks: it installs its own only where none is set.
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) SetAction(sig, OnStop, SA_RESTART);
  // Every signal whose default ends the process ends it as SIGTERM does,
  // the terminal put back (SIGALRM is the frame timer's).
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ,
                  SIGVTALRM, SIGPROF, SIGPWR, SIGSTKFLT, SIGIO})
    SetAction(sig, OnTerminate, 0);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) SetAction(sig, OnTerminate, 0);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) SetAction(sig, OnCrash, SA_RESETHAND);
  SetAction(SIGPIPE, SIG_IGN, 0);
}

}  // namespace console::tty
