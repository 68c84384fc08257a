// What the files of the terminal side share: their state, one struct per
// job, and the few calls that cross between them. The presenter
// (tty_present.cpp) mirrors the screen model; input (tty_input.cpp) turns
// terminal bytes into keys; the process side (tty_process.cpp) owns start,
// signals, exit and every restore of the terminal; tty_time.cpp the delay
// and the clock. Not for the programs.
#pragma once

#include <curses.h>
#include <termios.h>

#include <csignal>
#include <cstddef>
#include <ctime>

#include "console/internal.h"

namespace console::tty {

// The PC's colour order (BGR) as ANSI's (RGB).
inline constexpr int AnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The terminal and ncurses on it.
struct TerminalState {
  SCREEN* screen;
  bool colors16;
  short pairs[16][8];
};
extern TerminalState Terminal;

// When frames go out, all of it: FrameDueIn says when the next may, and
// SetFrameTimer is the one place that arms and disarms the frame timer.
struct FrameClock {
  bool armed;            // the timer will raise the next frame
  timespec last, first;  // the last frame with something on it, the first
  bool counted;          // one went out
  // The last went out as the program began to wait (a delay, a prompt),
  // which it is likely to do again soon.
  bool beforeWait;
};

// What the terminal shows, to send only cells that changed, and when.
struct PresenterState {
  detail::Cell shown[ScreenRows][MaxColumns];
  bool shownValid;
  int shownColumns;
  bool tooSmall;
  FrameClock frames;
};
extern PresenterState Presenter;

// Everything the signal handlers read, in one place (tty_restore.cpp,
// where all they may run lives). The main thread fills the strings and
// settings before ncurses is up (active) and changes only the flags after.
struct HandlerShared {
  volatile std::sig_atomic_t active;         // ncurses is up
  volatile std::sig_atomic_t pendingSignal;  // a terminating signal to end with
  // Set while the terminal side writes to the terminal, which blocks for as
  // long as the terminal does not read: a signal then ends the program from
  // its handler instead of waiting for the write.
  volatile std::sig_atomic_t inOutput;
  volatile std::sig_atomic_t restored;   // the terminal is back, by either path
  volatile std::sig_atomic_t continued;  // back from a stop: take the terminal back
  // A stop put the terminal back, and it has not been taken back since: it
  // is the shell's, and an end in the meantime (kill %1 on the stopped
  // job) must not write to it.
  volatile std::sig_atomic_t putBack;
  // While a frame is collected, standard output is the frame's file and
  // the terminal is at terminalFd.
  volatile std::sig_atomic_t collecting;
  volatile std::sig_atomic_t dropFrame;      // a stop came: the frame is not sent
  volatile std::sig_atomic_t printingFinal;  // the normal end writes the final screen
  // The handlers write a byte here, so that a blocking wait wakes up even
  // when the signal comes between its last look at the flags and poll().
  int wakePipe[2];
  int terminalFd, frameFd;
  termios saved;  // the modes to put back
  bool haveSaved;
  bool colors, ascii;  // how the final screen is written
  // What endwin() sends to put the terminal back: the resets, the start of
  // the bottom line (where endwin() leaves the cursor, and where the final
  // screen starts on a terminal without an alternate screen; new at every
  // resize) and the alternate screen cleared and left.
  char reset[256];
  std::size_t resetLength;
  char bottom[32];
  volatile std::sig_atomic_t bottomLength;
  char leave[64];
  std::size_t leaveLength, leaveClearLength;
};
extern HandlerShared Shared;

// Restore side (tty_restore.cpp).
void InstallHandlers();
// Standard output to the frame's file and back: the swap and its undo.
void BeginCollect();
void EndCollect();
// The screen's last text for the normal screen after the program, made in
// plain memory only, as a signal handler can. Returns it and its length.
const char* FinalScreen(std::size_t& length);
// What a terminal without colours shows for a cell.
enum MonoFlag : unsigned { MonoBold = 1, MonoUnderline = 2, MonoReverse = 4 };
unsigned MonoFlags(detail::Cell cell);
bool BlankCell(detail::Cell cell);
// Ctrl-Z and the like no longer stop a program that is ending.
void IgnoreStops();
// Dies of the signal, with its default action (128 + n to a shell).
[[noreturn]] void DieOf(int sig);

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
// The terminal's size as ncurses is to see it: ncurses keeps a size in 16
// bits and allocates every cell, and the screen is at most 80x25, so a
// larger terminal counts as MaxSide in that dimension. False when the
// size cannot be read; clamped tells whether it was cut.
constexpr int MaxSide = 512;
bool TerminalSize(int& rows, int& columns, bool& clamped);
// Writes all of it to the terminal, waiting as long as the terminal does.
void WriteAll(const char* data, std::size_t length);

// Input.
void ReadKeys();
bool InputReady(int timeoutMs);

// Process side.
void HangUp();
void Finish();
// After a resize: where a restore from a signal handler leaves the cursor.
void UpdateRestoreBottom();

// Time.
long MicrosSince(const timespec& then);

}  // namespace console::tty
