// When the next frame may go out, and the notice for a terminal too small:
// the presenter's pure functions, at the times and sizes where they turn.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/tty/frames.h"

namespace {

using console::tty::frames::FrameClock;

timespec At(long micros) { return {micros / 1000000, (micros % 1000000) * 1000}; }

TEST(FrameClock, WhenTheNextFrameMayGoOut) {
  constexpr long Usual = 17000, Slow = 50000;
  struct Case {
    const char* what;
    bool anySent, sentBeforeWait;
    long first, last, now;  // in microseconds
    long frame;             // the least time between frames now
    long dueIn;
  } cases[] = {
      {"nothing sent yet: at once", false, false, 0, 0, 5'000'000, Usual, Usual - 5'000'000},
      {"the first screen: 0.1 ms after the last", true, false, 1'000'000, 1'000'200, 1'000'300,
       Usual, 900},
      {"the first screen, its frames 1 ms apart already", true, false, 1'000'000, 1'000'000,
       1'002'000, Usual, -1000},
      {"the first screen's time is over: a frame's time", true, false, 1'000'000, 1'016'000,
       1'017'000, Usual, 16000},
      {"after a quiet spell: at once", true, false, 1'000'000, 2'000'000, 3'000'000, Usual,
       Usual - 1'000'000},
      {"the rest of a frame's time", true, false, 1'000'000, 2'000'000, 2'005'000, Usual, 12000},
      {"a slow link's longer frame", true, false, 1'000'000, 2'000'000, 2'005'000, Slow, 45000},
      {"sent before a wait: a whole frame's time", true, true, 1'000'000, 2'000'000, 3'000'000,
       Usual, Usual},
      {"sent before a wait, in the first screen: still soon", true, true, 1'000'000, 1'000'500,
       1'000'600, Usual, 900},
      {"across a second's boundary", true, false, 1'000'000, 1'999'990, 2'000'010, Usual, 16980},
  };
  for (const Case& c : cases) {
    FrameClock frames{};
    frames.anySent = c.anySent;
    frames.sentBeforeWait = c.sentBeforeWait;
    frames.firstSent = At(c.first);
    frames.lastSent = At(c.last);
    EXPECT_EQ(console::tty::frames::DueIn(frames, At(c.now), c.frame, Usual), c.dueIn) << c.what;
  }
}

TEST(Notice, TheLongestFormThatFitsAtLeastItsFirstCharacter) {
  struct Case {
    int columns, rows;
    const char* shown;
  } cases[] = {
      {80, 24, "Terminal too small: this screen needs 38x25, it is 80x24"},
      {56, 24, "Terminal too small: this screen needs 38x25, it is 56x24"},  // exactly
      {55, 24, "Too small: needs 38x25, is 55x24"},
      {32, 10, "Too small: needs 38x25, is 32x10"},
      {31, 10, "Too small: needs 38x25"},
      {22, 9, "Too small: needs 38x25"},
      {21, 9, "Needs 38x25"},
      {11, 5, "Needs 38x25"},
      {10, 5, "38x25?"},
      {6, 3, "38x25?"},
      {3, 2, "38x"},  // cut by the terminal
      {1, 1, "3"},
      {0, 0, ""},
  };
  for (const Case& c : cases) {
    char out[96];
    const std::size_t length =
        console::tty::frames::Notice(out, sizeof out, 38, 25, c.columns, c.rows);
    EXPECT_EQ(std::string(out, length), c.shown) << c.columns << "x" << c.rows;
  }
  // A buffer too small for the longest form still ends in NUL.
  char small[8];
  EXPECT_EQ(console::tty::frames::Notice(small, sizeof small, 38, 25, 80, 24), 7u);
  EXPECT_EQ(std::strlen(small), 7u);
}

}  // namespace
