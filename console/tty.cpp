// The console on a Linux terminal through ncursesw: the screen model is
// mirrored at the terminal's top-left in frames of changed cells, terminal
// keys become PC key codes, Ctrl-C is Ctrl-Break, and every way out puts
// the terminal back as it was.
#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <langinfo.h>

#include "console/cp437.h"
#include "console/internal.h"
#include "console/keys.h"
#include "console/terminal.h"
#include "console/terminfo.h"

namespace console {
namespace {

using detail::Cell;
using detail::Screen;

// Changes reach the terminal within this time while the program runs:
// under 60 frames a second, within 20 ms.
constexpr long FrameMicros = 17000;
constexpr long KeyPollNanos = 1000000;

bool Active;  // ncurses is up
SCREEN* Term;
termios SavedTermios;
bool HaveTermios;

// What the terminal shows, to send only cells that changed.
Cell Shown[ScreenRows][MaxColumns];
bool ShownValid;
int ShownColumns;
bool TooSmall;
bool TimerArmed;

bool Colors16;
bool HaveColors;
short Pairs[16][8];

timespec LastKeyPoll;
timespec LastFrame;

long MicrosSince(const timespec& then) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - then.tv_sec) * 1000000L + (now.tv_nsec - then.tv_nsec) / 1000;
}

volatile std::sig_atomic_t PendingSignal;
// Set while the terminal side writes to the terminal, which blocks for as
// long as the terminal does not read: a signal then ends the program from
// its handler instead of waiting for the write.
volatile std::sig_atomic_t InOutput;
// Set once the terminal has been put back, by either path.
volatile std::sig_atomic_t Restored;
volatile std::sig_atomic_t Continued;
// The handlers write a byte here, so that a blocking wait wakes up even
// when the signal comes between its last look at the flags and poll().
int WakePipe[2] = {-1, -1};
// What endwin() sends to put the terminal back, written once at start
// for the restore from a signal handler.
char EmergencyReset[256];
std::size_t EmergencyLength;
// The final screen, formatted in a signal handler: plain memory only.
char FinalText[1 << 16];

constexpr int AnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // BGR to RGB

// What a terminal without colours shows for an attribute: bright is bold,
// a colour other than grey or white is underlined, a background reverses.
attr_t MonoAttrs(int fg, int bg) {
  attr_t attrs = A_NORMAL;
  if (fg & 8) attrs |= A_BOLD;
  if ((fg & 7) != 7 && (fg & 7) != 0) attrs |= A_UNDERLINE;
  if (bg != 0) attrs |= A_REVERSE;
  return attrs;
}

// Hand formatting, safe in a signal handler.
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
char* AppendSgr(char* out, const char* end, std::uint8_t attr) {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 7;
  out = Append(out, end, "\x1b[0");
  if (HaveColors) {
    out = Append(out, end, ";");
    out = AppendNumber(out, end, (fg & 8 ? 90 : 30) + AnsiOfPc[fg & 7]);
    out = Append(out, end, ";");
    out = AppendNumber(out, end, 40 + AnsiOfPc[bg]);
  } else {
    const attr_t attrs = MonoAttrs(fg, bg);
    if (attrs & A_BOLD) out = Append(out, end, ";1");
    if (attrs & A_UNDERLINE) out = Append(out, end, ";4");
    if (attrs & A_REVERSE) out = Append(out, end, ";7");
  }
  return Append(out, end, "m");
}

// The emulated screen's last text, kept on the normal screen after the
// program: its rows down to the last one that shows anything, trailing
// blanks cut, in the screen's colours. Plain memory only, so that a
// signal handler can use it. Returns the length.
std::size_t FormatFinalScreen(char* text, std::size_t capacity) {
  auto visible = [](Cell c) {
    return (c.ch != ' ' && c.ch != 0 && c.ch != 0xFF) || ((c.attr >> 4) & 7) != 0;
  };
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
    int attr = -1;
    for (int c = 0; c < width; ++c) {
      const Cell cell = Screen.cells[r][c];
      if (cell.attr != attr) {
        attr = cell.attr;
        out = AppendSgr(out, end, cell.attr);
      }
      out = AppendUtf8(out, end, cp437::ToUnicode[cell.ch]);
    }
    if (attr != -1) out = Append(out, text + capacity, "\x1b[0m");
    out = Append(out, text + capacity, "\n");
  }
  return static_cast<std::size_t>(out - text);
}

