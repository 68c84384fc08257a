// Everything a signal handler may run: the handlers, the transitions of
// the terminal's owner, the one ordered list of restore steps (for a stop
// and for every end, from a handler or from the main path, with the stop
// taken on the main path), and the swap of standard output while a frame
// is collected (the final screen's text is final_screen.cpp's). Only calls that are
// async-signal-safe (a test holds this file's object to that list), plain memory, and the flags of
// the one struct the handlers share.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "console/tty/final_screen.h"
#include "console/tty/pacing.h"
#include "console/tty/reply.h"
#include "console/tty/tty.h"
#include "console/write.h"

namespace console::tty {

SharedWithHandlers Shared{};

namespace {

using internal::Screen;

// The final screen, formatted where it is written: at the normal end or in
// a signal handler.
char FinalText[1 << 16];

// What waits while the terminal changes hands: the stops, SIGCONT (whose
// handler looks at the owner), and during the set-up the resizes too.
sigset_t Stops, SetUpSignals;
// What waits while a frame or the end's restore goes out: the stops and
// every signal that ends the program. They act in the wait for a terminal
// that keeps the write waiting (from the handler, as it must then), or
// once the write is done (on the main path, its ends whole).
sigset_t WhileWriting;
sigset_t BeforeSetUp;

// Writes what the terminal takes at once and gives up on the rest: the
// restore from a signal handler must never wait for a terminal.
void WriteNow(const char* data, std::size_t length) {
  WriteWhole(OutFd(), data, length, {.wait = false});
}

void SetAction(int sig, void (*handler)(int), int flags) {
  struct sigaction sa{};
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

void OnStop(int sig, siginfo_t* info, void*);

// The stops' handler, which wants to know who sent the stop.
void HandleStop(int sig) {
  struct sigaction sa{};
  sa.sa_sigaction = OnStop;
  sigfillset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART | SA_SIGINFO;
  sigaction(sig, &sa, nullptr);
}

void Wake() {
  if (Shared.wakePipe[1] >= 0) {
    const ssize_t ignored = write(Shared.wakePipe[1], "", 1);
    (void)ignored;
  }
}

// Keys typed while the answers were taken: they go back to the terminal's
// input once the shell's modes are, typed ahead for the shell. As much as
// the line discipline holds; where more came, what fits up to its last
// line end, so that no line reaches the shell cut.
char TypedAhead[4096];
std::size_t TypedAheadLength;
bool TypedAheadCut;

// Keys typed for the program before a stop that a process sent (Ctrl-Z
// has the line discipline drop them): they go back to the terminal's
// input once the program has it again.
char ProgramKeys[256];
std::size_t ProgramKeysLength;

void KeepForProgram(const char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length && ProgramKeysLength < sizeof ProgramKeys; ++i)
    ProgramKeys[ProgramKeysLength++] = bytes[i];
}

void KeepTyped(const char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (TypedAheadLength == sizeof TypedAhead) {
      while (TypedAheadLength > 0 && TypedAhead[TypedAheadLength - 1] != '\r' &&
             TypedAhead[TypedAheadLength - 1] != '\n')
        --TypedAheadLength;
      TypedAheadCut = true;
    }
    if (!TypedAheadCut) TypedAhead[TypedAheadLength++] = bytes[i];
  }
}

constexpr char PositionRequest[] = "\x1b[6n";
// The least wait for a terminal's first report of the cursor.
constexpr int FirstReportMs = 500;
// The terminal has let a position request go unanswered, or has answered
// one (TakeAnswers).
volatile std::sig_atomic_t NoPositionReports = 0, PositionReported = 0;

// The answers to status requests still owed: read from the terminal until
// they are in or their time is up, and dropped; what else comes meanwhile
// is kept (KeepTyped). While the program's modes still hold: in the
// shell's the line discipline would echo them, and the shell would take
// them for keys. Where ncurses or the key decoder took an answer's start
// already, the first bytes read may be its rest. A terminal that answers
// may take as long as the pacing waits for it (behind a slow link the
// frame that its request ended goes first); one that has never answered,
// until its first request's time is up, and as long as one that answers
// once it does. Signals act in the wait as in a write's (waitMask); one
// that must act now (interrupts moved on from the count given) ends it.
// BEFORE is what the terminal's input held when the stop came (-1: what
// it holds now). Where what is owed cannot be counted exactly (from a handler; or an
// answer taken as lost came after all, and was counted for a later frame),
// the terminal is asked for the cursor's position as well, and everything
// up to that answer is taken: a terminal answers in order.
enum class Why { Stop, End };

// Whether the restore asks for the cursor's report: where what is owed
// cannot be counted, of a terminal that answers, or may still (one asked
// within its first request's time; a first answer later than that, behind
// a slow and far link, can still reach the shell), and has not let such a
// request go unanswered.
bool AsksForPosition(bool uncounted) {
  const bool answers = pacing::Flight.asking == static_cast<int>(pacing::Asking::Answers);
  return uncounted && (answers || MsUntil(pacing::Flight.dueMs) > 0) && NoPositionReports == 0;
}

// WAIT: on the main path, which may wait for the terminal. HELD: what the
// terminal's input held as the restore sent the position request (-1:
// TakeAnswers sends it, where it asks).
void TakeAnswers(const sigset_t* waitMask, bool uncounted, Why why, bool wait, int before,
                 std::sig_atomic_t interrupts, int heldAtRequest) {
  const bool mainPathEnd = wait && why == Why::End, mainPathStop = wait && why == Why::Stop;
  const bool answers = pacing::Flight.asking == static_cast<int>(pacing::Asking::Answers);
  // How long an answer may take where the terminal answers, behind what
  // is in flight.
  const int reportMs = pacing::Now().lostMs;
  int owed = pacing::Flight.unanswered;
  pacing::Flight.unanswered = 0;
  // As long as an answer may take, where the terminal answers (the time
  // after which the pacing takes one for lost, which errs long); one that
  // has not answered yet, until its first request's time is up.
  int due = answers ? MsLater(reportMs) : pacing::Flight.dueMs;
  // What the terminal sends but the answers while they are taken came
  // after the key or signal that ended or stopped the program: it is the
  // shell's, typed ahead. What it held already came after the key that
  // ended the program on the main path (ESC, Ctrl-C: it read every key
  // before that one), and is the shell's too; at a stop or a crash it was
  // typed for the program, and goes with it. It is counted before the
  // position request goes out: a key that looks like its answer (Shift-F3
  // is ESC [ 1 ; 2 R) may wait there, and the answer comes after it.
  // (Of what it held then, the program may have read some since: never
  // more than it holds now.)
  int now = heldAtRequest;
  if (now < 0 && (owed > 0 || uncounted || before > 0) && ioctl(STDIN_FILENO, FIONREAD, &now) != 0)
    now = 0;
  if (now < 0) now = 0;
  if (before < 0 || before > now) before = now;
  const WriteRules once{.wait = false};
  // One asked for already (by this restore, or by the main path's, which
  // this handler cut short) comes first.
  bool position = AsksForPosition(uncounted) &&
                  (Shared.positionOwed != 0 ||
                   WriteWhole(OutFd(), PositionRequest, sizeof PositionRequest - 1, once));
  Shared.positionOwed = position ? 1 : 0;
  // The report comes after everything the terminal owes, and ends the wait
  // as it comes: a terminal that has reported before gets as long as an
  // answer may take at most (a link's jitter overruns the pacing's bound,
  // and the report would reach the shell); one not seen to report yet, the
  // pacing's bound or half a second, whichever is longer, and one that has
  // never answered, its first request's time. Only one that never reports
  // waits it out, and only once.
  if (position)
    due = MsLater(!answers || PositionReported != 0 ? pacing::MaxLostMs
                  : reportMs > FirstReportMs        ? reportMs
                                                    : FirstReportMs);
  // A handler that cannot ask counts nothing; the main path still waits
  // for what it counted (where the terminal does not report the cursor,
  // its answers would reach the shell).
  if (uncounted && !position && !wait) owed = 0;
  char held[16];
  int heldLength = 0;
  int reports = pacing::Flight.twice != 0 ? 2 : 1;
  bool first = true;  // nothing read yet but what may be an answer's rest
  while (owed > 0 || position) {
    const int left = MsUntil(due);
    if (left <= 0 || Shared.interrupts != interrupts) break;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(STDIN_FILENO, &readable);
    const timespec timeout{left / 1000, (left % 1000) * 1000000L};
    const int ready = pselect(STDIN_FILENO + 1, &readable, nullptr, nullptr, &timeout, waitMask);
    if (ready < 0 && errno == EINTR) continue;
    char c;
    if (ready <= 0 || read(STDIN_FILENO, &c, 1) != 1) break;
    held[heldLength++] = c;
    int from = -1;
    for (int f = 0; f <= (first ? 3 : 0) && from < 0; ++f)
      if (reply::Status(held, static_cast<std::size_t>(heldLength), f) != reply::Fit::No) from = f;
    // A report begins after what the terminal held (before counts down
    // to the byte at hand).
    reply::Fit fit =
        position && heldLength < static_cast<int>(sizeof held) && before + heldLength - 1 <= 0
            ? reply::Position(held, static_cast<std::size_t>(heldLength))
            : reply::Fit::No;
    // The cursor is in column 1: a report that names another is a key.
    if (fit == reply::Fit::Whole &&
        !reply::InFirstColumn(held, static_cast<std::size_t>(heldLength)))
      fit = reply::Fit::No;
    const bool report = fit != reply::Fit::No;
    const bool whole = fit == reply::Fit::Whole;
    const bool ahead = before-- <= 0 || mainPathEnd;
    if (from < 0 && !report && ahead && heldLength < static_cast<int>(sizeof held)) {
      // Of what is the shell's, a report that is none of those asked for
      // (malformed, or another kind) is no key either: dropped whole.
      const auto length = static_cast<std::size_t>(heldLength);
      const reply::Fit control = reply::Control(held, length);
      if (control == reply::Fit::Partial) continue;
      if (control == reply::Fit::Whole && reply::ReportShaped(held, length)) {
        heldLength = 0;
        first = false;
        continue;
      }
    }
    if (from < 0 && !report) {
      // Not an answer: kept where it is the shell's, but for an ESC that
      // may begin one.
      const bool escape = c == '\x1b';
      const auto length = static_cast<std::size_t>(heldLength - (escape ? 1 : 0));
      if (ahead)
        KeepTyped(held, length);
      else if (mainPathStop)
        KeepForProgram(held, length);
      heldLength = escape ? 1 : 0;
      if (escape) held[0] = c;
      first = false;
      continue;
    }
    if (whole && --reports > 0) {  // a terminal that answers twice: its first
      heldLength = 0;
      continue;
    }
    if (whole) {  // the last answer: all before it are in
      PositionReported = 1;
      position = false;
      owed = 0;
      heldLength = 0;
      continue;
    }
    if (from < 0 || from + heldLength < 4) continue;
    heldLength = 0;
    first = false;
    if (owed > 0) --owed;
    if (pacing::Flight.asking != static_cast<int>(pacing::Asking::Answers)) {
      pacing::Flight.asking = static_cast<int>(pacing::Asking::Answers);
      due = MsLater(pacing::MaxLostMs);
    }
  }
  KeepTyped(held, static_cast<std::size_t>(heldLength));
  // A terminal that answers status requests but sent no report in that
  // time does not report the cursor: it is not asked again, and every
  // later stop or end waits for the answers it counted only.
  if (position && answers && PositionReported == 0 && Shared.interrupts == interrupts)
    NoPositionReports = 1;
  // At a main-path stop, what was typed before it and not read yet (nothing
  // owed, or the wait over) is read all the same, for the program: the
  // shell would get it. It waits at the input's front, whole.
  if (mainPathStop) {
    char c;
    while (before > 0 && read(STDIN_FILENO, &c, 1) == 1) {
      --before;
      KeepForProgram(&c, 1);
    }
  }
  Shared.positionOwed = 0;
}

// Whether a byte given back would act in the shell's modes on the program,
// which still has the terminal, or on the terminal itself: a signal's
// character, an end of file, or output stopped or started.
bool ActsInShellModes(char c) {
  if (!Shared.haveSaved || c == '\0') return false;
  const termios& t = Shared.saved;
  const cc_t u = static_cast<cc_t>(c);
  if ((t.c_lflag & ISIG) && (u == t.c_cc[VINTR] || u == t.c_cc[VQUIT] || u == t.c_cc[VSUSP]))
    return true;
  if ((t.c_iflag & IXON) && (u == t.c_cc[VSTOP] || u == t.c_cc[VSTART])) return true;
  return (t.c_lflag & ICANON) && u == t.c_cc[VEOF];
}

void SayTyped(const char* what) {
  const char* name = program_invocation_short_name;
  const WriteRules once{.wait = false};
  WriteWhole(STDERR_FILENO, name, std::strlen(name), once);
  WriteWhole(STDERR_FILENO, what, std::strlen(what), once);
}

// What was typed while the answers were taken, back in the terminal's
// input: the shell reads it as typed ahead. A kernel that refuses this
// (dev.tty.legacy_tiocsti=0, for a process without CAP_SYS_ADMIN) loses it,
// and the user is told, as where some of a long paste did not fit.
void GiveTypedBack() {
  bool lost = !Shared.giveBack && TypedAheadLength > 0;
  for (std::size_t i = 0; i < TypedAheadLength && !lost; ++i)
    if (!ActsInShellModes(TypedAhead[i]) && ioctl(STDIN_FILENO, TIOCSTI, &TypedAhead[i]) != 0)
      lost = true;
  if (lost)
    SayTyped(
        ": keys typed while the terminal was put back are lost: this kernel does not "
        "let a program give them back (dev.tty.legacy_tiocsti)\n");
  else if (TypedAheadCut)
    SayTyped(": a paste while the terminal was put back was kept up to a line end only\n");
  TypedAheadLength = 0;
  TypedAheadCut = false;
}

// The one ordered list of restore steps, for a stop and for every end:
// the resets, the cursor where the shell goes on, the alternate screen
// left, the shell's modes, and at the end the final screen. A program that
// is not in the terminal's foreground writes nothing to it: it is the
// shell's. From a handler (wait false) nothing waits for the terminal;
// on the main path the writes wait with waitMask, as a frame's do.
// Returns whether all of it went out.
bool GiveBack(Why why, bool wait, const sigset_t* waitMask = nullptr) {
  const int fd = OutFd();
  if (!Foreground()) {
    MoveOwner(why == Why::Stop ? Move::Stop : Move::EndedAway);
    return false;
  }
  // On the main path the writes wait for a terminal that takes its time,
  // not for one that takes nothing, and give up on a signal that must act
  // now (a second end); once one gave up, the rest go out as they fit.
  const std::sig_atomic_t interrupts = Shared.interrupts;
  WriteRules rules{.wait = wait,
                   .state = &Shared.interrupts,
                   .keep = interrupts,
                   .waitMask = waitMask,
                   .waiting = &Shared.writeWaits,
                   .stallMs = pacing::MaxLostMs};
  bool whole = true;
  auto send = [&](const char* data, std::size_t length) {
    if (WriteWhole(fd, data, length, rules)) return true;
    whole = rules.wait = false;
    rules.state = nullptr;
    return false;
  };
  // What the terminal has not read yet (a frame, or a queue of them that
  // nobody will see) is dropped: the restore fits whole, and its first
  // step ends a sequence that was cut. Frames that ended in a status
  // request only where the position report below marks the last answer:
  // otherwise their answers are to come, counted. A write that a handler
  // cut short as it waited is one the terminal does not take: it sends no
  // answers either.
  const bool reads = wait || !WriteGoesOn(Owner(Shared.owner)) || Shared.writeWaits == 0;
  // A handler cannot count what is owed: it may have come as a frame's
  // request went out, as ncurses read an answer, or before the program
  // counted one that it read. Nor can the main path where the terminal
  // answers: an answer taken as lost that came after all was counted for
  // a later frame. With the report asked for, the flush drops what the
  // terminal then never answers, and behind a slow link the report comes
  // at once instead of after a queue of frames nobody will see.
  const bool answers = pacing::Flight.asking == static_cast<int>(pacing::Asking::Answers);
  const bool uncounted =
      reads && (wait ? answers
                     : Shared.requestGoing != 0 || pacing::Flight.unanswered > 0 ||
                           Shared.positionOwed != 0);
  // A frame given up half-way waits in a terminal that took nothing for
  // it: dropped too; and so is all of it at an end by a signal, which
  // wants out, not the frames.
  const bool flushed = !wait || uncounted || Shared.frameCut != 0 || Shared.exitSignal != 0 ||
                       (WriteGoesOn(Owner(Shared.owner)) && pacing::Flight.unanswered == 0);
  if (flushed) tcflush(fd, TCOFLUSH);
  Shared.frameCut = 0;
  send(Shared.reset, Shared.resetLength);
  // A synchronized update is open only where a frame's write was not
  // whole, which is always flushed: where the flush may have dropped a
  // frame's end (or its beginning too), an empty update, right in either
  // state; elsewhere none, as a terminal takes an end with none open for
  // an error.
  if (flushed) {
    send(Shared.syncBegin, Shared.syncBeginLength);
    send(Shared.syncEnd, Shared.syncEndLength);
  }
  // The cursor at the start of the bottom row, where the shell goes on
  // after a stop; and where the terminal's report of it, asked for here,
  // names column 1, which no key does (Shift-F3 is ESC [ 1 ; 2 R). The
  // screen is left in the same write, not a round trip later: the report
  // comes after the answers, and they are taken after it.
  send(Shared.bottom, static_cast<std::size_t>(Shared.bottomLength));
  int heldAtRequest = -1;
  if (reads && Shared.positionOwed == 0 && AsksForPosition(uncounted)) {
    if (ioctl(STDIN_FILENO, FIONREAD, &heldAtRequest) != 0) heldAtRequest = 0;
    if (send(PositionRequest, sizeof PositionRequest - 1)) Shared.positionOwed = 1;
  }
  if (Shared.alternate)
    send(Shared.leave, Shared.leaveLength);
  else if (why == Why::End)
    send(Shared.home, Shared.homeLength);
  // At a stop, what the input held when it came was typed before it.
  if (reads)
    TakeAnswers(waitMask, uncounted, why, wait, why == Why::Stop ? Shared.typedBeforeStop : -1,
                interrupts, heldAtRequest);
  else
    pacing::Flight.unanswered = 0;
  // The line discipline too, before the final screen's line ends need it.
  if (Shared.haveSaved) tcsetattr(STDIN_FILENO, TCSANOW, &Shared.saved);
  if (why == Why::Stop) {
    GiveTypedBack();
    MoveOwner(Move::Stop);
    return whole;
  }
  // The shell's modes are back, Ctrl-Z with them: a key typed now must not
  // stop a program that is ending.
  IgnoreStops();
  MoveOwner(Move::FinalScreen);
  const final::Look look{.colors = Shared.colors,
                         .ascii = Shared.ascii,
                         .over = !Shared.alternate,
                         .lines = Shared.lines,
                         .columns = Shared.columns,
                         .eraseLine = Shared.eraseLine,
                         .eraseLineLength = Shared.eraseLineLength,
                         .eraseBelow = Shared.eraseBelow,
                         .eraseBelowLength = Shared.eraseBelowLength};
  const final::Text made = final::Format(Screen, look, FinalText, sizeof FinalText);
  LineLeftOpen = made.lineLeftOpen;
  send(FinalText, made.length);
  // In the shell's modes, the keys echo as the line discipline takes them:
  // below the final screen, where the shell goes on; on the main path once
  // the program's last words are out too (devtest's summary, at exit).
  if (!wait) GiveTypedBack();
  MoveOwner(Move::Closed);
  return whole;
}

// An end from a handler, by whatever owns the terminal now.
void GiveBackFromHandler() {
  switch (Shared.owner) {
    case SettingUp:
    case Ours:
    case Framing:
    case Stopping:
    case Restoring:
      GiveBack(Why::End, false);
      break;
    case Closing:
      // The final screen cut short: its row ended, the colours reset.
      WriteNow("\x18\x1b[0m\r\n", 7);
      MoveOwner(Move::Closed);
      break;
    default:  // not ours: untouched, stopped, ended
      break;
  }
}

// sig 0 is Ctrl-Break, which ends with 255.
[[noreturn]] void EndFromHandler(int sig) {
  GiveBackFromHandler();
  if (sig == 0) _exit(255);
  DieOf(sig);
}

// A signal that must act now: a wait of the main path's gives up.
void Interrupt() {
  Shared.interrupts = Shared.interrupts + 1;
  Wake();
}

void OnBreak(int) {
  const int saved = errno;
  // Before the console is up nothing has begun and there is no screen for
  // the caret: the break ends the program at once.
  if (Shared.owner == Untouched) _exit(255);
  // While ncurses sets up, the main path may not come back for a while
  // (a delay in the terminal's entry): the end is the handler's.
  if (Shared.owner == SettingUp) EndFromHandler(0);
  internal::Raise(internal::AttnBreak);
  Interrupt();
  errno = saved;
}

void OnFrame(int) { internal::Raise(internal::AttnFrame); }

void OnResize(int) {
  const int saved = errno;
  internal::Raise(internal::AttnResize);
  Wake();
  errno = saved;
}

// Continued, after a stop of ours or one that could not be caught
// (SIGSTOP): in the background the terminal is the shell's, and the main
// path takes it back once it is ours again.
void OnContinue(int) {
  const int saved = errno;
  Shared.continues = Shared.continues + 1;
  // SIGCONT drops a stop not yet taken, as the kernel drops a pending one.
  Shared.stopSignal = 0;
  if ((Shared.owner == Ours || WriteGoesOn(Owner(Shared.owner))) && !Foreground()) {
    MoveOwner(Move::Stop);
    Interrupt();
  }
  if (Shared.owner != Untouched) {
    internal::Raise(internal::AttnResume);
    Wake();
  }
  errno = saved;
}

// Stops as its default action would, here in the handler: SIGCONT, which
// waits while it runs, comes once it returns.
void StopInHandler(int sig) {
  SetAction(sig, SIG_DFL, 0);
  ActOn(sig);  // stopped here until SIGCONT
  HandleStop(sig);
  // An orphaned process group (a session leader's, as a terminal window
  // or ssh -t starts it) does not stop, and no SIGCONT comes: the main
  // path takes the terminal back at once.
  sigset_t pending;
  if (Shared.owner == Stopped && sigpending(&pending) == 0 && !sigismember(&pending, SIGCONT)) {
    internal::Raise(internal::AttnResume);
    Wake();
  }
}

// Ctrl-Z, or SIGTSTP, SIGTTIN, SIGTTOU sent to the job while it owns the
// terminal: recorded for the main path, which knows what the terminal
// owes and puts it back (StopHere). The stop's key (Ctrl-Z) had the line
// discipline drop what it held: what the input holds now came after it,
// the shell's. A stop sent by a process leaves it there, typed before the
// stop: the program's. Where there is nothing to put back (before the start,
// stopped already, in the background, where the kernel stops a read or a
// write) it stops here.
void OnStop(int sig, siginfo_t* info, void*) {
  const int saved = errno;
  // A program that is ending no longer stops: after kill %1 (SIGTERM,
  // then SIGCONT) a read of the terminal in the background would stop it
  // again, for good. Ignored, the stop signals make that read fail, and
  // the end goes on.
  if (Shared.pendingSignal != 0) {
    IgnoreStops();
    errno = saved;
    return;
  }
  const Owner owner = Owner(Shared.owner);
  if (owner == Stopping) {  // the stop under way is this one too
    errno = saved;
    return;
  }
  if ((owner == Ours || owner == Framing) && Foreground()) {
    if (Shared.stopSignal == 0) {  // one Ctrl-Z, one stop: the first counts
      int held = 0;
      if (info->si_code == SI_KERNEL || ioctl(STDIN_FILENO, FIONREAD, &held) != 0) held = 0;
      Shared.typedBeforeStop = held;
      Shared.stopSignal = sig;
    }
    internal::Raise(internal::AttnStop);
    Interrupt();
    errno = saved;
    return;
  }
  if (owner == Ours || WriteGoesOn(owner)) MoveOwner(Move::Stop);
  StopInHandler(sig);
  errno = saved;
}

void OnTerminate(int sig) {
  const int saved = errno;
  switch (Shared.owner) {
    case Untouched:
      DieOf(sig);    // nothing to put back, nothing begun
    case SettingUp:  // ncurses may keep the main path for a while (a delay)
      EndFromHandler(sig);
    case Restoring:
    case Closing:
      // The end under way gives up waiting for the terminal, and the
      // program dies of the signal after it; a second one ends it from
      // here.
      if (Shared.exitSignal != 0) EndFromHandler(sig);
      Shared.exitSignal = sig;
      Interrupt();
      errno = saved;
      return;
    case Ended:
    case EndedOnShells:
      // Given back already: the end goes on, and the program dies of the
      // signal after it; a second one ends it now.
      if (Shared.exitSignal != 0) DieOf(sig);
      Shared.exitSignal = sig;
      return;
    default:
      break;
  }
  // A program that does not come back to the console in time is ended
  // from here on the second signal, with the first one's outcome.
  if (Shared.pendingSignal != 0) EndFromHandler(Shared.pendingSignal);
  Shared.pendingSignal = sig;
  internal::Raise(internal::AttnSignal);
  Interrupt();
  errno = saved;
}

void OnCrash(int sig) {
  GiveBackFromHandler();
  DieOf(sig);
}

}  // namespace

