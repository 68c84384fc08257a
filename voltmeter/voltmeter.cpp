/*
 * Runs the voltmeter from an empty screen to program exit. RunVoltmeter sets the text mode and
 * calls RunMeter, which finds and powers the device, takes one reading to start the extremes, then
 * repeats MeasurementPass until ESC. The passes share Readings, which the screen code displays,
 * and Samples, which fills one slot per pass.
 */
#include <algorithm>
#include <cmath>

#include "console/console.h"
#include "devlink/devlink.h"
#include "voltmeter/internal.h"

namespace voltmeter {

const char Usage[] =
    "A live voltmeter for the QJX on a parallel port (voltmeter-sim: on a\n"
    "simulated QJX), on a 40x25 text screen that a 38x24 terminal shows whole:\n"
    "the latest reading, the average and true RMS over blocks of 251 readings,\n"
    "the extremes with their times.\n"
    "\n"
    "Keys: V switches between the +/-2.5 V and +/-1.25 V ranges, R resets the\n"
    "extremes, ESC ends, Ctrl-C ends at once, Ctrl-Z stops it (fg brings it\n"
    "back). V and R reset the extremes to the reading just taken, in the range\n"
    "it was taken in.\n"
    "\n"
    "Exit codes: 0 after ESC; 1 when no device answered or the port stopped\n"
    "answering; 2 when standard input and output are not one usable terminal,\n"
    "or for an argument it does not take; 255 after Ctrl-C; 128 + n when ended\n"
    "by signal n.\n"
    "\n"
    "It takes no other arguments. See voltmeter(1).\n";

namespace internal {

MeterReadings Readings;
double Samples[WindowSize];

namespace {

TimeOfDay Now() {
  std::uint16_t hour, minute, second, hundredths;
  console::GetTimeOfDay(hour, minute, second, hundredths);
  return {hour, minute, second};
}

// Changes only a to z. An extended key's scan code passes through here too, so Insert (82) acts as
// R.
std::uint8_t UpperCase(std::uint8_t code) {
  return code >= 'a' && code <= 'z' ? static_cast<std::uint8_t>(code - ('a' - 'A')) : code;
}

void ResetExtremes() {
  Readings.Maximum = Readings.Actual;
  Readings.MaxTime = Now();
  Readings.Minimum = Readings.Actual;
  Readings.MinTime = Now();
}

}  // namespace

void ResetState() {
  Readings = {};
  std::fill(std::begin(Samples), std::end(Samples), 0.0);
  ForgetShownValues();
}

void HideCursor() { console::SetCursorShape(0x20, 0); }
void RestoreCursor() { console::SetCursorShape(11, 12); }

// Sums the whole window, so it needs all 251 slots filled. Readings alternating between +32 and
// -32 steps, one more of them positive, average 32/251 step but give an RMS of 32.
void UpdateStatistics() {
  double sum = 0.0, squares = 0.0;
  for (int i = 0; i < WindowSize; ++i) {
    sum = Samples[i] + sum;
    squares = Samples[i] * Samples[i] + squares;
  }
  Readings.Average = sum / WindowSize;
  Readings.TrueRMS = std::sqrt(squares / WindowSize);
}

bool MeasurementPass(LoopState& loop) {
  Readings.Actual = devlink::ReadAbs(Readings.WideRange);
  Samples[loop.SampleIndex] = Readings.Actual;
  // Shown before the comparisons below, so a new extreme reaches the screen one pass later.
  ShowValues();
  if (Readings.Actual > Readings.Maximum) {
    Readings.Maximum = Readings.Actual;
    Readings.MaxTime = Now();
  }
  if (Readings.Actual < Readings.Minimum) {
    Readings.Minimum = Readings.Actual;
    Readings.MinTime = Now();
  }
  if (loop.SampleIndex < WindowSize - 1) {
    ++loop.SampleIndex;
  } else {
    // Slot 250 was just filled: the next block overwrites this one from slot 0, and the new
    // statistics appear in the next pass.
    loop.SampleIndex = 0;
    UpdateStatistics();
  }
  if (console::KeyWaiting()) {
    loop.LastKey = UpperCase(console::ReadKeyCode());
    if (loop.LastKey == 'V') {
      Readings.WideRange = !Readings.WideRange;
      devlink::SetRange(Readings.WideRange);
    }
    if (loop.LastKey == 'R' || loop.LastKey == 'V') {
      ResetExtremes();
      // Redrawing updates the range text and blanks the value fields, which the next pass fills
      // again.
      DrawScreen();
    }
  }
  return loop.LastKey != console::Esc;
}

bool RunMeter() {
  devlink::FindDevice();
  // Without a device there is no port: nothing more may touch it.
  if (devlink::PortBase == 0) return false;
  devlink::SetPower(true);
  Readings.WideRange = true;
  // Without this reading the extremes would start at 0, and an input that stays negative would
  // never lower the maximum. It does not enter the window.
  Readings.Actual = devlink::ReadAbs(Readings.WideRange);
  ResetExtremes();
  DrawScreen();
  devlink::SetRange(Readings.WideRange);

  LoopState loop{0, 0};
  while (MeasurementPass(loop)) {
  }
  devlink::SetPower(false);
  return true;
}

}  // namespace internal

void RunVoltmeter() {
  using namespace console;
  using namespace internal;
  SetTextMode(Mode40);
  HideCursor();
  const bool found = RunMeter();
  SetTextMode(Mode80);
  RestoreCursor();
  // Clearing comes before the message, which would otherwise be wiped.
  ClearScreen();
  if (!found) {
    WriteText("QJX not found. Exiting...");
    WriteLine();
    ExitProgram(1);
  }
  ExitProgram(0);
}

}  // namespace voltmeter