// Writes what the terminal takes at once and gives up on the rest: the
// restore from a signal handler must never wait for a terminal.
void WriteNow(const char* data, std::size_t length) {
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
  while (length > 0) {
    const ssize_t n = write(STDOUT_FILENO, data, length);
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
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(STDOUT_FILENO, F_SETFL, flags);
}

// Everything that the normal restore puts back, from a signal handler.
void EmergencyRestore() {
  if (Restored || !Active) return;
  Restored = 1;
  WriteNow(EmergencyReset, EmergencyLength);
  // The line discipline first: the final screen's line ends need it.
  if (HaveTermios) tcsetattr(STDIN_FILENO, TCSANOW, &SavedTermios);
  WriteNow(FinalText, FormatFinalScreen(FinalText, sizeof FinalText));
}

[[noreturn]] void EndFromHandler(int code) {
  EmergencyRestore();
  _exit(code);
}

void Wake() {
  if (WakePipe[1] >= 0) {
    const ssize_t ignored = write(WakePipe[1], "", 1);
    (void)ignored;
  }
}

void OnBreak(int) {
  if (InOutput) EndFromHandler(255);
  detail::Raise(detail::AttnBreak);
  Wake();
}
void OnFrame(int) { detail::Raise(detail::AttnFrame); }
void OnResize(int) {
  detail::Raise(detail::AttnResize);
  Wake();
}

// After a stop (SIGSTOP, which cannot be caught) the shell has had the
// terminal in its own modes: take it back and redraw it all.
void OnContinue(int) {
  Continued = 1;
  detail::Raise(detail::AttnResize);
  Wake();
}

void OnTerminate(int sig) {
  // A program that does not come back to the console in time is ended
  // from here on the second signal, with the first one's code.
  if (PendingSignal != 0) EndFromHandler(128 + PendingSignal);
  PendingSignal = sig;
  if (InOutput) EndFromHandler(128 + sig);
  detail::Raise(detail::AttnSignal);
  Wake();
}

// The terminal went away without a SIGHUP (the program in a session of
// its own): the same end as SIGHUP.
void HangUp() {
  if (PendingSignal == 0) PendingSignal = SIGHUP;
  detail::Raise(detail::AttnSignal);
}

void OnCrash(int sig) {
  EmergencyRestore();
  std::signal(sig, SIG_DFL);
  raise(sig);
}

void Handle(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

void AppendEmergency(const char* capability) {
  const char* s = tigetstr(capability);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  const std::size_t n = std::strlen(s);
  if (EmergencyLength + n >= sizeof EmergencyReset) return;
  std::memcpy(EmergencyReset + EmergencyLength, s, n);
  EmergencyLength += n;
}

void SetUpColors() {
  HaveColors = has_colors();
  if (!HaveColors) return;
  start_color();
  Colors16 = COLORS >= 16 && COLOR_PAIRS > 16 * 8;
  for (int fg = 0; fg < 16; ++fg)
    for (int bg = 0; bg < 8; ++bg) {
      const int termFg = AnsiOfPc[fg & 7] + (Colors16 && (fg & 8) ? 8 : 0);
      const int pair = alloc_pair(termFg, AnsiOfPc[bg]);
      Pairs[fg][bg] = static_cast<short>(pair < 0 ? 0 : pair);
    }
}

void CheckSize() { TooSmall = LINES < ScreenRows || COLS < Screen.columns; }

void DrawCell(int row, int col, Cell cell) {
  const int fg = cell.attr & 0x0F, bg = (cell.attr >> 4) & 0x07;
  attr_t attrs = A_NORMAL;
  short pair = 0;
  if (HaveColors) {
    pair = Pairs[fg][bg];
    if (!Colors16 && (fg & 8)) attrs |= A_BOLD;
  } else {
    attrs = MonoAttrs(fg, bg);
  }
  wchar_t text[2] = {static_cast<wchar_t>(cp437::ToUnicode[cell.ch]), L'\0'};
  cchar_t cc;
  setcchar(&cc, text, attrs, pair, nullptr);
  mvadd_wch(row, col, &cc);
}

// The notice on a terminal smaller than the screen, in the longest form
// that fits its width; at least its first character shows.
void DrawNotice() {
  char forms[5][96];
  std::snprintf(forms[0], sizeof forms[0], "Terminal too small: this screen needs %dx%d, it is %dx%d",
                Screen.columns, ScreenRows, COLS, LINES);
  std::snprintf(forms[1], sizeof forms[1], "Too small: needs %dx%d, is %dx%d", Screen.columns,
                ScreenRows, COLS, LINES);
  std::snprintf(forms[2], sizeof forms[2], "Too small: needs %dx%d", Screen.columns, ScreenRows);
  std::snprintf(forms[3], sizeof forms[3], "Needs %dx%d", Screen.columns, ScreenRows);
  std::snprintf(forms[4], sizeof forms[4], "%dx%d?", Screen.columns, ScreenRows);
  const char* notice = forms[4];
  for (const char* form : forms)
    if (static_cast<int>(std::strlen(form)) <= COLS) {
      notice = form;
      break;
    }
  erase();
  mvaddnstr(0, 0, notice, COLS);
}

void Present() {
  detail::Lower(detail::AttnFrame);
  detail::Dirty = false;
  TimerArmed = false;
  clock_gettime(CLOCK_MONOTONIC, &LastFrame);
  if (!Active) return;
  if (ShownColumns != Screen.columns) {
    ShownColumns = Screen.columns;
    ShownValid = false;
    CheckSize();
  }
  if (TooSmall) {
    if (ShownValid) return;  // the notice is up
    DrawNotice();
    curs_set(0);
    InOutput = 1;
    refresh();
    // ncurses never writes the last cell of the last line, so a 1x1
    // terminal would show nothing: its one character goes out here.
    if (LINES == 1 && COLS == 1) {
      char one[2] = {'\r', static_cast<char>('0' + Screen.columns / 10)};
      const ssize_t ignored = write(STDOUT_FILENO, one, sizeof one);
      (void)ignored;
      clearok(curscr, TRUE);
    }
    InOutput = 0;
    ShownValid = true;
    return;
  }
  if (!ShownValid) erase();
  for (int r = 0; r < ScreenRows; ++r) {
    if (ShownValid && std::memcmp(Shown[r], Screen.cells[r], sizeof(Cell) * Screen.columns) == 0)
      continue;
    for (int c = 0; c < Screen.columns; ++c)
      if (!ShownValid || Shown[r][c] != Screen.cells[r][c]) {
        DrawCell(r, c, Screen.cells[r][c]);
        Shown[r][c] = Screen.cells[r][c];
      }
  }
  ShownValid = true;
  const bool visible = (Screen.cursorStart & 0x20) == 0;
  curs_set(visible ? 1 : 0);
  move(Screen.row, Screen.col);
  InOutput = 1;
  refresh();
  InOutput = 0;
  ++detail::FramesSent;
}

void Resize() {
  detail::Lower(detail::AttnResize);
  if (Continued) {
    Continued = 0;
    reset_prog_mode();
    keys::SetKeyModes(STDIN_FILENO);
    // Straight out, not through stdio: ncurses' own buffer is empty
    // between frames, and a stdio buffer would flush only at exit.
    InOutput = 1;
    for (const char* capability : {"smcup", "smkx"}) {
      const char* s = tigetstr(capability);
      if (s != nullptr && s != reinterpret_cast<char*>(-1)) {
        const ssize_t ignored = write(STDOUT_FILENO, s, std::strlen(s));
        (void)ignored;
      }
    }
    InOutput = 0;
  }
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resize_term(ws.ws_row, ws.ws_col);
  clearok(curscr, TRUE);
  ShownValid = false;
  CheckSize();
  Present();
}

// Leaves full-screen mode with the terminal as it was before.
void Finish() {
  if (!Active || Restored) return;
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  InOutput = 1;
  curs_set(1);
  endwin();
  if (HaveTermios) tcsetattr(STDIN_FILENO, TCSANOW, &SavedTermios);
  const std::size_t length = FormatFinalScreen(FinalText, sizeof FinalText);
  for (std::size_t done = 0; done < length;) {
    const ssize_t n = write(STDOUT_FILENO, FinalText + done, length - done);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR)
      break;
  }
  Restored = 1;
  InOutput = 0;
  Active = false;
  delscreen(Term);
  Term = nullptr;
}

void ReadKeys() {
  keys::Event events[256];
  keys::PcKey decoded[256];
  bool resized = false;
  std::size_t n;
  do {
    n = keys::ReadEvents(events, 256, &resized);
    const std::size_t k = keys::Decode(events, n, decoded);
    for (std::size_t i = 0; i < k; ++i) {
      if (decoded[i].extended)
        detail::PushExtendedKey(decoded[i].code);
      else
        detail::PushKey(decoded[i].code);
    }
    if (resized) detail::Raise(detail::AttnResize);
  } while (n == 256);
}

bool InputReady(int timeoutMs) {
  pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {WakePipe[0], POLLIN, 0}};
  if (poll(p, WakePipe[0] >= 0 ? 2 : 1, timeoutMs) <= 0) return false;
  if (p[1].revents & POLLIN) {
    char drain[64];
    while (read(WakePipe[0], drain, sizeof drain) > 0) {
    }
  }
  // A terminal that hung up reports it for ever: looking again would spin.
  if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    HangUp();
    return false;
  }
  return (p[0].revents & POLLIN) != 0;
}

