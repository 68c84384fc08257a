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

// The terminal and ncurses on it.
struct TerminalState {
  bool active;  // ncurses is up
  SCREEN* screen;
  termios saved;  // the modes to put back
  bool haveSaved;
  bool haveColors, colors16;
  bool ascii;  // no UTF-8 locale: ASCII and the terminal's line drawing
  short pairs[16][8];
};
extern TerminalState Terminal;

// What the terminal shows, to send only cells that changed, and when.
struct PresenterState {
  detail::Cell shown[ScreenRows][MaxColumns];
  bool shownValid;
  int shownColumns;
  bool tooSmall;
  bool timerArmed;
  timespec lastFrame, firstFrame;
  bool counted;  // a frame with something on it went out
  // The last frame went out as the program began to wait (a delay, a
  // prompt), which it is likely to do again soon.
  bool lastBeforeWait;
  // ncurses writes a frame in pieces; it is collected in this memory file
  // and goes out in one write (-1: straight to the terminal).
  int frameFd;
};
extern PresenterState Presenter;

// What the signal handlers share with the rest; plain flags only.
struct ProcessState {
  volatile std::sig_atomic_t pendingSignal;  // a terminating signal to end with
  // Set while the terminal side writes to the terminal, which blocks for as
  // long as the terminal does not read: a signal then ends the program from
  // its handler instead of waiting for the write.
  volatile std::sig_atomic_t inOutput;
  volatile std::sig_atomic_t restored;   // the terminal is back, by either path
  volatile std::sig_atomic_t continued;  // SIGCONT came: take the terminal back
  // The handlers write a byte here, so that a blocking wait wakes up even
  // when the signal comes between its last look at the flags and poll().
  int wakePipe[2];
  // While a frame is collected, standard output is the frame's file and
  // the terminal is here.
  volatile std::sig_atomic_t collecting;
  int terminalFd;
};
extern ProcessState Process;

// Presenter.
void SetUpColors();
void SetUpFrames();
void CheckSize();
void Present();
// The frame due before the program waits: it does not keep the program.
void PresentBeforeWait();
void Resize();
// The terminal's size as ncurses is to see it: ncurses keeps a size in 16
// bits and allocates every cell, and the screen is at most 80x25, so a
// larger terminal counts as MaxSide in that dimension. False when the
// size cannot be read; clamped tells whether it was cut.
constexpr int MaxSide = 512;
bool TerminalSize(int& rows, int& columns, bool& clamped);
// Writes all of it to the terminal, waiting as long as the terminal does.
void WriteAll(const char* data, std::size_t length);
// The screen's last text for the normal screen after the program, in plain
// memory only, so that a signal handler can use it. Returns the length.
std::size_t FormatFinalScreen(char* text, std::size_t capacity);

// Input.
void ReadKeys();
bool InputReady(int timeoutMs);

// Process side.
void HangUp();
void Finish();
// After a resize: where a restore from a signal handler leaves the cursor.
void UpdateEmergencyBottom();

// Time.
long MicrosSince(const timespec& then);

}  // namespace console::tty
