// devtest's own parts, for its files, the tests and the benchmarks,
// apart from what the programs use (devtest.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devlink/devlink.h"
#include "devtest/devtest.h"

namespace devtest::internal {

// Writes the prompt and waits until a key is waiting; the key stays in
// the keyboard buffer for the next EscapeCheck.
void ContinuePrompt();
// Takes one waiting key code, if any; ESC ends the program with code 0.
void EscapeCheck();

void DataBusTest();
void LoopbackTest();

// The sweeps that LoopbackTest runs, each with its record in the summary.
inline constexpr int SweepCount = 2;
struct Sweep {
  int record;  // 0 to SweepCount - 1, in the order they run
  bool wide;
  double start, step, tolerance;
  const char* header;
  const char* name;  // in the summary
};
// Each sweep steps the output up from the bottom of its range, a code a row.
inline constexpr Sweep WideSweep{.record = 0,
                                 .wide = true,
                                 .start = -devlink::WideScale,
                                 .step = devlink::WideScale / 128,
                                 .tolerance = 0.02,
                                 .header = "  SETBYTE     READABS     ERROR",
                                 .name = "+/-2.5 V"};
inline constexpr Sweep NarrowSweep{.record = 1,
                                   .wide = false,
                                   .start = -devlink::NarrowScale,
                                   .step = devlink::NarrowScale / 128,
                                   .tolerance = 0.04,
                                   .header = "  SETBYTE      READABS      ERROR",
                                   .name = "+/-1.25 V"};
void LoopbackSweep(const Sweep& sweep);

// What the stages found, kept as they run from the very values that the
// screen shows, for the summary at the end. A stage counts as begun from
// the moment its title shows. Fixed in size: one record per stage.
struct BusResult {
  int tested = 0;  // values written and read back
  int wrong = 0;
  std::uint8_t firstWrote = 0, firstRead = 0;
};
struct SweepResult {
  const Sweep* sweep = nullptr;  // the sweep once begun, else none
  int rows = 0;                  // rows measured
  int beyond = 0;
  // The row with the largest error, the first of equals.
  double largestError = -1, largestSet = 0, largestRead = 0;
};
struct Results {
  std::uint16_t base = 0;  // where the device answered; 0 before or without it
  bool busBegun = false;
  BusResult bus;
  SweepResult sweeps[SweepCount];  // by each sweep's record
};
extern Results Found;

// The summary's lines, without the program's name; where names what serves
// the base ("/dev/parport0").
std::vector<std::string> SummaryLines(const Results& results, const std::string& where);

// Takes one waiting key code and returns it, or -1 when none waits; ESC
// ends the program with exit code 0.
int TakeKey();

}  // namespace devtest::internal
