// The voltmeter in-process: its screen cell by cell, and whole runs of
// the meter on the headless console with a simulated device whose input
// is scripted reading by reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "devlink/devlink.h"
#include "simulator/qjx_sim.h"
#include "tests/support/test_port.h"
#include "voltmeter/internal.h"

namespace {

namespace hl = console::headless;
using voltmeter::internal::Readings;

constexpr double WideStep = 2.5 / 128, NarrowStep = 1.25 / 128;

// Volts of a reading that the wide range gives exactly.
double W(int count) { return count * WideStep; }

void Fresh() {
  hl::Reset();
  testport::Reset();
  voltmeter::internal::ResetState();
}

std::string Cells(int column, int row, int length) {
  return hl::RowText(row).substr(column - 1, length);
}

class MeterScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    Fresh();
    console::SetTextMode(console::Mode40);
  }
};

TEST_F(MeterScreen, DrawScreenLaysOutTheWholeScreen) {
  Readings.WideRange = true;
  voltmeter::internal::DrawScreen();
  const std::string top = "\xC9" + std::string(10, '\xCD') + "\xBB";
  const std::string mid = "\xBA" + std::string(10, ' ') + "\xBA";
  const std::string bot = "\xC8" + std::string(10, '\xCD') + "\xBC";
  const std::string pad(14, ' ');
  const std::string want[25] = {
      "         QJX VoltMeter - Ver1.0",
      "",
      pad + top,
      "Actual  Value:" + mid,
      pad + bot,
      pad + top,
      "Average Value:" + mid,
      pad + bot,
      pad + top,
      "TrueRMS Value:" + mid,
      pad + bot,
      pad + top + top,
      "Maximum Value:" + mid + mid,
      pad + bot + bot,
      pad + top + top,
      "Minimum Value:" + mid + mid,
      pad + bot + bot,
      "",
      "",
      "",
      "       (V)oltage range - +/- 2.5V",
      "       (R)eset min/max",
      "",
      "               ESC-Quit",
      "",
  };
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(hl::RowTrimmed(row), want[row - 1]) << row;
  EXPECT_EQ(hl::CharAt(34, 21), ' ');  // the range text's trailing blank

  struct Colour {
    int column, row, length, colour;
  };
  const Colour colours[] = {
      {10, 1, 22, 10}, {1, 4, 14, 7},   {1, 7, 14, 7},   {1, 10, 14, 7},   {1, 13, 14, 7},
      {1, 16, 14, 7},  {15, 3, 12, 15}, {15, 4, 12, 15}, {27, 13, 12, 15}, {15, 17, 24, 15},
      {8, 21, 18, 15}, {26, 21, 9, 12}, {8, 22, 15, 15}, {16, 24, 8, 15},
  };
  for (const Colour& c : colours)
    for (int col = c.column; col < c.column + c.length; ++col) {
      EXPECT_EQ(hl::ForegroundAt(col, c.row), c.colour) << col << "," << c.row;
      EXPECT_EQ(hl::BackgroundAt(col, c.row), 0) << col << "," << c.row;
    }
  console::WriteText("x");  // DrawScreen leaves white on black
  EXPECT_EQ(hl::AttrAt(24, 24), 0x0F);
}

TEST_F(MeterScreen, RangeLineInTheNarrowRange) {
  Readings.WideRange = false;
  voltmeter::internal::DrawScreen();
  EXPECT_EQ(Cells(8, 21, 27), "(V)oltage range - +/- 1.25V");
  EXPECT_EQ(hl::ForegroundAt(25, 21), 15);
  EXPECT_EQ(hl::ForegroundAt(26, 21), 12);
  EXPECT_EQ(hl::ForegroundAt(34, 21), 12);
}

