// The process side of the terminal: start (the checks, ncurses up, what a
// restore from a handler will send), taking the terminal back after a
// stop, and the normal end of every kind. What a signal handler runs, and
// the owner's transitions, are in restore.cpp.
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cp437.h"
#include "console/side.h"
#include "console/tty/keys.h"
#include "console/tty/pacing.h"
#include "console/tty/terminfo.h"
#include "console/tty/tty.h"

namespace console::tty {

TerminalState Terminal;

namespace {

// Made before main, so its end comes after every atexit handler (the
// programs' port report among them): then the program dies of the signal
// that ended it, and its parent sees that.
struct DieOfExitSignal {
  ~DieOfExitSignal() {
    GiveTypedBackAtExit();
    if (Shared.exitSignal != 0) DieOf(Shared.exitSignal);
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

// Until the program is in the terminal's foreground: in the background it
// stops, as the terminal would stop it at its first write, and looks
// again once continued. False where a terminating signal came meanwhile.
bool WaitForForeground() {
  while (!Foreground()) {
    if (Shared.pendingSignal != 0) return false;
    const std::sig_atomic_t continues = Shared.continues;
    StopAgain();
    // A stop that did not happen (an orphaned process group cannot stop):
    // wait a little rather than spin.
    if (Shared.continues == continues) poll(nullptr, 0, 100);
  }
  return true;
}

// Whether the kernel takes keys back into the terminal's input (TIOCSTI):
// since Linux 6.2 a system may refuse it (dev.tty.legacy_tiocsti = 0) to
// every process without CAP_SYS_ADMIN.
bool KernelGivesBack() {
  char text[8] = {};
  const int fd = open("/proc/sys/dev/tty/legacy_tiocsti", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // an older kernel: it always does
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0 || text[0] != '0') return true;
  FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return false;
  char line[128];
  unsigned long long effective = 0;
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "CapEff: %llx", &effective) == 1) break;
  std::fclose(status);
  return (effective >> 21) & 1;  // CAP_SYS_ADMIN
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
  // Started in the background (with &): its modes are the shell's to set.
  WaitForForeground();
  // Only the character set: numbers are formatted by the console itself.
  std::setlocale(LC_CTYPE, "");
  // The locale says what the terminal decodes, as ncurses, tmux and vim
  // take it: under one that is not UTF-8 (C, POSIX, Latin-1) no byte of
  // 0x80 or above goes out, and the screen is drawn in ASCII and the
  // terminal's own line drawing. A terminal that decodes one byte a
  // character would show UTF-8 as stray characters.
  Shared.ascii = std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0;
  Shared.haveSaved = tcgetattr(STDIN_FILENO, &Shared.saved) == 0;
  Shared.giveBack = KernelGivesBack();
}

std::size_t Append(char* buffer, std::size_t used, std::size_t size, const char* capability) {
  return used + terminfo::Expand(capability, buffer + used, size - used);
}

// What the restore sends, from the terminal's terminfo entry, made before
// ncurses sends anything: a handler may need it from then on.
// False where a string of the entry does not fit its buffer: the restore
// would leave that step out (the alternate screen, the cursor).
bool PrepareRestore(int rows, int columns) {
  terminfo::Cut = false;
  // CAN first: it ends an escape sequence that a write cut in two.
  Shared.reset[0] = '\x18';
  Shared.resetLength = 1;
  for (const char* capability : {"sgr0", "op", "cnorm", "rmkx"})
    Shared.resetLength = Append(Shared.reset, Shared.resetLength, sizeof Shared.reset, capability);
  // Synchronized output, where the entry has it: the frames' and the
  // restore's, which ends an update only where one may be open.
  Shared.syncBeginLength =
      terminfo::ExpandWith("Sync", 1, 0, Shared.syncBegin, sizeof Shared.syncBegin);
  Shared.syncEndLength = terminfo::ExpandWith("Sync", 2, 0, Shared.syncEnd, sizeof Shared.syncEnd);
  if (Shared.syncBeginLength == 0 || Shared.syncEndLength == 0)
    Shared.syncBeginLength = Shared.syncEndLength = 0;
  // The alternate screen is cleared before it is left: tmux, leaving it
  // after the pane grew, reflows its lines into the normal screen.
  char rmcup[sizeof Shared.leave];
  Shared.alternate = terminfo::Expand("rmcup", rmcup, sizeof rmcup) > 0;
  if (Shared.alternate) {
    Shared.leaveLength = Append(Shared.leave, 0, sizeof Shared.leave, "clear");
    Shared.leaveLength = Append(Shared.leave, Shared.leaveLength, sizeof Shared.leave, "rmcup");
  } else {
    // Without one, the final screen is written over the program's own.
    Shared.homeLength = terminfo::ExpandWith("cup", 0, 0, Shared.home, sizeof Shared.home);
    Shared.eraseLineLength = terminfo::Expand("el", Shared.eraseLine, sizeof Shared.eraseLine);
    Shared.eraseBelowLength = terminfo::Expand("ed", Shared.eraseBelow, sizeof Shared.eraseBelow);
    if (Shared.eraseLineLength == 0 || Shared.eraseBelowLength == 0) {
      Shared.homeLength = terminfo::Expand("clear", Shared.home, sizeof Shared.home);
      Shared.eraseLineLength = Shared.eraseBelowLength = 0;
    }
  }
  UpdateRestoreBottom(rows, columns);
  return !terminfo::Cut;
}

// ncurses on the terminal, in the modes the screen needs.
void StartCurses() {
  // newterm takes the clamped size, through the variables that it reads
  // in place of the terminal's own size: always, since the terminal's
  // size can change between this look and newterm's own, and a size
  // beyond what ncurses can take fails newterm or has it allocate
  // gigabytes. Later sizes reach it clamped by the resize.
  int rows = 24, columns = 80;
  bool clamped = false;
  const bool sized = TerminalSize(rows, columns, clamped);
  char savedLines[16] = "", savedColumns[16] = "";
  if (sized) {
    SetSizeVariable("LINES", rows, savedLines);
    SetSizeVariable("COLUMNS", columns, savedColumns);
  }
  // A terminal that cannot place the cursor would pile the screen up on
  // its last line: refuse it before anything is sent.
  const char* name = std::getenv("TERM");
  const terminfo::Fitness fitness = terminfo::Check(STDOUT_FILENO);
  if (fitness == terminfo::Fitness::NoCursorAddressing)
    Refuse("terminal type '%s' cannot place the cursor", name ? name : "(none)");
  if (fitness == terminfo::Fitness::Usable && !PrepareRestore(rows, columns))
    Refuse("terminal type '%s': its entry's strings are too long to put the terminal back",
           name ? name : "(none)");
  // Padding is for terminals of long ago: a delay in the entry would have
  // ncurses sleep, and the program not end, while it sets up.
  setenv("NCURSES_NO_PADDING", "1", 1);
  terminfo::Release();
  Terminal.screen =
      fitness == terminfo::Fitness::Usable ? newterm(nullptr, stdout, stdin) : nullptr;
  if (Terminal.screen == nullptr) {
    if (OutOfDescriptors()) Refuse("out of file descriptors (see ulimit -n)");
    Refuse("cannot use terminal type '%s'", name ? name : "(none)");
  }
  if (sized) {
    RestoreVariable("LINES", savedLines);
    RestoreVariable("COLUMNS", savedColumns);
  }
  set_term(Terminal.screen);
  keys::SetModes(STDIN_FILENO);
  def_prog_mode();
  UpdateRestoreBottom(LINES, COLS);
}

// ncurses told what a stop or the end left: the terminal in the shell's
// modes, its cursor, attributes and position unknown. Its next refresh
// sends its own modes again (the alternate screen, keypad, the cursor's
// visibility) and the whole screen. What endwin() itself would send is
// collected and dropped: the restore is ours, the same for every end.
void ForgetTerminal() {
  if (Shared.frameFd < 0) return;
  BeginCollect();
  endwin();
  EndCollect();
}

// The keys that were behind the last one the program took (the one that
// ended it, mostly: ESC), read from the terminal with it, were typed after
// it: the shell's. Those that a terminal types as characters go back as
// such; the others (arrows, function keys) are dropped. A key that the
// program waited for but left (a prompt's) is not among them.
void KeepKeysLeft() {
  for (int left = internal::KeysAfterTaken(); left > 0; --left) {
    const std::uint8_t code = internal::PopKey();
    if (code == 0) {
      if (--left > 0) internal::PopKey();  // its scan code
      continue;
    }
    if (code < 0x20 && code != '\r' && code != '\t' && code != '\b') {
      continue;  // ESC and the other controls: no text, and a shell acts on them
    } else if (code == '\b') {
      // Backspace (the terminal sent DEL or ^H): the shell's own erase.
      const cc_t erase = Shared.haveSaved ? Shared.saved.c_cc[VERASE] : _POSIX_VDISABLE;
      const char byte = static_cast<char>(erase != _POSIX_VDISABLE ? erase : '\b');
      KeepTypedForShell(&byte, 1);
    } else if (code < 0x80) {
      const char byte = static_cast<char>(code);
      KeepTypedForShell(&byte, 1);
    } else if (!Shared.ascii) {
      char bytes[4];
      const char* end = final::AppendUtf8(bytes, bytes + sizeof bytes, cp437::ToUnicode[code]);
      KeepTypedForShell(bytes, static_cast<std::size_t>(end - bytes));
    }
  }
}

[[noreturn]] void EndBySignal() {
  Shared.exitSignal = Shared.pendingSignal;
  Finish();
  std::exit(128 + Shared.exitSignal);
}

}  // namespace

// The terminal went away without a SIGHUP (the program in a session of
// its own): the same end as SIGHUP.
void HangUp() {
  if (Shared.pendingSignal == 0) Shared.pendingSignal = SIGHUP;
  internal::Raise(internal::AttnSignal);
}

void UpdateRestoreBottom(int rows, int columns) {
  Shared.lines = rows;
  Shared.columns = columns;
  Shared.bottomLength = 0;  // no handler meets a half-written string
  Shared.bottomLength = static_cast<std::sig_atomic_t>(
      terminfo::ExpandWith("cup", rows - 1, 0, Shared.bottom, sizeof Shared.bottom));
}

bool TakeBack() {
  internal::Lower(internal::AttnResume);
  for (;;) {
    if (!WaitForForeground()) return false;
    sigset_t before;
    BlockStops(before);
    if (Foreground()) {
      if (Shared.owner == Stopped || Shared.owner == Ours) {
        ForgetTerminal();
        reset_prog_mode();
        keypad(stdscr, TRUE);  // endwin() took it off in ncurses' mind too
        keys::SetKeyModes(STDIN_FILENO);
        // Answers still owed were for a screen that is drawn again whole;
        // one that came meanwhile went to the shell (after SIGSTOP, which
        // no handler sees), and the redraw must not wait for it.
        pacing::Forget();
        Resumed();
        GiveProgramKeysBack();
      }
      UnblockStops(before);
      return true;
    }
    UnblockStops(before);  // sent to the background meanwhile
  }
}

// Leaves full-screen mode with the terminal as it was before.
void Finish() {
  if (Terminal.screen == nullptr) return;
  SetFrameTimer(0);
  if (Shared.owner == Ours || WriteGoesOn(Owner(Shared.owner))) KeepKeysLeft();
  GiveBackAtEnd();
  // ncurses' own end, its output dropped (where it cannot be, ncurses
  // sends nothing more), and its memory freed.
  if (Shared.frameFd >= 0) {
    BeginCollect();
    endwin();
  }
  delscreen(Terminal.screen);
  Terminal.screen = nullptr;
  if (Shared.frameFd >= 0) EndCollect();
}

}  // namespace console::tty

