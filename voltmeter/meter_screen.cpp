// The meter's one screen: title, labels, frames, range line and key help,
// and the fields that each pass writes over in place.
#include <cmath>

#include "console/console.h"
#include "voltmeter/internal.h"

namespace voltmeter::internal {
namespace {

void WriteTime(const TimeOfDay& t) {
  console::WriteInt(t.Hour, 2);
  console::WriteText(":");
  console::WriteInt(t.Minute, 2);
  console::WriteText(":");
  console::WriteInt(t.Second, 2);
}

void ShowField(double value, int row, bool signColumn) {
  console::MoveCursor(18, row);
  console::WriteReal(std::fabs(value), 1, 2);
  console::WriteText(" V");
  if (signColumn) WriteAt(17, row, value < 0 ? "-" : " ");
}

// What ShowValues last wrote into each field. The screen already shows a
// field whose value is the same: it is not written again until something
// clears or redraws the screen.
struct ShownFields {
  bool valid;
  double value[5];
  TimeOfDay maxTime, minTime;
};
ShownFields Shown;

bool SameTime(const TimeOfDay& a, const TimeOfDay& b) {
  return a.Hour == b.Hour && a.Minute == b.Minute && a.Second == b.Second;
}

}  // namespace

void ForgetShownValues() { Shown.valid = false; }

void WriteAt(int column, int row, std::string_view text) {
  console::MoveCursor(column, row);
  console::WriteText(text);
}

void DrawFrame(std::uint8_t column, std::uint8_t row, std::uint8_t innerWidth,
               std::uint8_t innerHeight) {
  // Corner, run, corner: at most 257 characters.
  char top[257], side[257], bottom[257];
  top[0] = '\xC9';
  side[0] = '\xBA';
  bottom[0] = '\xC8';
  for (int i = 1; i <= innerWidth; ++i) {
    top[i] = bottom[i] = '\xCD';
    side[i] = ' ';
  }
  top[innerWidth + 1] = '\xBB';
  side[innerWidth + 1] = '\xBA';
  bottom[innerWidth + 1] = '\xBC';
  const std::size_t length = innerWidth + 2u;
  WriteAt(column, row, {top, length});
  for (int r = row + 1; r <= row + innerHeight; ++r) WriteAt(column, r, {side, length});
  WriteAt(column, row + innerHeight + 1, {bottom, length});
}

void DrawScreen() {
  using namespace console;
  ForgetShownValues();
  SetTextColor(10);
  SetBackground(0);
  ClearScreen();
  WriteAt(10, 1, "QJX VoltMeter - Ver1.0");
  SetTextColor(7);
  WriteAt(1, 4, "Actual  Value:");
  WriteAt(1, 7, "Average Value:");
  WriteAt(1, 10, "TrueRMS Value:");
  WriteAt(1, 13, "Maximum Value:");
  WriteAt(1, 16, "Minimum Value:");
  SetTextColor(15);
  DrawFrame(15, 3, 10, 1);
  DrawFrame(15, 6, 10, 1);
  DrawFrame(15, 9, 10, 1);
  DrawFrame(15, 12, 10, 1);
  DrawFrame(27, 12, 10, 1);
  DrawFrame(15, 15, 10, 1);
  DrawFrame(27, 15, 10, 1);
  SetTextColor(15);
  WriteAt(8, 21, "(V)oltage range - ");
  SetTextColor(12);
  WriteText(Readings.WideRange ? "+/- 2.5V " : "+/- 1.25V");
  SetTextColor(15);
  WriteAt(8, 22, "(R)eset min/max");
  WriteAt(16, 24, "ESC-Quit");
}

void ShowValues() {
  console::SetTextColor(12);
  struct Field {
    double value;
    int row;
    bool signColumn;
  };
  const Field fields[5] = {{Readings.Actual, 4, true},
                           {Readings.Average, 7, true},
                           {Readings.TrueRMS, 10, false},
                           {Readings.Maximum, 13, true},
                           {Readings.Minimum, 16, true}};
  // A Ctrl-Break acts at the end of the next write: with one waiting, the
  // first field goes out as if every field were written.
  const bool writeAnyway = console::BreakWaiting();
  for (int i = 0; i < 5; ++i)
    if (!Shown.valid || writeAnyway || !(fields[i].value == Shown.value[i])) {
      ShowField(fields[i].value, fields[i].row, fields[i].signColumn);
      Shown.value[i] = fields[i].value;
    }
  if (!Shown.valid || !SameTime(Readings.MaxTime, Shown.maxTime)) {
    console::MoveCursor(29, 13);
    WriteTime(Readings.MaxTime);
    Shown.maxTime = Readings.MaxTime;
  }
  if (!Shown.valid || !SameTime(Readings.MinTime, Shown.minTime)) {
    console::MoveCursor(29, 16);
    WriteTime(Readings.MinTime);
    Shown.minTime = Readings.MinTime;
  } else {
    console::MoveCursor(37, 16);  // where writing it would leave the cursor
  }
  Shown.valid = true;
}

}  // namespace voltmeter::internal