void BeginCollect() { dup2(Shared.frameFd, STDOUT_FILENO); }
void EndCollect() { dup2(Shared.terminalFd, STDOUT_FILENO); }

int OutFd() noexcept {
  if (Shared.outFd >= 0) return Shared.outFd;
  return Shared.terminalFd >= 0 ? Shared.terminalFd : STDOUT_FILENO;
}

bool Foreground() {
  const pid_t foreground = tcgetpgrp(OutFd());
  return foreground < 0 || foreground == getpgrp();
}

void IgnoreStops() {
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) SetAction(sig, SIG_IGN, 0);
}

void DieOf(int sig) {
  SetAction(sig, SIG_DFL, 0);
  ActOn(sig);
  _exit(128 + sig);  // where its default would not end the program
}

void BeginSetUp() {
  sigprocmask(SIG_BLOCK, &SetUpSignals, &BeforeSetUp);
  MoveOwner(Move::SetUp);
}

void MoveOwner(Move move) {
  const Owner now = After(static_cast<Owner>(Shared.owner), move);
  // What the console's own lines look at (Say): nothing more of the
  // program goes to a terminal that was the shell's at the end.
  if (now == EndedOnShells) TerminalNotOurs = 1;
  Shared.owner = now;
}

void SetUpDone() {
  MoveOwner(Move::Ready);
  sigprocmask(SIG_SETMASK, &BeforeSetUp, nullptr);
}

