// The device's bench test: search, data bus test, two loopback sweeps.
#pragma once

namespace devtest {

// The whole program; ends through ExitProgram.
[[noreturn]] void RunDevTest();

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

}  // namespace devtest
