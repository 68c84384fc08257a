// The loopback sweeps: the output stepped through one range, the input
// read back after each step, every row coloured by its error.
#include "console/console.h"
#include "devlink/devlink.h"
#include "devtest/internal.h"

namespace devtest::internal {
namespace {

double SetValue, ReadValue, Error;
unsigned RowIndex;

void WriteNumber(double value) { console::WriteReal(value, 2, 4); }

// Kept just before the row's last number is written: a Ctrl-C acts at the
// end of a write, so a row is counted exactly when all its numbers show.
void Note(SweepResult& result, bool within) {
  ++result.rows;
  if (!within) ++result.beyond;
  if (Error > result.largestError) {
    result.largestError = Error;
    result.largestSet = SetValue;
    result.largestRead = ReadValue;
  }
}

// The sweep holds at its prompt so that the cable can be connected: the
// key that answered the previous prompt is taken first (an extended key
// whole), then a fresh one is waited for and left for the first row's
// ESC check.
void HoldForFreshKey() {
  if (TakeKey() == 0) TakeKey();
  console::WaitKey();
}

}  // namespace

void LoopbackSweep(const Sweep& sweep) {
  using namespace console;
  ClearScreen();
  SetTextColor(7);
  // Begun as its title shows: a Ctrl-C acts at the end of that write.
  SweepResult& result = Found.sweeps[sweep.record];
  result = SweepResult{.sweep = &sweep};
  WriteText("Testing LoopBack on QJX.");
  WriteLine();
  WriteText("This requires connection of Input and Output.");
  WriteLine();
  WriteText(sweep.header);
  WriteLine();
  WriteText("Press any key when ready...");
  WriteLine();
  HoldForFreshKey();
  SetWindow(1, 4, 80, 25);
  SetValue = sweep.start;
  devlink::SetRange(sweep.wide);
  for (RowIndex = 0; RowIndex <= 255; ++RowIndex) {
    devlink::SetByte(SetValue, sweep.wide);
    DelayMs(50);
    ReadValue = devlink::ReadAbs(sweep.wide);
    Error = SetValue <= ReadValue ? ReadValue - SetValue : SetValue - ReadValue;
    const bool within = Error <= sweep.tolerance;
    SetTextColor(within ? 15 : 12);
    WriteText("  ");
    WriteNumber(SetValue);
    WriteText("      ");
    WriteNumber(ReadValue);
    WriteText("      ");
    Note(result, within);
    WriteNumber(Error);
    WriteLine();
    EscapeCheck();
    SetValue += sweep.step;
  }
  WriteLine();
  ContinuePrompt();
  SetWindow(1, 1, 80, 25);
}

void LoopbackTest() {
  LoopbackSweep(WideSweep);
  LoopbackSweep(NarrowSweep);
}

}  // namespace devtest::internal
