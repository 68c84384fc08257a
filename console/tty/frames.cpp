#include "console/tty/frames.h"

#include <cstdio>
#include <cstring>

namespace console::tty::frames {

long MicrosBetween(const timespec& from, const timespec& to) {
  return (to.tv_sec - from.tv_sec) * 1000000L + (to.tv_nsec - from.tv_nsec) / 1000;
}

bool Starting(const FrameClock& frames, const timespec& now, long usualMicros) {
  return frames.anySent && MicrosBetween(frames.firstSent, now) < usualMicros;
}

long DueIn(const FrameClock& frames, const timespec& now, long frameMicros, long usualMicros) {
  const long since = MicrosBetween(frames.lastSent, now);
  if (Starting(frames, now, usualMicros)) return StartMicros - since;
  // A program that was waiting (a sweep's delay, a prompt) gets a frame's
  // time to come back to its next wait, which presents the change within
  // the wait.
  if (frames.sentBeforeWait) return frameMicros;
  // After a quiet spell a change goes out at once, and later ones wait for
  // the rest of a frame's time.
  return frameMicros - since;
}

namespace {

// Each form takes the size the screen needs and then the terminal's.
constexpr const char* Forms[] = {
    "Terminal too small: this screen needs %dx%d, it is %dx%d",
    "Too small: needs %dx%d, is %dx%d",
    "Too small: needs %dx%d",
    "Needs %dx%d",
    "%dx%d?",
};

}  // namespace

std::size_t Notice(char* out, std::size_t size, int neededColumns, int neededRows, int columns,
                   int rows) {
  if (size == 0) return 0;
  out[0] = '\0';
  for (const char* form : Forms) {
    std::snprintf(out, size, form, neededColumns, neededRows, columns, rows);
    if (static_cast<long>(std::strlen(out)) <= columns) break;
  }
  const std::size_t length = std::strlen(out);
  return columns <= 0 ? 0 : length < static_cast<std::size_t>(columns) ? length : columns;
}

}  // namespace console::tty::frames