FrameOut::FrameOut() : blocked_(Shared.outFd >= 0 && Shared.frameFd >= 0) {
  // With writes that never block, the stops and the ends wait until the
  // frame is out or the terminal keeps it waiting: a stop never comes
  // between a look at the owner and the write that follows it, and an end
  // that comes while the terminal takes the frame is the main path's,
  // whole (the caret, the summary).
  if (blocked_) sigprocmask(SIG_BLOCK, &WhileWriting, &before_);
  // A stop, a break or an end that came before the signals were blocked
  // is acted on first: the frame's wait would not give up on it, as it
  // gives up only on one that comes while it waits.
  sending_ = Shared.owner == Ours &&
             (internal::Attention.load() &
              (internal::AttnStop | internal::AttnBreak | internal::AttnSignal)) == 0;
  interrupts_ = Shared.interrupts;
  if (sending_) MoveOwner(Move::FrameBegins);
}

FrameOut::~FrameOut() {
  MoveOwner(Move::FrameEnds);
  if (blocked_) sigprocmask(SIG_SETMASK, &before_, nullptr);
}

bool FrameOut::Send(const char* data, std::size_t length) const {
  if (!sending_ || Shared.owner != Framing) return false;
  const WriteRules rules{.wait = true,
                         .state = &Shared.interrupts,
                         .keep = interrupts_,
                         .waitMask = blocked_ ? &before_ : nullptr,
                         .waiting = &Shared.writeWaits};
  const bool sent = WriteWhole(OutFd(), data, length, rules);
  Shared.frameCut = sent ? 0 : 1;
  return sent;
}

