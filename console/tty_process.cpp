// The process side of the terminal: start (the checks, the signals, ncurses
// up), the end of every kind, and the terminal put back whatever way the
// program goes: from the normal path, or from a signal handler when the
// normal path cannot be waited for.
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/keys.h"
#include "console/terminal.h"
#include "console/terminfo.h"
#include "console/tty.h"

namespace console::tty {

TerminalState Terminal;
ProcessState Process{0, 0, 0, 0, {-1, -1}, 0, -1};

namespace {

// What endwin() sends to put the terminal back, for the restore from a
// signal handler: the resets (written once at start), the start of the
// bottom line (where endwin() leaves the cursor, and where the final screen
// starts on a terminal without an alternate screen; new at every resize)
// and the alternate screen cleared and left.
char EmergencyReset[256];
std::size_t EmergencyLength;
char EmergencyBottom[32];
volatile std::sig_atomic_t EmergencyBottomLength;
char EmergencyLeave[64];
std::size_t EmergencyLeaveLength, LeaveClearLength;
// Set while the normal end writes the final screen: a signal then cuts it
// short and only ends its line.
volatile std::sig_atomic_t PrintingFinal;
// The final screen, formatted where it is written: at the normal end or in
// a signal handler.
char FinalText[1 << 16];

const char* ProgramName() { return program_invocation_short_name; }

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
  if (PrintingFinal) WriteNow("\x18\x1b[0m\n", 6);
  if (Process.collecting) dup2(Process.terminalFd, STDOUT_FILENO);
  if (Process.restored || !Terminal.active) return;
  Process.restored = 1;
  // A write that blocks means the terminal holds a queue of frames that
  // nobody will see: dropped, the reset and the final screen fit.
  if (Process.inOutput) tcflush(STDOUT_FILENO, TCOFLUSH);
  WriteNow(EmergencyReset, EmergencyLength);
  WriteNow(EmergencyBottom, static_cast<std::size_t>(EmergencyBottomLength));
  WriteNow(EmergencyLeave, EmergencyLeaveLength);
  // The line discipline first: the final screen's line ends need it.
  if (Terminal.haveSaved) tcsetattr(STDIN_FILENO, TCSANOW, &Terminal.saved);
  std::signal(SIGTSTP, SIG_IGN);
  WriteNow(FinalText, FormatFinalScreen(FinalText, sizeof FinalText));
}

[[noreturn]] void EndFromHandler(int code) {
  EmergencyRestore();
  _exit(code);
}

void Wake() {
  if (Process.wakePipe[1] >= 0) {
    const ssize_t ignored = write(Process.wakePipe[1], "", 1);
    (void)ignored;
  }
}

void OnBreak(int) {
  if (Process.inOutput) EndFromHandler(255);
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
  Process.continued = 1;
  detail::Raise(detail::AttnResize);
  Wake();
}

void OnTerminate(int sig) {
  // A program that does not come back to the console in time is ended
  // from here on the second signal, with the first one's code.
  if (Process.pendingSignal != 0) EndFromHandler(128 + Process.pendingSignal);
  Process.pendingSignal = sig;
  if (Process.inOutput) EndFromHandler(128 + sig);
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
  EmergencyLength += terminfo::Expand(capability, EmergencyReset + EmergencyLength,
                                      sizeof EmergencyReset - EmergencyLength);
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

}  // namespace

// The terminal went away without a SIGHUP (the program in a session of
// its own): the same end as SIGHUP.
void HangUp() {
  if (Process.pendingSignal == 0) Process.pendingSignal = SIGHUP;
  detail::Raise(detail::AttnSignal);
}

void UpdateEmergencyBottom() {
  EmergencyBottomLength = 0;  // no handler meets a half-written string
  EmergencyBottomLength = static_cast<std::sig_atomic_t>(
      terminfo::ExpandWith("cup", LINES - 1, 0, EmergencyBottom, sizeof EmergencyBottom));
}

// Leaves full-screen mode with the terminal as it was before.
void Finish() {
  if (!Terminal.active || Process.restored) return;
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  Process.inOutput = 1;
  WriteAll(EmergencyLeave, LeaveClearLength);
  curs_set(1);
  endwin();
  if (Terminal.haveSaved) tcsetattr(STDIN_FILENO, TCSANOW, &Terminal.saved);
  // The shell's modes are back, Ctrl-Z with them: a key typed now must not
  // stop a program that is ending.
  std::signal(SIGTSTP, SIG_IGN);
  Process.restored = 1;
  PrintingFinal = 1;
  WriteAll(FinalText, FormatFinalScreen(FinalText, sizeof FinalText));
  PrintingFinal = 0;
  Process.inOutput = 0;
  Terminal.active = false;
  delscreen(Terminal.screen);
  Terminal.screen = nullptr;
}

}  // namespace console::tty

