// The process side of the terminal: start (the checks, the handlers,
// ncurses up, what a restore from a handler will send), and the normal end
// of every kind. What a signal handler runs is in tty_restore.cpp.
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/keys.h"
#include "console/side.h"
#include "console/terminfo.h"
#include "console/tty.h"

namespace console::tty {

TerminalState Terminal;

namespace {

// The signal that ends the program, once everything has been put back.
volatile std::sig_atomic_t ExitSignal;

// Made before main, so its end comes after every atexit handler (the
// programs' port report among them): then the program dies of the signal
// that ended it, and its parent sees that.
struct DieOfExitSignal {
  ~DieOfExitSignal() {
    if (ExitSignal != 0) DieOf(ExitSignal);
  }
} AtTheVeryEnd;

const char* ProgramName() { return program_invocation_short_name; }

[[noreturn]] void Refuse(const char* format, const char* what = "") {
  std::fprintf(stderr, "%s: ", ProgramName());
  std::fprintf(stderr, format, what);
  std::fputc('\n', stderr);
  std::exit(2);
}

void FinishAtExit() { Finish(); }

// /dev/tty stands for the controlling terminal, whichever it is.
bool SameTerminal(int a, int b) {
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return true;
  const dev_t controlling = makedev(5, 0);
  return sa.st_rdev == sb.st_rdev || sa.st_rdev == controlling || sb.st_rdev == controlling;
}

bool OutOfDescriptors() {
  const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd >= 0) {
    close(fd);
    return false;
  }
  return errno == EMFILE || errno == ENFILE;
}

// saved gets the variable's old value ("" where it was unset).
void SetSizeVariable(const char* variable, int value, char (&saved)[16]) {
  if (const char* old = std::getenv(variable)) std::snprintf(saved, sizeof saved, "%s", old);
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  setenv(variable, text, 1);
}
void RestoreVariable(const char* variable, const char (&saved)[16]) {
  if (saved[0] != '\0')
    setenv(variable, saved, 1);
  else
    unsetenv(variable);
}

// Standard input and output one terminal, in a locale that can show the
// screen.
void CheckTerminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    Refuse("standard input and output must be a terminal");
  // ncurses sets its modes on the output's terminal only: keys typed on
  // another would arrive a line at a time, echoed, and that terminal's
  // modes would be nobody's to put back.
  if (!SameTerminal(STDIN_FILENO, STDOUT_FILENO))
    Refuse("standard input and output must be the same terminal");
  // Only the character set: numbers are formatted by the console itself.
  std::setlocale(LC_CTYPE, "");
  // The screen's glyphs need UTF-8; terminals speak it where the locale
  // was left at C.
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  // A system without any UTF-8 locale (a minimal one) gets ASCII and the
  // terminal's own line drawing: ncurses would put out the glyphs as blanks.
  Shared.ascii = std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0;
  Shared.haveSaved = tcgetattr(STDIN_FILENO, &Shared.saved) == 0;
}

// ncurses on the terminal, in the modes the screen needs.
void StartCurses() {
  // A size beyond what ncurses can take reaches it clamped, through the
  // variables it reads in place of the terminal's own size.
  int rows, columns;
  bool clamped = false;
  char savedLines[16] = "", savedColumns[16] = "";
  if (TerminalSize(rows, columns, clamped) && clamped) {
    SetSizeVariable("LINES", rows, savedLines);
    SetSizeVariable("COLUMNS", columns, savedColumns);
  }
  // A terminal that cannot place the cursor would pile the screen up on
  // its last line: refuse it before anything is sent.
  const char* name = std::getenv("TERM");
  const terminfo::Fitness fitness = terminfo::Check(STDOUT_FILENO);
  if (fitness == terminfo::Fitness::NoCursorAddressing)
    Refuse("terminal type '%s' cannot place the cursor", name ? name : "(none)");
  Terminal.screen =
      fitness == terminfo::Fitness::Usable ? newterm(nullptr, stdout, stdin) : nullptr;
  if (Terminal.screen == nullptr) {
    if (OutOfDescriptors()) Refuse("out of file descriptors (see ulimit -n)");
    Refuse("cannot use terminal type '%s'", name ? name : "(none)");
  }
  if (clamped) {
    RestoreVariable("LINES", savedLines);
    RestoreVariable("COLUMNS", savedColumns);
  }
  set_term(Terminal.screen);
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);
  typeahead(-1);
  keys::SetKeyModes(STDIN_FILENO);
  def_prog_mode();
}

