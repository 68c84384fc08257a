// The meter's one screen: title, labels, frames, range line and key help,
// and the fields that each pass writes over in place.
#include <cmath>
#include <iterator>

#include "console/console.h"
#include "voltmeter/internal.h"

namespace voltmeter::internal {
namespace {

// The screen's colours.
constexpr struct {
  int title, label, frame, value, keys, range;
} Colour{.title = 10, .label = 7, .frame = 15, .value = 12, .keys = 15, .range = 12};

// A reading's row: its label, its value in a frame beside it, and for an
// extreme the time of day in a second frame.
struct MeterRow {
  const char* label;
  int row;
  double MeterReadings::* value;
  bool signColumn;  // a minus sign before the value (the RMS has none)
  TimeOfDay MeterReadings::* time;
};
constexpr MeterRow Rows[] = {
    {"Actual  Value:", 4, &MeterReadings::Actual, true, nullptr},
    {"Average Value:", 7, &MeterReadings::Average, true, nullptr},
    {"TrueRMS Value:", 10, &MeterReadings::TrueRMS, false, nullptr},
    {"Maximum Value:", 13, &MeterReadings::Maximum, true, &MeterReadings::MaxTime},
    {"Minimum Value:", 16, &MeterReadings::Minimum, true, &MeterReadings::MinTime},
};
constexpr int RowCount = static_cast<int>(std::size(Rows));
// Where each part stands: the frames' inner width is 10.
constexpr int LabelColumn = 1, ValueFrame = 15, SignColumn = 17, ValueColumn = 18, TimeFrame = 27,
              TimeColumn = 29, TimeWidth = 8;

void WriteTime(const TimeOfDay& t) {
  console::WriteInt(t.Hour, 2);
  console::WriteText(":");
  console::WriteInt(t.Minute, 2);
  console::WriteText(":");
  console::WriteInt(t.Second, 2);
}

void ShowField(double value, int row, bool signColumn) {
  console::MoveCursor(ValueColumn, row);
  console::WriteReal(std::fabs(value), 1, 2);
  console::WriteText(" V");
  if (signColumn) WriteAt(SignColumn, row, value < 0 ? "-" : " ");
}

// What ShowValues last wrote into each field. The screen already shows a
// field whose value is the same: it is not written again until something
// clears or redraws the screen.
struct ShownFields {
  bool valid;
  double value[RowCount];
  TimeOfDay time[RowCount];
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
  SetTextColor(Colour.title);
  SetBackground(0);
  ClearScreen();
  WriteAt(10, 1, "QJX VoltMeter - Ver1.0");
  SetTextColor(Colour.label);
  for (const MeterRow& r : Rows) WriteAt(LabelColumn, r.row, r.label);
  SetTextColor(Colour.frame);
  for (const MeterRow& r : Rows) {
    DrawFrame(ValueFrame, static_cast<std::uint8_t>(r.row - 1), 10, 1);
    if (r.time != nullptr) DrawFrame(TimeFrame, static_cast<std::uint8_t>(r.row - 1), 10, 1);
  }
  SetTextColor(Colour.keys);
  WriteAt(8, 21, "(V)oltage range - ");
  SetTextColor(Colour.range);
  WriteText(Readings.WideRange ? "+/- 2.5V " : "+/- 1.25V");
  SetTextColor(Colour.keys);
  WriteAt(8, 22, "(R)eset min/max");
  WriteAt(16, 24, "ESC-Quit");
}

void ShowValues() {
  console::SetTextColor(Colour.value);
  // A Ctrl-Break acts at the end of the next write: with one waiting, the
  // first field goes out as if every field were written.
  const bool writeAnyway = console::BreakWaiting();
  for (int i = 0; i < RowCount; ++i) {
    const double value = Readings.*Rows[i].value;
    if (!Shown.valid || writeAnyway || !(value == Shown.value[i])) {
      ShowField(value, Rows[i].row, Rows[i].signColumn);
      Shown.value[i] = value;
    }
  }
  bool lastTimeWritten = false;
  int lastTimeRow = 0;
  for (int i = 0; i < RowCount; ++i) {
    if (Rows[i].time == nullptr) continue;
    const TimeOfDay& time = Readings.*Rows[i].time;
    lastTimeRow = Rows[i].row;
    lastTimeWritten = !Shown.valid || !SameTime(time, Shown.time[i]);
    if (lastTimeWritten) {
      console::MoveCursor(TimeColumn, Rows[i].row);
      WriteTime(time);
      Shown.time[i] = time;
    }
  }
  // Where writing the last time would leave the cursor.
  if (!lastTimeWritten) console::MoveCursor(TimeColumn + TimeWidth, lastTimeRow);
  Shown.valid = true;
}

}  // namespace voltmeter::internal
