// The voltmeter's own parts, for its two files, the tests and the
// benchmarks, apart from what the programs use (voltmeter.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "voltmeter/voltmeter.h"

namespace voltmeter::internal {

struct TimeOfDay {
  std::uint16_t Hour, Minute, Second;
};

struct MeterReadings {
  double Actual, Average, TrueRMS, Maximum, Minimum;
  TimeOfDay MaxTime, MinTime;
  bool WideRange;
};

inline constexpr int WindowSize = 251;

// The meter's record and its sample window: module state, zero at start.
extern MeterReadings Readings;
extern double Samples[WindowSize];

// Starts the device, measures until ESC, stops the device. False when no
// device answered, in which case the port was not touched after the search.
bool RunMeter();

// The measurement loop's own state, and one pass of it: a reading into
// the window, the values shown, extremes and statistics, at most one key.
// Returns false once ESC has been read.
struct LoopState {
  std::uint16_t SampleIndex;
  std::uint8_t LastKey;
};
bool MeasurementPass(LoopState& loop);
void UpdateStatistics();
void HideCursor();
void RestoreCursor();

// The screen.
void WriteAt(int column, int row, std::string_view text);
void DrawFrame(std::uint8_t column, std::uint8_t row, std::uint8_t innerWidth,
               std::uint8_t innerHeight);
void DrawScreen();
void ShowValues();

// Back to the state at program start (tests run many flows in one process).
void ResetState();
// ShowValues writes every field again at its next call; whatever clears or
// redraws the screen calls it.
void ForgetShownValues();

}  // namespace voltmeter::internal