const char* ProgramName() { return program_invocation_short_name; }

}  // namespace

namespace term {

void Start() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "%s: standard input and output must be a terminal\n", ProgramName());
    std::exit(2);
  }
  // Only the character set: numbers are formatted by the console itself.
  std::setlocale(LC_CTYPE, "");
  // The screen's glyphs need UTF-8; terminals speak it where the locale
  // was left at C.
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");

  HaveTermios = tcgetattr(STDIN_FILENO, &SavedTermios) == 0;
  if (pipe2(WakePipe, O_NONBLOCK | O_CLOEXEC) != 0) WakePipe[0] = WakePipe[1] = -1;
  // Ours before ncurses looks: it installs its own only where none is set.
  Handle(SIGINT, OnBreak, SA_RESTART);
  Handle(SIGALRM, OnFrame, SA_RESTART);
  Handle(SIGWINCH, OnResize, SA_RESTART);
  Handle(SIGCONT, OnContinue, SA_RESTART);
  // Every signal whose default ends the process ends it as SIGTERM does,
  // the terminal put back (SIGALRM is the frame timer's).
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ,
                  SIGVTALRM, SIGPROF, SIGPWR, SIGSTKFLT, SIGIO})
    Handle(sig, OnTerminate, 0);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) Handle(sig, OnTerminate, 0);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) Handle(sig, OnCrash, SA_RESETHAND);
  Handle(SIGPIPE, SIG_IGN, 0);

  // A terminal that cannot place the cursor would pile the screen up on
  // its last line: refuse it before anything is sent.
  const char* name = std::getenv("TERM");
  const terminfo::Fitness fitness = terminfo::Check(STDOUT_FILENO);
  if (fitness == terminfo::Fitness::NoCursorAddressing) {
    std::fprintf(stderr, "%s: terminal type '%s' cannot place the cursor\n", ProgramName(),
                 name ? name : "(none)");
    std::exit(2);
  }
  Term = fitness == terminfo::Fitness::Usable ? newterm(nullptr, stdout, stdin) : nullptr;
  if (Term == nullptr) {
    std::fprintf(stderr, "%s: cannot use terminal type '%s'\n", ProgramName(),
                 name ? name : "(none)");
    std::exit(2);
  }
  set_term(Term);
  Active = true;
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);
  keys::SetKeyModes(STDIN_FILENO);
  def_prog_mode();
  // CAN first: it ends an escape sequence that a write cut in two.
  std::memcpy(EmergencyReset, "\x18", 1);
  EmergencyLength = 1;
  AppendEmergency("sgr0");
  AppendEmergency("op");
  AppendEmergency("cnorm");
  AppendEmergency("rmkx");
  AppendEmergency("rmcup");
  SetUpColors();
  keys::Define();
  std::atexit(Finish);
  ShownValid = false;
  ShownColumns = Screen.columns;
  CheckSize();
}

