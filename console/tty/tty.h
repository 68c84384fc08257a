// What the files of the terminal side share: their state, one struct per
// job, and the few calls that cross between them. The presenter
// (present.cpp) mirrors the screen model; input (input.cpp) turns
// terminal bytes into keys; the process side (process.cpp) owns start,
// taking the terminal back after a stop, and the normal end; the handlers,
// the owner's transitions and the one list of restore steps live in
// restore.cpp, the final screen's text in final_screen.cpp, when the next
// frame may go out and the notice in frames.cpp; terminfo.cpp
// reads the terminal's entry; time.cpp the delay and the clocks. Not for
// the programs.
#pragma once

#include <curses.h>
#include <termios.h>

#include <csignal>
#include <cstddef>
#include <ctime>

#include "console/internal.h"
#include "console/tty/final_screen.h"
#include "console/tty/frames.h"
#include "console/tty/owner.h"

namespace console::tty {

using final::AnsiOfPc;

// The terminal and ncurses on it.
struct TerminalState {
  SCREEN* screen;
  bool colors16;
  short pairs[16][8];
};
extern TerminalState Terminal;

using frames::FrameClock;

// What the terminal shows, to send only cells that changed, and when.
struct PresenterState {
  internal::Cell shown[ScreenRows][MaxColumns];
  bool shownValid;
  int shownColumns;
  bool tooSmall;
  // The smallest terminal that shows every cell holding a character,
  // which the notice names.
  int neededColumns, neededRows;
  FrameClock frames;
};
extern PresenterState Presenter;

// Who owns the terminal (an Owner, owner.h): moved only by MoveOwner.
// One state that the main path and the handlers share.

// Everything the signal handlers read, in one place. The main thread fills
// the strings and settings while no handler can use them (before Ours, or
// with the stops blocked); after that only these change:
struct SharedWithHandlers {
  volatile std::sig_atomic_t owner;  // an Owner, by MoveOwner only
  // A terminating signal to end with: set by its handler, taken by the
  // main path at its next console call (Service), never cleared.
  volatile std::sig_atomic_t pendingSignal;
  // The signal the program dies of once its end is done: set by the main
  // path as it ends for pendingSignal, or by a handler after the end.
  volatile std::sig_atomic_t exitSignal;
  // SIGCONTs seen, counted by its handler: a stop that did not happen
  // (an orphaned process group) shows as none.
  volatile std::sig_atomic_t continues;
  // The terminal's size as ncurses sees it, and where a stop leaves the
  // cursor: set at the start and at every resize (UpdateRestoreBottom).
  volatile std::sig_atomic_t lines, columns;
  char bottom[32];
  volatile std::sig_atomic_t bottomLength;  // 0 while bottom is rewritten
  // (What the terminal owes, the status requests in flight, is the
  // pacing's: pacing::Flight.)
  // A stop for the main path to take at its next console call or wait:
  // its signal (0: none; SIGCONT drops it, as the kernel drops a pending
  // stop), and what the terminal's input held when it came, typed before
  // it and so the program's.
  volatile std::sig_atomic_t stopSignal;
  volatile std::sig_atomic_t typedBeforeStop;
  // Counted up by each handler whose signal must act now (a stop, a break,
  // an end, a continue into the background): a wait of the main path's
  // that began before it gives up, so that its caller acts.
  volatile std::sig_atomic_t interrupts;
  // The last frame was given up before the terminal took all of it.
  volatile std::sig_atomic_t frameCut;
  // A frame that ends in a status request is being sent: a handler that
  // comes meanwhile cannot tell whether the request went out, but where
  // the write waits for the terminal to take more (writeWaits).
  volatile std::sig_atomic_t requestGoing;
  volatile std::sig_atomic_t writeWaits;
  // The restore asked for the cursor's position and waits for the report:
  // a handler's end that comes meanwhile takes the answers up to it.
  volatile std::sig_atomic_t positionOwed;
  // The handlers write a byte here, so that a blocking wait wakes up even
  // when the signal comes between its last look at the flags and poll().
  int wakePipe[2];
  // An open of the terminal of our own, non-blocking, for all we send (-1:
  // none could be made, and frames go to terminalFd, blocking); standard
  // output's own open, put back after a frame was collected; the frame's
  // memory file.
  int outFd, terminalFd, frameFd;
  termios saved;  // the modes to put back
  bool haveSaved;
  // The kernel lets keys typed during a restore go back to the terminal's
  // input (TIOCSTI): legacy_tiocsti, or the right to it.
  bool giveBack;
  bool colors, ascii;  // how the final screen is written
  bool alternate;      // the terminal has an alternate screen (rmcup)
  // Synchronized output (terminfo's Sync, none where it has none).
  char syncBegin[16], syncEnd[16];
  std::size_t syncBeginLength, syncEndLength;
  // What the restore sends, from the terminal's entry: the resets (CAN,
  // sgr0, op, cnorm, rmkx); the
  // alternate screen cleared and left; on a terminal without one, the
  // top-left corner and the erases to the end of a line and of the screen,
  // for the final screen written over the program's own.
  char reset[256];
  std::size_t resetLength;
  char leave[256];
  std::size_t leaveLength;
  char home[32], eraseLine[16], eraseBelow[16];
  std::size_t homeLength, eraseLineLength, eraseBelowLength;
};
extern SharedWithHandlers Shared;

// Restore side (restore.cpp): the handlers and the transitions.
// The owner after MOVE (owner.h's table; none where it has no such move
// from the owner now): the one place it changes.
void MoveOwner(Move move);
// Installed at load, before main: a signal is handled from the first.
void InstallHandlers();
// Untouched -> SettingUp: the stops and resizes blocked until SetUpDone.
void BeginSetUp();
// SettingUp -> Ours; what was blocked acts now.
void SetUpDone();
// A frame's writes, for as long as it lives: Ours -> Framing -> Ours (or
// Stopped, where it was continued in the background meanwhile). The stops
// and the ends wait while it writes; while the terminal keeps it waiting
// their handlers record them, and the frame gives up for the main path to
// act. sending() is false where the terminal is not ours (stopped, ending).
class FrameOut {
 public:
  FrameOut();
  ~FrameOut();
  FrameOut(const FrameOut&) = delete;
  FrameOut& operator=(const FrameOut&) = delete;
  bool sending() const { return sending_; }
  // Writes all of it while the frame lasts.
  bool Send(const char* data, std::size_t length) const;