void BlockStops(sigset_t& before) { sigprocmask(SIG_BLOCK, &Stops, &before); }
void UnblockStops(const sigset_t& before) { sigprocmask(SIG_SETMASK, &before, nullptr); }

void Resumed() { MoveOwner(Move::TakenBack); }

void KeepTypedForShell(const char* bytes, std::size_t length) { KeepTyped(bytes, length); }

void GiveTypedBackAtExit() { GiveTypedBack(); }

void GiveProgramKeysBack() {
  termios now{};
  const bool modes = tcgetattr(STDIN_FILENO, &now) == 0;
  for (std::size_t i = 0; i < ProgramKeysLength && Shared.giveBack; ++i) {
    const auto c = static_cast<cc_t>(ProgramKeys[i]);
    if (modes && (now.c_lflag & ISIG) && (c == now.c_cc[VINTR] || c == now.c_cc[VSUSP])) continue;
    ioctl(STDIN_FILENO, TIOCSTI, &ProgramKeys[i]);
  }
  ProgramKeysLength = 0;
}

void StopHere() {
  internal::Lower(internal::AttnStop);
  // Held off from here until the stop acts: a Ctrl-Z typed meanwhile is
  // this stop, not one more after it.
  // (The ends too, where the writes wait in pselect, as a frame's do; a
  // write that blocks is left to their handlers to break.)
  sigset_t before;
  sigprocmask(SIG_BLOCK, Shared.outFd >= 0 ? &WhileWriting : &Stops, &before);
  const int sig = Shared.stopSignal;
  if (sig != 0 && Shared.pendingSignal == 0 && Shared.owner == Ours) {
    MoveOwner(Move::StopBegins);
    GiveBack(Why::Stop, true, Shared.outFd >= 0 ? &before : nullptr);
  }
  // Dropped by a SIGCONT meanwhile (its handler waits, blocked: the stop
  // raised now would drop it instead), or an end or a break came: no stop.
  sigset_t pending;
  const bool continued = sigpending(&pending) == 0 && sigismember(&pending, SIGCONT);
  if (Shared.stopSignal == 0 || Shared.pendingSignal != 0 || internal::BreakPending() ||
      continued || Shared.owner != Stopped) {
    Shared.stopSignal = 0;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (Shared.owner == Stopped) internal::Raise(internal::AttnResume);
    return;
  }
  Shared.stopSignal = 0;
  for (int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) SetAction(stop, SIG_DFL, 0);
  const std::sig_atomic_t continues = Shared.continues;
  raise(sig);
  sigprocmask(SIG_SETMASK, &before, nullptr);  // stopped here until SIGCONT
  sigprocmask(SIG_BLOCK, &Stops, nullptr);
  for (int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) HandleStop(stop);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  // An orphaned process group (a session leader's, as a terminal window
  // or ssh -t starts it) does not stop, and no SIGCONT comes: the
  // terminal is taken back at once.
  if (Shared.continues == continues) internal::Raise(internal::AttnResume);
}

