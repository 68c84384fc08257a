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

volatile std::sig_atomic_t PendingSignal;
// The handlers write a byte here, so that a blocking wait wakes up even
// when the signal comes between its last look at the flags and poll().
int WakePipe[2] = {-1, -1};
// Written once at start, for the restore from a signal handler.
char EmergencyReset[256];
std::size_t EmergencyLength;

constexpr int AnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // BGR to RGB

void EmergencyRestore() {
  if (EmergencyLength > 0) {
    ssize_t ignored = write(STDOUT_FILENO, EmergencyReset, EmergencyLength);
    (void)ignored;
  }
  if (HaveTermios) tcsetattr(STDIN_FILENO, TCSANOW, &SavedTermios);
}

void Wake() {
  if (WakePipe[1] >= 0) {
    const ssize_t ignored = write(WakePipe[1], "", 1);
    (void)ignored;
  }
}

void OnBreak(int) {
  detail::Raise(detail::AttnBreak);
  Wake();
}
void OnFrame(int) { detail::Raise(detail::AttnFrame); }
void OnResize(int) {
  detail::Raise(detail::AttnResize);
  Wake();
}

void OnTerminate(int sig) {
  // A program that does not come back to the console in time is ended
  // from here on the second signal.
  if (PendingSignal != 0) {
    EmergencyRestore();
    _exit(128 + sig);
  }
  PendingSignal = sig;
  detail::Raise(detail::AttnSignal);
  Wake();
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
    if (fg & 8) attrs |= A_BOLD;
    if (bg != 0) attrs |= A_REVERSE;
  }
  wchar_t text[2] = {static_cast<wchar_t>(cp437::ToUnicode[cell.ch]), L'\0'};
  cchar_t cc;
  setcchar(&cc, text, attrs, pair, nullptr);
  mvadd_wch(row, col, &cc);
}

void Present() {
  detail::Lower(detail::AttnFrame);
  detail::Dirty = false;
  TimerArmed = false;
  if (!Active) return;
  if (ShownColumns != Screen.columns) {
    ShownColumns = Screen.columns;
    ShownValid = false;
    CheckSize();
  }
  if (TooSmall) {
    if (ShownValid) return;  // the notice is up
    erase();
    char notice[96];
    std::snprintf(notice, sizeof notice, "Terminal too small: this screen needs %dx%d, it is %dx%d",
                  Screen.columns, ScreenRows, COLS, LINES);
    mvaddnstr(0, 0, notice, COLS);
    curs_set(0);
    refresh();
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
  refresh();
  ++detail::FramesSent;
}

void Resize() {
  detail::Lower(detail::AttnResize);
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resize_term(ws.ws_row, ws.ws_col);
  clearok(curscr, TRUE);
  ShownValid = false;
  CheckSize();
  Present();
}

// The emulated screen's last text, kept on the normal screen after the
// program: its rows down to the last one that shows anything.
void PrintFinalScreen() {
  auto visible = [](Cell c) {
    return (c.ch != ' ' && c.ch != 0 && c.ch != 0xFF) || ((c.attr >> 4) & 7) != 0;
  };
  int last = -1;
  for (int r = 0; r < ScreenRows; ++r)
    for (int c = 0; c < Screen.columns; ++c)
      if (visible(Screen.cells[r][c])) last = r;
  std::mbstate_t state{};
  for (int r = 0; r <= last; ++r) {
    int end = Screen.columns;
    while (end > 0 && !visible(Screen.cells[r][end - 1])) --end;
    int attr = -1;
    std::string line;
    for (int c = 0; c < end; ++c) {
      const Cell cell = Screen.cells[r][c];
      if (HaveColors && cell.attr != attr) {
        attr = cell.attr;
        const int fg = attr & 0x0F, bg = (attr >> 4) & 7;
        line += "\x1b[0;" + std::to_string((fg & 8 ? 90 : 30) + AnsiOfPc[fg & 7]) + ";" +
                std::to_string(40 + AnsiOfPc[bg]) + "m";
      }
      char mb[MB_LEN_MAX];
      const std::size_t n = std::wcrtomb(mb, static_cast<wchar_t>(cp437::ToUnicode[cell.ch]), &state);
      if (n == static_cast<std::size_t>(-1))
        line += '?';
      else
        line.append(mb, n);
    }
    if (attr != -1) line += "\x1b[0m";
    line += '\n';
    std::fputs(line.c_str(), stdout);
  }
  std::fflush(stdout);
}

// Leaves full-screen mode with the terminal as it was before.
void Finish() {
  if (!Active) return;
  Active = false;
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  curs_set(1);
  endwin();
  if (HaveTermios) tcsetattr(STDIN_FILENO, TCSANOW, &SavedTermios);
  PrintFinalScreen();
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
  return (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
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
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) Handle(sig, OnTerminate, 0);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) Handle(sig, OnCrash, SA_RESETHAND);
  Handle(SIGPIPE, SIG_IGN, 0);

  Term = newterm(nullptr, stdout, stdin);
  if (Term == nullptr) {
    const char* name = std::getenv("TERM");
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
  AppendEmergency("rmcup");
  AppendEmergency("cnorm");
  AppendEmergency("sgr0");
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
  TimerArmed = true;
  itimerval t{};
  t.it_value.tv_usec = FrameMicros;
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