namespace console::term {

using tty::Process;
using tty::Terminal;

void Start() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "%s: standard input and output must be a terminal\n", tty::ProgramName());
    std::exit(2);
  }
  // ncurses sets its modes on the output's terminal only: keys typed on
  // another would arrive a line at a time, echoed, and that terminal's
  // modes would be nobody's to put back.
  if (!tty::SameTerminal(STDIN_FILENO, STDOUT_FILENO)) {
    std::fprintf(stderr, "%s: standard input and output must be the same terminal\n",
                 tty::ProgramName());
    std::exit(2);
  }
  // Only the character set: numbers are formatted by the console itself.
  std::setlocale(LC_CTYPE, "");
  // The screen's glyphs need UTF-8; terminals speak it where the locale
  // was left at C.
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  // A system without any UTF-8 locale (a minimal one) gets ASCII and the
  // terminal's own line drawing: ncurses would put out the glyphs as blanks.
  Terminal.ascii = std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0;

  Terminal.haveSaved = tcgetattr(STDIN_FILENO, &Terminal.saved) == 0;
  // Ours before ncurses looks: it installs its own only where none is set.
  using namespace tty;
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
  if (fitness == terminfo::Fitness::NoCursorAddressing) {
    std::fprintf(stderr, "%s: terminal type '%s' cannot place the cursor\n", ProgramName(),
                 name ? name : "(none)");
    std::exit(2);
  }
  Terminal.screen =
      fitness == terminfo::Fitness::Usable ? newterm(nullptr, stdout, stdin) : nullptr;
  if (Terminal.screen == nullptr) {
    if (OutOfDescriptors())
      std::fprintf(stderr, "%s: out of file descriptors (see ulimit -n)\n", ProgramName());
    else
      std::fprintf(stderr, "%s: cannot use terminal type '%s'\n", ProgramName(),
                   name ? name : "(none)");
    std::exit(2);
  }
  // After terminfo has had the descriptors it needs; without the pipe a
  // wait still ends on input and on most signals.
  if (pipe2(Process.wakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
    Process.wakePipe[0] = Process.wakePipe[1] = -1;
  if (clamped) {
    RestoreVariable("LINES", savedLines);
    RestoreVariable("COLUMNS", savedColumns);
  }
  set_term(Terminal.screen);
  Terminal.active = true;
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
  // CAN first: it ends an escape sequence that a write cut in two.
  EmergencyReset[0] = '\x18';
  EmergencyLength = 1;
  for (const char* capability : {"sgr0", "op", "cnorm", "rmkx"}) AppendEmergency(capability);
  // The alternate screen is cleared before it is left: tmux, leaving it
  // after the pane grew, reflows its lines into the normal screen.
  if (terminfo::Expand("rmcup", EmergencyLeave, sizeof EmergencyLeave) > 0) {
    LeaveClearLength = terminfo::Expand("clear", EmergencyLeave, sizeof EmergencyLeave);
    EmergencyLeaveLength =
        LeaveClearLength + terminfo::Expand("rmcup", EmergencyLeave + LeaveClearLength,
                                            sizeof EmergencyLeave - LeaveClearLength);
  }
  UpdateEmergencyBottom();
  SetUpColors();
  SetUpFrames();
  keys::Define();
  std::atexit(FinishAtExit);
  Presenter.shownValid = false;
  Presenter.shownColumns = detail::Screen.columns;
  CheckSize();
}

void Service() {
  if (Process.pendingSignal != 0) {
    const int sig = Process.pendingSignal;
    tty::Finish();
    std::exit(128 + sig);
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

}  // namespace console::term
