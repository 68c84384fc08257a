// When the next frame may go out, and the notice that stands in for a
// screen the terminal is too small for: pure functions of what they are
// given, the time included, tested on their own.
#pragma once

#include <cstddef>
#include <ctime>

namespace console::tty::frames {

// While the program draws its first screen (for a usual frame's time after
// its first frame), frames follow each other this soon, whatever the
// terminal.
inline constexpr long StartMicros = 1000;

// When frames go out: DueIn says when the next may, and the presenter's
// SetFrameTimer is the one place that arms and disarms the frame timer.
struct FrameClock {
  bool timerArmed;  // the timer will raise the next frame
  // When the last frame with something on it went out, and the first.
  timespec lastSent, firstSent;
  bool anySent;  // one has gone out
  // The last went out as the program began to wait (a delay, a prompt),
  // which it is likely to do again soon.
  bool sentBeforeWait;
};

long MicrosBetween(const timespec& from, const timespec& to);

// The first screen is being drawn at NOW.
bool Starting(const FrameClock& frames, const timespec& now, long usualMicros);

// In how many microseconds from NOW the next frame may go out (0 or less:
// at once), where frames are FRAME_MICROS apart at least now and
// USUAL_MICROS apart usually.
long DueIn(const FrameClock& frames, const timespec& now, long frameMicros, long usualMicros);

// The notice for a terminal of COLUMNS x ROWS where the screen needs
// NEEDED_COLUMNS x NEEDED_ROWS: the longest form that fits the columns,
// else the shortest, cut by the terminal. Written to OUT (SIZE bytes,
// NUL-terminated); returns its length as shown, at most COLUMNS.
std::size_t Notice(char* out, std::size_t size, int neededColumns, int neededRows, int columns,
                   int rows);

}  // namespace console::tty::frames