void Changed() {
  if (detail::PresentAtOnce) {
    detail::Raise(detail::AttnFrame);
    return;
  }
  if (TimerArmed || !Active) return;
  // After a quiet spell the change goes out at the end of this call;
  // later ones wait for the rest of a frame's time.
  const long since = MicrosSince(LastFrame);
  if (since >= FrameMicros) {
    detail::Raise(detail::AttnFrame);
    return;
  }
  TimerArmed = true;
  itimerval t{};
  t.it_value.tv_usec = FrameMicros - since;
  setitimer(ITIMER_REAL, &t, nullptr);
}

void Service() {
  if (PendingSignal != 0) {
    const int sig = PendingSignal;
    Finish();
    std::exit(128 + sig);
  }
  const unsigned attention = detail::Attention.load(std::memory_order_relaxed);
  if (attention & detail::AttnResize)
    Resize();
  else if (attention & detail::AttnFrame)
    Present();
}

void PollKeys() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long elapsed =
      (now.tv_sec - LastKeyPoll.tv_sec) * 1000000000L + (now.tv_nsec - LastKeyPoll.tv_nsec);
  if (elapsed < KeyPollNanos) return;
  LastKeyPoll = now;
  if (InputReady(0)) ReadKeys();
}

void WaitInput() {
  if (detail::Dirty) Present();
  // Ends on input or on any signal; the caller looks at both.
  if (InputReady(-1)) ReadKeys();
}

void Delay(long ms) {
  if (detail::Dirty) Present();
  timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += ms / 1000;
  until.tv_nsec += (ms % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_nsec -= 1000000000L;
    ++until.tv_sec;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    const unsigned attention = detail::Attention.load(std::memory_order_relaxed);
    if (PendingSignal != 0 || (attention & detail::AttnResize)) Service();
  }
}

void Clock(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
           std::uint16_t& hundredths) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm local;
  localtime_r(&now.tv_sec, &local);
  hour = static_cast<std::uint16_t>(local.tm_hour);
  minute = static_cast<std::uint16_t>(local.tm_min);
  second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  hundredths = static_cast<std::uint16_t>(now.tv_nsec / 10000000L);
}

void Exit(int code) {
  Finish();
  std::exit(code);
}

}  // namespace term
}  // namespace console
