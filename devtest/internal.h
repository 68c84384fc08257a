// devtest's own parts, for its two files, the tests and the benchmarks;
// the programs use devtest.h.
#pragma once

#include "devtest/devtest.h"

namespace devtest {

// Writes the prompt and waits until a key is waiting; the key stays in
// the keyboard buffer for the next EscapeCheck.
void ContinuePrompt();
// Takes one waiting key code, if any; ESC ends the program with code 0.
void EscapeCheck();

void DataBusTest();
void LoopbackTest();

struct Sweep {
  bool wide;
  double start, step, tolerance;
  const char* header;
};
inline constexpr Sweep WideSweep{true, -2.5, 2.5 / 128, 0.02, "  SETBYTE     READABS     ERROR"};
inline constexpr Sweep NarrowSweep{false, -1.25, 1.25 / 128, 0.04,
                                   "  SETBYTE      READABS      ERROR"};
void LoopbackSweep(const Sweep& sweep);

// Takes one waiting key code and returns it, or -1 when none waits; ESC
// ends the program with exit code 0.
int TakeKey();

}  // namespace devtest