void StopAgain() {
  // The stops and SIGCONT held off around it: the handler is ours again
  // before SIGCONT's runs, and SIGTTOU is left as it was.
  sigset_t before;
  BlockStops(before);
  SetAction(SIGTTOU, SIG_DFL, 0);
  ActOn(SIGTTOU);  // stopped here until SIGCONT
  HandleStop(SIGTTOU);
  UnblockStops(before);
}

void GiveBackAtEnd() {
  // A program that is ending no longer stops.
  IgnoreStops();
  if (Shared.owner == Ours || WriteGoesOn(Owner(Shared.owner))) {
    // Going out as a frame does: a write the terminal keeps waiting ends
    // from the handler of a signal that comes meanwhile.
    const bool block = Shared.outFd >= 0;
    sigset_t before;
    if (block) sigprocmask(SIG_BLOCK, &WhileWriting, &before);
    MoveOwner(Move::EndBegins);
    const bool whole = GiveBack(Why::End, true, block ? &before : nullptr);
    if (block) sigprocmask(SIG_SETMASK, &before, nullptr);
    // Sent, not only queued: a session leader's exit hangs up a serial
    // terminal, which drops what it holds (a pseudo-terminal holds
    // nothing). Not where the terminal took nothing for a while: it may
    // never drain.
    if (TerminalNotOurs == 0 && whole) tcdrain(OutFd());
  } else {
    // Ended while stopped: the terminal is the shell's, as the stop left it.
    MoveOwner(Shared.owner == Stopped ? Move::EndedAway : Move::Closed);
  }
}