TEST_F(MeterScreen, DrawFrameEdgeSizes) {
  voltmeter::internal::DrawFrame(2, 2, 0, 0);
  EXPECT_EQ(Cells(2, 2, 2), "\xC9\xBB");
  EXPECT_EQ(Cells(2, 3, 2), "\xC8\xBC");
  voltmeter::internal::DrawFrame(10, 5, 3, 0);
  EXPECT_EQ(Cells(10, 5, 5), "\xC9\xCD\xCD\xCD\xBB");
  EXPECT_EQ(Cells(10, 6, 5), "\xC8\xCD\xCD\xCD\xBC");
  voltmeter::internal::DrawFrame(20, 8, 0, 2);
  EXPECT_EQ(Cells(20, 9, 2), "\xBA\xBA");
  EXPECT_EQ(Cells(20, 10, 2), "\xBA\xBA");
  EXPECT_EQ(Cells(20, 11, 2), "\xC8\xBC");
}

TEST_F(MeterScreen, ShowValuesFields) {
  struct Case {
    const char* name;
    std::function<void()> set;
    int row;
    const char* cells;  // columns 17 to 25
  };
  const Case cases[] = {
      {"Average -0.004: sign follows the value", [] { Readings.Average = -0.004; }, 7, "-0.00 V  "},
      {"Actual 0: blank sign", [] { Readings.Actual = 0.0; }, 4, " 0.00 V  "},
      {"Average -1.5", [] { Readings.Average = -1.5; }, 7, "-1.50 V  "},
      {"Maximum 2.48046875", [] { Readings.Maximum = 2.48046875; }, 13, " 2.48 V  "},
      {"Minimum -2.5", [] { Readings.Minimum = -2.5; }, 16, "-2.50 V  "},
      {"TrueRMS has no sign column", [] { Readings.TrueRMS = 1.234; }, 10, " 1.23 V  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Readings = {};
    voltmeter::internal::DrawScreen();
    c.set();
    voltmeter::internal::ShowValues();
    EXPECT_EQ(Cells(17, c.row, 9), c.cells);
    for (int col = 17; col <= 23; ++col)
      EXPECT_EQ(hl::ForegroundAt(col, c.row), col == 17 && c.row == 10 ? 15 : 12);
  }
}

TEST_F(MeterScreen, ShowValuesTimes) {
  const std::pair<voltmeter::internal::TimeOfDay, const char*> cases[] = {
      {{23, 59, 59}, "23:59:59"}, {{0, 0, 0}, " 0: 0: 0"}, {{9, 5, 3}, " 9: 5: 3"}};
  for (auto [time, text] : cases) {
    Readings.MaxTime = time;
    Readings.MinTime = time;
    voltmeter::internal::DrawScreen();
    voltmeter::internal::ShowValues();
    EXPECT_EQ(Cells(29, 13, 8), text);
    EXPECT_EQ(Cells(29, 16, 8), text);
    EXPECT_EQ(hl::ForegroundAt(29, 13), 12);
    EXPECT_EQ(Cells(28, 13, 1), " ");
    EXPECT_EQ(Cells(37, 13, 1), " ");
  }
}

// Whole runs: the device's input is scripted per conversion; conversion 1
// is the reading before the loop, conversion k + 1 that of pass k.
class Meter : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }

  void Input(const std::function<double(long pass)>& volts) {
    sim::Options options;
    options.scripted = [volts](long conversion) { return volts(conversion - 1); };
    device_ = sim::Qjx(options);
    testport::Plug(device_, 0x378);
  }
  long Pass() const { return device_.Conversions() - 1; }

  // Calls script(pass) in every pass at its key poll (after the pass has
  // shown its values and updated extremes and window).
  void EachPass(const std::function<void(long pass)>& script) {
    hl::OnKeyPoll([this, script](long) { script(Pass()); });
  }

  static int Run() {
    return hl::Run([] { voltmeter::RunVoltmeter(); });
  }
  static std::string Field(int row) { return Cells(17, row, 6); }

  sim::Qjx device_;
};