 private:
  bool sending_;
  bool blocked_;
  std::sig_atomic_t interrupts_;  // when it began: a signal since gives it up
  sigset_t before_;
};
// Pieces of TakeBack that touch the signals: the stops held off while
// the owner changes, the transition itself, and a stop as the terminal
// would make it (SIGTTOU).
void BlockStops(sigset_t& before);
void UnblockStops(const sigset_t& before);
void Resumed();
void StopAgain();
// A stop that its handler recorded, taken on the main path: the terminal
// put back, then the stop itself; back once continued (AttnResume), or at
// once where no stop happened or an end came meanwhile.
void StopHere();
// What the restore gives back to the shell, typed ahead: also the keys the
// program left in its keyboard buffer at its end.
void KeepTypedForShell(const char* bytes, std::size_t length);
// The keys kept at the normal end, given back after every atexit handler's
// words, just before the shell's prompt.
void GiveTypedBackAtExit();
// Back from a stop that a process sent: the keys typed for the program
// before it, in the terminal's input again.
void GiveProgramKeysBack();
void IgnoreStops();
// The normal end, on the main path: the same restore steps as a handler's,
// waiting for the terminal as long as it takes. Ends in Ended.
void GiveBackAtEnd();
// Standard output to the frame's file and back: the swap and its undo.
void BeginCollect();
void EndCollect();
// Whether the terminal's foreground is this process's (or that cannot be
// told): only then may it write to the terminal.
bool Foreground();
// Dies of the signal, with its default action (128 + n to a shell).
[[noreturn]] void DieOf(int sig);
// The terminal, for what we send: the private open, or standard output's.
int OutFd() noexcept;
// Milliseconds on the monotonic clock since the program was loaded; a
// time that many ms from now, and the ms from now until a time.
int ClockMs() noexcept;
int MsLater(int ms) noexcept;
int MsUntil(int then) noexcept;

// Presenter.
void SetUpColors();
void SetUpFrames();
void CheckSize();
void Present();
// The frame due before the program waits: it does not keep the program.
void PresentBeforeWait();
// Microseconds until a change may go out (0 or less: now).
long FrameDueIn();
// Arms the frame timer for that long; 0 disarms it.
void SetFrameTimer(long micros);
void Resize();
// Whether answers to status requests are still awaited (none is, once
// their time is up), and how long they may take yet, in ms (-1: none).
bool AnswerDue();
int AnswerDueInMs();
// Answers came: the frame that waited for them goes out.
void AnswerCame(std::size_t answers);
// The terminal's size as ncurses is to see it: ncurses keeps a size in 16
// bits and allocates every cell, and the screen is at most 80x25, so a
// larger terminal counts as MaxSide in that dimension. False when the
// size cannot be read; clamped tells whether it was cut.
constexpr int MaxSide = 256;
bool TerminalSize(int& rows, int& columns, bool& clamped);

// Input.
void ReadKeys();
bool InputReady(int timeoutMs);  // -1: for as long as it takes
bool InputWithin(const timespec* timeout);
// Input to read now: the terminal has some, or the start of an answer
// waited for a rest that is no longer due.
bool InputToRead();
// How long input is watched for now, in ms: the answers awaited, the start
// of one held (-1: neither).
int InputWaitMs();

// Process side (process.cpp).
// Back from a stop (main path): Stopped -> Ours once the program is in
// the foreground again; in the background it stops again, as the terminal
// would stop it at its first write. False where a terminating signal came
// meanwhile: the caller ends.
bool TakeBack();
void HangUp();
void Finish();
// After a resize: the height and where a stop leaves the cursor.
void UpdateRestoreBottom(int rows, int columns);

// Time.
timespec Now();  // CLOCK_MONOTONIC
long MicrosSince(const timespec& then);

}  // namespace console::tty