void InstallHandlers() {
  sigemptyset(&Stops);
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) sigaddset(&Stops, sig);
  SetUpSignals = Stops;
  sigaddset(&SetUpSignals, SIGWINCH);
  WhileWriting = Stops;
  sigaddset(&WhileWriting, SIGINT);
  SetAction(SIGINT, OnBreak, SA_RESTART);
  SetAction(SIGALRM, OnFrame, SA_RESTART);
  SetAction(SIGWINCH, OnResize, SA_RESTART);
  SetAction(SIGCONT, OnContinue, SA_RESTART);
  // Ours before ncurses looks: it installs its own only where none is set.
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) HandleStop(sig);
  // Every signal whose default ends the process ends it as SIGTERM does,
  // the terminal put back (SIGALRM is the frame timer's).
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ,
                  SIGVTALRM, SIGPROF, SIGPWR, SIGSTKFLT, SIGIO}) {
    SetAction(sig, OnTerminate, 0);
    sigaddset(&WhileWriting, sig);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    SetAction(sig, OnTerminate, 0);
    sigaddset(&WhileWriting, sig);
  }
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) SetAction(sig, OnCrash, SA_RESETHAND);
}

namespace {
// Before main: every signal the programs handle is handled from the start.
const bool HandledFromTheStart =
    (Shared.wakePipe[0] = Shared.wakePipe[1] = -1,
     Shared.outFd = Shared.terminalFd = Shared.frameFd = -1, ClockMs(), InstallHandlers(), true);
}  // namespace

}  // namespace console::tty
