// What the console's screen model shares with its terminal sides. Not for
// the programs: they use console.h only.
#pragma once

#include <atomic>
#include <cstdint>

#include "console/console.h"

namespace console::internal {

struct Cell {
  std::uint8_t ch;
  std::uint8_t attr;  // background << 4 | foreground
  bool operator==(const Cell&) const = default;
};

// The PC's video memory and its BIOS variables. Positions are 0-based here;
// the window bounds are inclusive screen positions.
struct ScreenState {
  Cell cells[ScreenRows][MaxColumns];
  TextMode mode;
  int columns;
  int winLeft, winTop, winRight, winBottom;
  int col, row;  // the cursor, always inside the window
  std::uint8_t attr;
  std::uint8_t cursorStart, cursorEnd;
};

inline constexpr std::uint8_t StartupAttr = 0x07;  // light grey on black

// What an attribute byte and the cursor shape mean.
constexpr int Foreground(std::uint8_t attr) { return attr & 0x0F; }
constexpr int Background(std::uint8_t attr) { return (attr >> 4) & 0x07; }
constexpr std::uint8_t WithForeground(std::uint8_t attr, int color) {
  return static_cast<std::uint8_t>((attr & 0x70) | (color & 0x0F));
}
constexpr std::uint8_t WithBackground(std::uint8_t attr, int color) {
  return static_cast<std::uint8_t>((attr & 0x0F) | ((color & 0x07) << 4));
}

extern ScreenState Screen;

// Start line 0x20 hides the cursor, as on the PC's video card.
inline bool CursorHidden(const ScreenState& screen) { return (screen.cursorStart & 0x20) != 0; }

// True from the first change after a frame until the terminal side has
// presented it.
extern bool Dirty;

// Raised from signal handlers and timers, checked at the end of every
// console call: one relaxed load on the fast path.
enum : unsigned {
  AttnBreak = 1u,    // Ctrl-Break: acted on at the next write or key read
  AttnFrame = 2u,    // a frame is due
  AttnSignal = 4u,   // a terminating signal arrived
  AttnResize = 8u,   // the terminal changed size
  AttnResume = 16u,  // continued after a stop: take the terminal back
  AttnStop = 32u,    // a stop to take (its handler recorded it)
};
extern std::atomic<unsigned> Attention;

inline bool BreakPending() { return (Attention.load(std::memory_order_relaxed) & AttnBreak) != 0; }
inline void Raise(unsigned bits) { Attention.fetch_or(bits, std::memory_order_relaxed); }
inline void Lower(unsigned bits) { Attention.fetch_and(~bits, std::memory_order_relaxed); }

// The keyboard buffer. An extended key takes two slots, 0 and its scan
// code, and goes in whole or not at all; keys beyond its room are dropped,
// as the PC's buffer drops them.
inline constexpr int KeyBufferSize = 64;
void PushKey(std::uint8_t code);
void PushExtendedKey(std::uint8_t scan);
int KeysWaiting();
std::uint8_t PopKey();  // the oldest code; only where KeysWaiting() > 0
// Of the keys waiting, how many (from the oldest) were in the buffer
// behind the last key the program took, when it took it: typed after it.
int KeysAfterTaken();

// The tests' and benchmarks' seam into the terminal side's frames: how
// many were sent, and a switch that sends every change at once instead of
// coalescing. The programs never touch them.
extern long FramesSent;
extern bool PresentAtOnce;

// Back to the state before the first console call (tests run many
// programs in one process).
void ResetState();

}  // namespace console::internal