namespace console::side {

using tty::Presenter;
using tty::Shared;

void Start() {
  tty::CheckTerminal();
  // From here until the terminal is ours, a stop or a resize waits.
  tty::BeginSetUp();
  tty::StartCurses();
  // After terminfo has had the descriptors it needs; without the pipe a
  // wait still ends on input and on most signals.
  if (pipe2(Shared.wakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
    Shared.wakePipe[0] = Shared.wakePipe[1] = -1;
  tty::SetUpColors();
  tty::SetUpFrames();
  keys::Define();
  std::atexit(tty::FinishAtExit);
  Presenter.shownValid = false;
  Presenter.shownColumns = internal::Screen.columns;
  // A terminal that went away is seen by the writes' errors.
  std::signal(SIGPIPE, SIG_IGN);
  tty::SetUpDone();
  tty::CheckSize();
}

void Service() {
  if (Shared.pendingSignal != 0) tty::EndBySignal();
  if (internal::Attention.load(std::memory_order_relaxed) & internal::AttnStop) {
    tty::StopHere();
    if (Shared.pendingSignal != 0) tty::EndBySignal();
  }
  const unsigned attention = internal::Attention.load(std::memory_order_relaxed);
  if (attention & internal::AttnResume) {
    if (!tty::TakeBack()) tty::EndBySignal();
    tty::Resize();
  } else if (attention & internal::AttnResize) {
    tty::Resize();
  } else if (attention & internal::AttnFrame) {
    tty::Present();
  }
}

void Exit(int code) {
  tty::Finish();
  std::exit(code);
}

}  // namespace console::side