void AppendReset(const char* capability) {
  Shared.resetLength += terminfo::Expand(capability, Shared.reset + Shared.resetLength,
                                         sizeof Shared.reset - Shared.resetLength);
}

// What a restore from a handler sends, made while no handler can use it.
void PrepareRestore() {
  // CAN first: it ends an escape sequence that a write cut in two.
  Shared.reset[0] = '\x18';
  Shared.resetLength = 1;
  for (const char* capability : {"sgr0", "op", "cnorm", "rmkx"}) AppendReset(capability);
  // The alternate screen is cleared before it is left: tmux, leaving it
  // after the pane grew, reflows its lines into the normal screen.
  if (terminfo::Expand("rmcup", Shared.leave, sizeof Shared.leave) > 0) {
    Shared.leaveClearLength = terminfo::Expand("clear", Shared.leave, sizeof Shared.leave);
    Shared.leaveLength =
        Shared.leaveClearLength + terminfo::Expand("rmcup", Shared.leave + Shared.leaveClearLength,
                                                   sizeof Shared.leave - Shared.leaveClearLength);
  }
  UpdateRestoreBottom();
}

}  // namespace

// The terminal went away without a SIGHUP (the program in a session of
// its own): the same end as SIGHUP.
void HangUp() {
  if (Shared.pendingSignal == 0) Shared.pendingSignal = SIGHUP;
  detail::Raise(detail::AttnSignal);
}

void UpdateRestoreBottom() {
  Shared.bottomLength = 0;  // no handler meets a half-written string
  Shared.bottomLength = static_cast<std::sig_atomic_t>(
      terminfo::ExpandWith("cup", LINES - 1, 0, Shared.bottom, sizeof Shared.bottom));
}

// Leaves full-screen mode with the terminal as it was before.
void Finish() {
  if (!Shared.active || Shared.restored) return;
  SetFrameTimer(0);
  if (Shared.putBack) {
    // Ended while stopped: the terminal is the shell's, as the stop left it.
    IgnoreStops();
    Shared.restored = 1;
    Shared.active = 0;
    delscreen(Terminal.screen);
    Terminal.screen = nullptr;
    return;
  }
  Shared.inOutput = 1;
  WriteAll(Shared.leave, Shared.leaveClearLength);
  curs_set(1);
  endwin();
  if (Shared.haveSaved) tcsetattr(STDIN_FILENO, TCSANOW, &Shared.saved);
  // The shell's modes are back, Ctrl-Z with them: a key typed now must not
  // stop a program that is ending.
  IgnoreStops();
  Shared.restored = 1;
  Shared.printingFinal = 1;
  std::size_t length;
  const char* text = FinalScreen(length);
  WriteAll(text, length);
  Shared.printingFinal = 0;
  Shared.inOutput = 0;
  Shared.active = 0;
  delscreen(Terminal.screen);
  Terminal.screen = nullptr;
}

}  // namespace console::tty

namespace console::side {

using tty::Presenter;
using tty::Shared;

void Start() {
  Shared.wakePipe[0] = Shared.wakePipe[1] = Shared.terminalFd = Shared.frameFd = -1;
  tty::CheckTerminal();
  // Ours before ncurses looks: it installs its own only where none is set.
  tty::InstallHandlers();
  tty::StartCurses();
  // After terminfo has had the descriptors it needs; without the pipe a
  // wait still ends on input and on most signals.
  if (pipe2(Shared.wakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
    Shared.wakePipe[0] = Shared.wakePipe[1] = -1;
  tty::SetUpColors();
  tty::SetUpFrames();
  tty::PrepareRestore();
  keys::Define();
  std::atexit(tty::FinishAtExit);
  Presenter.shownValid = false;
  Presenter.shownColumns = detail::Screen.columns;
  Shared.active = 1;
  tty::CheckSize();
}

void Service() {
  if (Shared.pendingSignal != 0) {
    tty::ExitSignal = Shared.pendingSignal;
    tty::Finish();
    std::exit(128 + tty::ExitSignal);
  }
  const unsigned attention = detail::Attention.load(std::memory_order_relaxed);
  if (attention & detail::AttnResize)
    tty::Resize();
  else if (attention & detail::AttnFrame)
    tty::Present();
}

void Exit(int code) {
  tty::Finish();
  std::exit(code);
}

}  // namespace console::side