TEST_F(Meter, EachPassShowsItsReadingWithTheExtremesFromBefore) {
  const double readings[] = {W(20), W(40), W(-40), W(30)};  // before the loop, passes 1-3
  Input([&](long pass) { return readings[std::min(pass, 3L)]; });
  std::vector<std::string> shown;
  EachPass([&](long pass) {
    shown.push_back(Field(4) + "|" + Field(13) + "|" + Field(16));
    if (pass == 3) hl::TypeKeys({27});
  });
  EXPECT_EQ(Run(), 0);
  const std::vector<std::string> want = {
      " 0.78 | 0.39 | 0.39 ",  // pass 1 reads 40 steps; extremes of the first reading
      "-0.78 | 0.78 | 0.39 ",  // pass 2: the maximum from pass 1
      " 0.59 | 0.78 |-0.78 ",  // pass 3: the minimum from pass 2
  };
  EXPECT_EQ(shown, want);
  EXPECT_EQ(Readings.Maximum, W(40));
  EXPECT_EQ(Readings.Minimum, W(-40));
}

TEST_F(Meter, ExtremesKeepTheTimeAtWhichTheyWereSet) {
  // Equal readings change neither value nor time.
  const double readings[] = {W(20), W(20), W(25), W(25), W(10), W(10)};
  Input([&](long pass) { return readings[std::min(pass, 5L)]; });
  hl::SetClock(8, 0, 0);
  EachPass([&](long pass) {
    hl::SetClock(8, 0, static_cast<std::uint16_t>(pass));  // the clock of pass k + 1
    if (pass == 5) hl::TypeKeys({27});
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Readings.Maximum, W(25));
  EXPECT_EQ(Readings.MaxTime.Second, 1);  // set in pass 2, not again in pass 3
  EXPECT_EQ(Readings.Minimum, W(10));
  EXPECT_EQ(Readings.MinTime.Second, 3);  // set in pass 4
  EXPECT_EQ(Readings.MaxTime.Hour, 8);
}

TEST_F(Meter, KeysInPassK) {
  struct Case {
    const char* name;
    std::vector<int> keys;  // typed in pass 3; 256 + scan for an extended key
    bool wide;              // the range afterwards
    bool reset;             // extremes reset to pass 3's (or 4's) reading
  };
  const Case cases[] = {
      {"R", {'R'}, true, true},
      {"r", {'r'}, true, true},
      {"V", {'V'}, false, true},
      {"v", {'v'}, false, true},
      {"V twice", {'V', 'V'}, true, true},
      {"other key", {'x'}, true, false},
      {"Insert", {256 + 82}, true, true},
      {"Ctrl+PrtSc", {256 + 114}, true, true},
      {"Shift+F3", {256 + 86}, false, true},
      {"Ctrl+PgDn", {256 + 118}, false, true},
      {"F1", {256 + 59}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // Readings fall pass by pass, so that a reset shows.
    Input([](long pass) { return W(static_cast<int>(60 - pass)); });
    bool deviceWide = true;
    EachPass([&](long pass) {
      if (pass == 3) {
        for (int k : c.keys) {
          if (k >= 256) {
            hl::TypeExtended(static_cast<std::uint8_t>(k - 256));
          } else {
            hl::TypeKeys({static_cast<std::uint8_t>(k)});
          }
        }
      }
      if (pass == 8) {
        deviceWide = device_.WideRange();  // before power-off clears the line
        hl::TypeKeys({27});
      }
    });
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Readings.WideRange, c.wide);
    EXPECT_EQ(deviceWide, c.wide);
    // Without a reset the maximum is the first reading's; with one, a
    // later pass's reading.
    EXPECT_EQ(Readings.Maximum < W(60), c.reset) << Readings.Maximum;
  }
}

TEST_F(Meter, RangeSwitchScalesTheNextReadingAndRedraws) {
  Input([](long) { return 0.5; });
  std::vector<std::string> range;
  EachPass([&](long pass) {
    range.push_back(Cells(26, 21, 9) + Field(4));
    if (pass == 2) hl::TypeKeys({'V'});
    if (pass == 4) hl::TypeKeys({'V'});
    if (pass == 5) hl::TypeKeys({27});
  });
  EXPECT_EQ(Run(), 0);
  const std::vector<std::string> want = {
      "+/- 2.5V  0.51 ",  // 26 steps of the wide range
      "+/- 2.5V  0.51 ",
      "+/- 1.25V 0.50 ",  // 51 steps of the narrow range
      "+/- 1.25V 0.50 ", "+/- 2.5V  0.51 ",
  };
  EXPECT_EQ(range, want);
}

TEST_F(Meter, ResetTakesThisPassesReadingAndTheNextPassComparesAfterShowing) {
  const double readings[] = {W(50), W(10), W(20), W(30), W(5)};
  Input([&](long pass) { return readings[std::min(pass, 4L)]; });
  std::vector<std::string> shown;
  EachPass([&](long pass) {
    shown.push_back(Field(13) + Field(16));
    if (pass == 2) hl::TypeKeys({'R'});
    if (pass == 4) hl::TypeKeys({27});
  });
  EXPECT_EQ(Run(), 0);
  // R in pass 2 resets both to 20 steps; pass 3 (30 steps) shows them so.
  EXPECT_EQ(shown[2], " 0.39  0.39 ");
  EXPECT_EQ(Readings.Maximum, W(30));
  EXPECT_EQ(Readings.Minimum, W(5));
}

// ShowValues leaves out the fields that already show their value; the
// screen must be the one that writing every field in every pass gives.
TEST_F(Meter, FieldsLeftOutShowWhatWritingThemWould) {
  auto run = [this](bool writeAll) {
    Fresh();
    Input([](long pass) { return W(static_cast<int>((pass / 3) % 9) - 4); });
    std::vector<std::string> screens;
    EachPass([&](long pass) {
      std::string shot;
      for (int row = 1; row <= 25; ++row) {
        shot += hl::RowText(row);
        for (int column = 1; column <= 40; ++column)
          shot += static_cast<char>(hl::AttrAt(column, row));
      }
      screens.push_back(shot + std::to_string(hl::CursorColumn()) + "," +
                        std::to_string(hl::CursorRow()));
      hl::SetClock(12, static_cast<std::uint16_t>(pass / 100),
                   static_cast<std::uint16_t>(pass % 60));
      if (pass == 20 || pass == 60) hl::TypeKeys({'r'});
      if (pass == 40 || pass == 80) hl::TypeKeys({'v'});
      if (pass == 300) hl::TypeKeys({27});
      if (writeAll) voltmeter::internal::ForgetShownValues();
    });
    EXPECT_EQ(Run(), 0);
    return screens;
  };
  const auto everyField = run(true);
  const auto changedFields = run(false);
  ASSERT_EQ(changedFields.size(), everyField.size());
  for (std::size_t pass = 0; pass < everyField.size(); ++pass)
    ASSERT_EQ(changedFields[pass], everyField[pass]) << "pass " << pass + 1;
}

// Ctrl-Break acts at the end of the next write: a pass whose values are
// all as before still writes, so "^C" lands where writing every field
// puts it (after the reading), not where the pass leaves the cursor.
TEST_F(Meter, CtrlBreakLandsWhereWritingEveryFieldPutsIt) {
  auto run = [this](bool writeAll) {
    Fresh();
    Input([](long pass) {
      if (pass == 5) hl::PressBreak();  // during the pass's reading
      return W(10);
    });
    if (writeAll) EachPass([](long) { voltmeter::internal::ForgetShownValues(); });
    EXPECT_EQ(Run(), 255);
    std::string shot;
    for (int row = 1; row <= 25; ++row) shot += hl::RowTrimmed(row) + "\n";
    return shot;
  };
  const std::string everyField = run(true);
  EXPECT_NE(everyField.find("Actual  Value:\xBA  0.20^C"), std::string::npos) << everyField;
  EXPECT_EQ(run(false), everyField);
}

TEST_F(Meter, EscEndsAfterItsPassAndPowersTheDeviceOff) {
  Input([](long) { return W(10); });
  EachPass([](long pass) {
    if (pass == 7) hl::TypeKeys({27});
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(device_.Conversions(), 1 + 7);
  EXPECT_FALSE(device_.Powered());
  EXPECT_EQ(testport::LastWritten(0x378), 0x00);
  EXPECT_EQ(testport::LastWritten(0x37A), 0x00);
  EXPECT_EQ(hl::Columns(), 80);
  EXPECT_TRUE(hl::CursorVisible());
  EXPECT_EQ(hl::CursorLines(), (std::pair<int, int>{11, 12}));
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(hl::RowTrimmed(row), "");
}

TEST_F(Meter, AltRightBracketEnds) {
  Input([](long) { return W(10); });
  EachPass([](long pass) {
    if (pass == 2) hl::TypeExtended(27);
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(device_.Conversions(), 1 + 3);  // the scan code is read in pass 3
}

TEST_F(Meter, StatisticsOverBlocksOf251Readings) {
  struct Case {
    const char* name;
    std::function<double(long pass)> input;
    double average, rms;
    const char* shown;  // the average field from pass 252
  };
  const Case cases[] = {
      {"all equal", [](long pass) { return pass == 0 ? W(100) : W(-32); }, W(-32), W(32), "-0.63 "},
      {"alternating, starting and ending positive",
       [](long pass) { return pass == 0       ? W(-100)
                              : pass % 2 == 1 ? W(32)
                                              : W(-32); }, W(32) / 251,
       W(32), " 0.00 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Input(c.input);
    EachPass([&](long pass) {
      if (pass <= 251) {
        EXPECT_EQ(Field(7), " 0.00 ") << pass;
        EXPECT_EQ(Field(10), " 0.00 ") << pass;
      }
      if (pass == 250) {
        EXPECT_EQ(Readings.Average, 0.0);
      }
      if (pass == 251) {
        EXPECT_DOUBLE_EQ(Readings.Average, c.average);  // computed in this pass
        EXPECT_EQ(Readings.TrueRMS, c.rms);
      }
      if (pass == 252) {
        EXPECT_EQ(Field(7), c.shown);
        hl::TypeKeys({27});
      }
    });
    EXPECT_EQ(Run(), 0);
  }
}

TEST_F(Meter, TheWindowIsABlockNotASlidingAverage) {
  // Passes 1-251 at 10 steps, 252-502 at 20: the second update sees only
  // the second block.
  Input([](long pass) { return pass <= 251 ? W(10) : W(20); });
  EachPass([](long pass) {
    if (pass == 501) {
      EXPECT_EQ(Readings.Average, W(10));
    }
    if (pass == 502) {
      EXPECT_DOUBLE_EQ(Readings.Average, W(20));
      hl::TypeKeys({27});
    }
  });
  EXPECT_EQ(Run(), 0);
}

TEST_F(Meter, NoDeviceEndsWithCode1AndTouchesNothingAfterTheSearch) {
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(static_cast<long>(testport::Trace().size()), testport::FailedSearch);
  EXPECT_EQ(hl::Columns(), 80);
  EXPECT_TRUE(hl::CursorVisible());
  EXPECT_EQ(hl::CursorLines(), (std::pair<int, int>{11, 12}));
  EXPECT_EQ(hl::RowTrimmed(1), "QJX not found. Exiting...");
  EXPECT_EQ(hl::RowTrimmed(2), "");
}

TEST_F(Meter, StartsInTheWideRangeWithoutSetRangeFirst) {
  Input([](long) { return 1.0; });
  EachPass([](long) { hl::TypeKeys({27}); });
  EXPECT_EQ(Run(), 0);
  // After the search: power on, the first conversion, then SetRange.
  const auto& t = testport::Trace();
  std::size_t firstConversion = 0, firstRange = 0, powerOn = 0;
  for (auto i = static_cast<std::size_t>(3 * testport::FoundSearchPass); i < t.size(); ++i) {
    const auto& a = t[i];
    if (!powerOn && a.write && a.address == 0x378 && a.value == 0xFF) powerOn = i;
    if (!firstConversion && a.write && a.address == 0x378 && a.value == 0xFD) firstConversion = i;
    if (!firstRange && a.write && a.address == 0x37A && (a.value & 1) == 0 && i > firstConversion &&
        firstConversion)
      firstRange = i;
  }
  EXPECT_LT(powerOn, firstConversion);
  EXPECT_LT(firstConversion, firstRange);
  EXPECT_EQ(Readings.MaxTime.Hour, 12);
}

}  // namespace
