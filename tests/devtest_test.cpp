// devtest's whole flow in-process: the headless console and the tests'
// port, with the simulated device plugged in where a test wants one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "devlink/devlink.h"
#include "devtest/internal.h"
#include "simulator/qjx_sim.h"
#include "tests/support/test_port.h"

namespace {

namespace hl = console::headless;

constexpr double WideStep = 2.5 / 128, NarrowStep = 1.25 / 128;

struct Shot {
  std::string text;
  int colour;
};

class DevTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::Reset();
    testport::Reset();
  }

  sim::Qjx& Plug(const sim::Options& options = {}, std::uint16_t base = 0x378) {
    device_ = sim::Qjx(options);
    testport::Plug(device_, base);
    return device_;
  }

  // Types answers[n - 1] at the n-th blocking wait; past the list the
  // wait is left unanswered and the flow ends as Blocked.
  void Answer(const std::vector<int>& answers) {
    hl::OnWait([answers, this](long wait) {
      waits_ = wait;
      if (wait <= static_cast<long>(answers.size())) {
        const int key = answers[wait - 1];
        if (key >= 256)
          hl::TypeExtended(static_cast<std::uint8_t>(key - 256));
        else
          hl::TypeKeys({static_cast<std::uint8_t>(key)});
      }
    });
  }

  // Records each table row as it stands right after it was written.
  void RecordRows() {
    hl::OnDelay([this](long) {
      const long d = static_cast<long>(hl::Delays().size());
      const int row = static_cast<int>((d - 1) % 256);
      if (row > 0)
        Record(static_cast<int>((d - 1) / 256), row - 1, row - 1 <= 20 ? 4 + row - 1 : 24);
    });
  }
  void Record(int sweep, int row, int screenRow) {
    auto& rows = rows_[sweep];
    if (static_cast<int>(rows.size()) <= row) rows.resize(row + 1);
    rows[row] = {hl::RowTrimmed(screenRow), hl::ForegroundAt(1, screenRow)};
  }

  static int Run() {
    return hl::Run([] { devtest::RunDevTest(); });
  }

  sim::Qjx device_;
  long waits_ = 0;
  std::vector<Shot> rows_[2];
};

TEST_F(DevTest, NoDeviceEndsWithCode1WithoutWaiting) {
  Answer({});
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(hl::RowText(1).substr(0, 36), "Searching all ports for QJX...      ");
  EXPECT_EQ(hl::RowTrimmed(2), "");
  EXPECT_EQ(hl::RowTrimmed(3), "QJX not found. Exiting...");
  EXPECT_EQ(hl::RowTrimmed(4), "");
  EXPECT_EQ(hl::ForegroundAt(1, 3), 7);
  EXPECT_EQ(waits_, 0);
  // The search and nothing after it.
  EXPECT_EQ(static_cast<long>(testport::Trace().size()), testport::FailedSearch);
}

TEST_F(DevTest, ReportsTheBaseInDecimal) {
  const std::pair<std::uint16_t, const char*> cases[] = {
      {0x378, "888"}, {0x278, "632"}, {0x3BC, "956"}};
  for (auto [base, text] : cases) {
    SetUp();
    Plug({}, base);
    Answer({});
    EXPECT_EQ(Run(), hl::Blocked);  // at the first prompt
    EXPECT_EQ(hl::RowTrimmed(3), std::string("QJX detected at address ") + text);
    EXPECT_EQ(hl::RowTrimmed(4), "Press any key to continue...");
    EXPECT_EQ(hl::CursorRow(), 5);
  }
}

TEST_F(DevTest, EscAtTheSearchPromptEndsAfterStep0) {
  auto& device = Plug();
  Answer({27});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(hl::RowTrimmed(1), "Testing data bus on QJX...");
  EXPECT_EQ(hl::RowTrimmed(2), "");
  EXPECT_EQ(device.Latches(), 3 + 1);  // the search's three, then step 0
  EXPECT_EQ(device.OutputCode(), 0);
}

TEST_F(DevTest, DataBusTestRunsAll256Steps) {
  struct Case {
    int wrongByte;
    const char* result;
  };
  const Case cases[] = {{-1, "Data Port PASSED"},
                        {0x80, "Data Port FAILED"},
                        {0x00, "Data Port FAILED"},
                        {0xFF, "Data Port FAILED"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wrongByte);
    SetUp();
    sim::Options options;
    options.faults.wrongByte = c.wrongByte;  // not 0xAA: the search still finds it
    auto& device = Plug(options);
    Answer({'x'});
    EXPECT_EQ(Run(), hl::Blocked);  // at the data bus screen's prompt
    EXPECT_EQ(device.Latches(), 3 + 256);
    EXPECT_EQ(hl::RowTrimmed(1), "Testing data bus on QJX...");
    EXPECT_EQ(hl::RowTrimmed(2), c.result);
    EXPECT_EQ(hl::ForegroundAt(11, 2), 7);
    EXPECT_EQ(hl::RowTrimmed(3), "Press any key to continue...");
  }
}

TEST_F(DevTest, EscDuringTheDataBusTestEndsAtOnceWithoutAResult) {
  auto& device = Plug();
  Answer({'x'});
  hl::OnKeyPoll([](long look) {
    if (look == 100) hl::TypeKeys({27});  // in step 100's check: step 0's took the answer
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(device.Latches(), 3 + 101);
  EXPECT_EQ(hl::RowTrimmed(2), "");
  const auto lines = devtest::internal::SummaryLines(devtest::internal::Found, "/dev/parport0");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "data port: ended after 101 of 256 values, 0 read back wrong");
}

TEST_F(DevTest, AKeyAlreadyWaitingEndsAPromptAtOnce) {
  Plug();
  hl::TypeKeys({'a'});
  Answer({});
  EXPECT_EQ(Run(), hl::Blocked);
  EXPECT_EQ(waits_, 1);  // the data bus prompt: the search prompt never waited
  EXPECT_EQ(hl::RowTrimmed(2), "Data Port PASSED");
}

TEST_F(DevTest, WholeRunOnALoopbackCable) {
  auto& device = Plug();
  RecordRows();
  Answer({'x', 'x', 'x', 'x', 'x', 'x'});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(waits_, 6);
  EXPECT_EQ(hl::Delays(), std::vector<long>(512, 50));
  struct Row {
    int sweep, row;
    const char* text;
  };
  const Row rows[] = {
      {0, 0, "  -2.5000      -2.4805      0.0195"},
      {0, 8, "  -2.3438      -2.3438      0.0000"},
      {0, 127, "  -0.0195      -0.0391      0.0195"},
      {0, 128, "  0.0000      0.0000      0.0000"},
      {0, 136, "  0.1563      0.1563      0.0000"},
      {0, 254, "  2.4609      2.4805      0.0195"},  // no code reads count 126
      {1, 0, "  -1.2500      -1.2402      0.0098"},
      {1, 8, "  -1.1719      -1.1719      0.0000"},
      {1, 128, "  0.0000      0.0000      0.0000"},
      {1, 136, "  0.0781      0.0781      0.0000"},
  };
  for (const Row& r : rows) {
    ASSERT_GT(rows_[r.sweep].size(), static_cast<std::size_t>(r.row));
    EXPECT_EQ(rows_[r.sweep][r.row].text, r.text) << r.sweep << "/" << r.row;
    EXPECT_EQ(rows_[r.sweep][r.row].colour, 15) << r.sweep << "/" << r.row;
  }
  // The end: screen cleared, window whole, device powered in the narrow
  // range with the last value set.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(hl::RowTrimmed(row), "") << row;
  EXPECT_EQ(hl::CursorColumn(), 1);
  EXPECT_EQ(hl::CursorRow(), 1);
  console::MoveCursor(80, 25);
  EXPECT_EQ(hl::CursorRow(), 25);
  EXPECT_TRUE(device.Powered());
  EXPECT_FALSE(device.WideRange());
  EXPECT_EQ(device.OutputVolts(), 1.240234375);
}

// A terminal of 80x24, what most terminals open with, shows the whole run
// while row 25 is blank: it is at every wait (a prompt, a sweep's delay,
// a look for a key), which is where frames go out.
TEST_F(DevTest, Row25IsBlankWheneverTheRunWaits) {
  Plug();
  std::vector<std::string> seen;
  auto look = [&seen](const char* where) {
    if (!hl::RowTrimmed(25).empty()) seen.push_back(where + hl::RowTrimmed(25));
  };
  hl::OnDelay([&look](long) { look("delay: "); });
  hl::OnKeyPoll([&look](long) { look("look for a key: "); });
  hl::OnWait([&look](long wait) {
    look("prompt: ");
    if (wait <= 6) hl::TypeKeys({'x'});
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(seen, std::vector<std::string>{});
}

TEST_F(DevTest, TheLayoutAtTheEndOfASweep) {
  Plug();
  Answer({'x', 'x', 'x'});
  EXPECT_EQ(Run(), hl::Blocked);  // at the first sweep's closing prompt
  EXPECT_EQ(hl::RowTrimmed(1), "Testing LoopBack on QJX.");
  EXPECT_EQ(hl::RowTrimmed(2), "This requires connection of Input and Output.");
  EXPECT_EQ(hl::RowTrimmed(3), "  SETBYTE     READABS     ERROR");
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(hl::ForegroundAt(1, row), 7);
  EXPECT_EQ(hl::RowTrimmed(4), "  2.1289      2.1289      0.0000");   // row 237
  EXPECT_EQ(hl::RowTrimmed(22), "  2.4805      2.4805      0.0000");  // row 255
  EXPECT_EQ(hl::RowTrimmed(23), "");
  EXPECT_EQ(hl::RowTrimmed(24), "Press any key to continue...");
  EXPECT_EQ(hl::ForegroundAt(1, 24), 15);  // the last row's colour
  EXPECT_EQ(hl::CursorColumn(), 1);
  EXPECT_EQ(hl::CursorRow(), 25);
}

TEST_F(DevTest, SecondSweepHasItsOwnHeader) {
  Plug();
  Answer({'x', 'x', 'x', 'x'});
  EXPECT_EQ(Run(), hl::Blocked);  // holding before the second sweep
  EXPECT_EQ(hl::RowTrimmed(3), "  SETBYTE      READABS      ERROR");
  EXPECT_EQ(hl::RowTrimmed(4), "Press any key when ready...");
  EXPECT_EQ(hl::Delays().size(), 256u);
}

TEST_F(DevTest, RowsBeyondTheToleranceAreLightRed) {
  struct Case {
    int sweep;
    double offset;  // volts on the cable
    int colour;
  };
  const Case cases[] = {
      {0, 1 * WideStep, 15},
      {0, 2 * WideStep, 12},
      {1, 4 * NarrowStep, 15},
      {1, 5 * NarrowStep, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sweep " << c.sweep << " offset " << c.offset);
    SetUp();
    sim::Options options;
    options.input.offset = c.offset;
    Plug(options);
    RecordRows();
    Answer({'x', 'x', 'x', 'x', 'x', 'x'});
    EXPECT_EQ(Run(), 0);
    const Shot& row = rows_[c.sweep][64];
    EXPECT_EQ(row.colour, c.colour) << row.text;
  }
}

// The tolerance is inclusive: a row whose error is exactly the tolerance
// is within it.
TEST_F(DevTest, AnErrorOfExactlyTheToleranceIsWithinIt) {
  Plug();  // a plain cable: each row's error is none or one code
  RecordRows();
  Answer({'x', 'x'});  // the hold for the cable, the closing prompt
  devtest::internal::Sweep sweep = devtest::internal::WideSweep;
  sweep.tolerance = WideStep;
  devtest::internal::Found = {};
  EXPECT_EQ(hl::Run([&sweep] {
              devlink::FindDevice();
              devtest::internal::LoopbackSweep(sweep);
            }),
            hl::Returned);
  ASSERT_EQ(rows_[0].size(), 255u);
  EXPECT_EQ(rows_[0][0].text, "  -2.5000      -2.4805      0.0195");
  for (std::size_t row = 0; row < rows_[0].size(); ++row)
    EXPECT_EQ(rows_[0][row].colour, 15) << row << ": " << rows_[0][row].text;
  EXPECT_EQ(devtest::internal::Found.sweeps[0].rows, 256);
  EXPECT_EQ(devtest::internal::Found.sweeps[1].sweep, nullptr);
  EXPECT_EQ(devtest::internal::Found.sweeps[0].beyond, 0);
  EXPECT_EQ(devtest::internal::Found.sweeps[0].largestError, WideStep);
}

TEST_F(DevTest, EscDuringASweepEndsAfterItsRow) {
  Plug();
  Answer({'x', 'x', 'x'});
  hl::OnDelay([](long) {
    if (hl::Delays().size() == 101) hl::TypeKeys({27});  // while row 100 settles
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(hl::Delays().size(), 101u);
  EXPECT_EQ(hl::RowTrimmed(24), "  -0.5469      -0.5469      0.0000");  // row 100
  EXPECT_EQ(hl::RowTrimmed(3), "  SETBYTE     READABS     ERROR");
  EXPECT_EQ(hl::CursorRow(), 25);  // the window still rows 4 to 25
  console::MoveCursor(1, 1);
  EXPECT_EQ(hl::CursorRow(), 4);
}

TEST_F(DevTest, TheSweepHoldsForAFreshKey) {
  struct Case {
    const char* name;
    int answer;  // to the data bus screen's prompt
    int code;
  };
  const Case cases[] = {
      {"ESC ends before any row", 27, 0},
      {"another key: waits for a fresh one", 'x', hl::Blocked},
      {"an extended key is taken whole", 256 + 72, hl::Blocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Plug();
    Answer({'x', c.answer});
    EXPECT_EQ(Run(), c.code);
    EXPECT_TRUE(hl::Delays().empty());
    EXPECT_EQ(hl::RowTrimmed(4), "Press any key when ready...");
    EXPECT_EQ(waits_, c.code == 0 ? 2 : 3);
  }
}

// Two values that read back wrong: the summary names the first of them.
TEST_F(DevTest, TheBusLineNamesTheFirstWrongValue) {
  struct Case {
    int wrong, alsoWrong;
    const char* line;
  };
  const Case cases[] = {
      {0x5A, 0x5C,
       "data port FAILED: 2 of 256 values read back wrong (first: wrote 0x5A, read 0x5B)"},
      {0xC3, 0x05,
       "data port FAILED: 2 of 256 values read back wrong (first: wrote 0x05, read 0x04)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    sim::Options options;
    options.faults.wrongByte = c.wrong;
    options.faults.alsoWrongByte = c.alsoWrong;
    Plug(options);
    Answer({'x'});
    EXPECT_EQ(Run(), hl::Blocked);  // at the data bus screen's prompt
    EXPECT_EQ(hl::RowTrimmed(2), "Data Port FAILED");
    const auto lines = devtest::internal::SummaryLines(devtest::internal::Found, "/dev/parport0");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], c.line);
  }
}

// Noise on the cable within half a step of the wide range, as devtest-sim
// has it: both sweeps pass, whatever the noise's draw.
TEST_F(DevTest, LimitedNoisePassesBothSweeps) {
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    SetUp();
    sim::Options options;
    options.noise = 0.004;
    options.noiseLimit = 0.009;
    options.seed = seed;
    Plug(options);
    Answer({'x', 'x', 'x', 'x', 'x', 'x'});
    EXPECT_EQ(Run(), 0);
    const auto& sweeps = devtest::internal::Found.sweeps;
    EXPECT_EQ(sweeps[0].beyond, 0);
    EXPECT_EQ(sweeps[1].beyond, 0);
  }
}

// The lines left on standard error, from the values the screen showed,
// however the run ended.
TEST_F(DevTest, TheSummarySaysWhatEachStageFound) {
  struct Case {
    const char* name;
    int wrongByte;
    double offset;    // volts on the cable
    long endAtDelay;  // ESC or Ctrl-C typed while this row settles (counted from 1), or 0
    bool ctrlC;       // Ctrl-C there instead of ESC: the row settling never shows
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a passing device",
       -1,
       0,
       0,
       false,
       {"QJX at 0x378 (888) on /dev/parport0", "data port PASSED: all 256 values read back",
        "sweep +/-2.5 V PASSED: all 256 rows within 0.02 V (largest error 0.0195 V at -2.5000 V, "
        "read "
        "-2.4805 V)",
        "sweep +/-1.25 V PASSED: all 256 rows within 0.04 V (largest error 0.0098 V at -1.2500 V, "
        "read "
        "-1.2402 V)"}},
      {"a wrong byte",
       0x5A,
       0,
       0,
       false,
       {"QJX at 0x378 (888) on /dev/parport0",
        "data port FAILED: 1 of 256 values read back wrong (first: wrote 0x5A, read 0x5B)",
        "sweep +/-2.5 V PASSED: all 256 rows within 0.02 V (largest error 0.0195 V at -2.5000 V, "
        "read "
        "-2.4805 V)",
        "sweep +/-1.25 V PASSED: all 256 rows within 0.04 V (largest error 0.0098 V at -1.2500 V, "
        "read "
        "-1.2402 V)"}},
      {"rows beyond the tolerance",
       -1,
       2 * WideStep,
       0,
       false,
       {"QJX at 0x378 (888) on /dev/parport0", "data port PASSED: all 256 values read back",
        "sweep +/-2.5 V FAILED: 253 of 256 rows beyond 0.02 V (largest error 0.0586 V at -2.5000 "
        "V, "
        "read -2.4414 V)",
        "sweep +/-1.25 V FAILED: 2 of 256 rows beyond 0.04 V (largest error 0.0488 V at -1.2500 V, "
        "read -1.2012 V)"}},
      {"ESC during the first sweep",
       -1,
       0,
       101,
       false,
       {"QJX at 0x378 (888) on /dev/parport0", "data port PASSED: all 256 values read back",
        "sweep +/-2.5 V: ended after 101 of 256 rows, all within 0.02 V (largest error 0.0195 V "
        "at -2.5000 V, read -2.4805 V)"}},
      {"ESC during the second sweep",
       -1,
       3 * WideStep,
       256 + 11,
       false,
       {"QJX at 0x378 (888) on /dev/parport0", "data port PASSED: all 256 values read back",
        "sweep +/-2.5 V FAILED: 254 of 256 rows beyond 0.02 V (largest error 0.0781 V at -2.5000 "
        "V, "
        "read -2.4219 V)",
        "sweep +/-1.25 V: ended after 11 of 256 rows, 11 rows beyond 0.04 V (largest error "
        "0.0684 V at -1.2500 V, read -1.1816 V)"}},
      {"Ctrl-C during the first sweep",
       -1,
       0,
       101,
       true,
       {"QJX at 0x378 (888) on /dev/parport0", "data port PASSED: all 256 values read back",
        "sweep +/-2.5 V: ended after 100 of 256 rows, all within 0.02 V (largest error 0.0195 V "
        "at -2.5000 V, read -2.4805 V)"}},
      {"Ctrl-C during the second sweep",
       -1,
       3 * WideStep,
       256 + 11,
       true,
       {"QJX at 0x378 (888) on /dev/parport0", "data port PASSED: all 256 values read back",
        "sweep +/-2.5 V FAILED: 254 of 256 rows beyond 0.02 V (largest error 0.0781 V at -2.5000 "
        "V, "
        "read -2.4219 V)",
        "sweep +/-1.25 V: ended after 10 of 256 rows, 10 rows beyond 0.04 V (largest error "
        "0.0684 V at -1.2500 V, read -1.1816 V)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    sim::Options options;
    options.faults.wrongByte = c.wrongByte;
    options.input.offset = c.offset;
    Plug(options);
    Answer({'x', 'x', 'x', 'x', 'x', 'x'});
    hl::OnDelay([&c](long) {
      if (static_cast<long>(hl::Delays().size()) != c.endAtDelay) return;
      if (c.ctrlC)
        hl::PressBreak();
      else
        hl::TypeKeys({27});
    });
    EXPECT_EQ(Run(), c.ctrlC ? 255 : 0);
    EXPECT_EQ(devtest::internal::SummaryLines(devtest::internal::Found, "/dev/parport0"), c.lines);
  }
}

// Ctrl-C as each write of a row ends: the row counts from the write that
// shows its last number on, so that the summary has just the rows the
// screen showed whole. The row's input is 1 V, far off, so that its
// error would be the largest.
TEST_F(DevTest, CtrlCInARowCountsItOnlyOnceItShowsWhole) {
  const std::string before =
      "sweep +/-2.5 V: ended after 10 of 256 rows, all within 0.02 V (largest error 0.0195 V at "
      "-2.5000 V, read -2.4805 V)";
  const std::string counted =
      "sweep +/-2.5 V: ended after 11 of 256 rows, 1 row beyond 0.02 V (largest error 3.3008 V "
      "at -2.3047 V, read 0.9961 V)";
  struct Case {
    long write;               // Ctrl-C at the end of this write of row 10, counted from 1
    const char* shown;        // the row's line then
    const std::string& last;  // the summary's last line
  };
  const Case cases[] = {
      {1, "  ^C", before},
      {2, "  -2.3047^C", before},
      {3, "  -2.3047      ^C", before},
      {4, "  -2.3047      0.9961^C", before},
      {5, "  -2.3047      0.9961      ^C", before},
      {6, "  -2.3047      0.9961      3.3008^C", counted},
      {7, "  -2.3047      0.9961      3.3008", counted},  // the line's end: ^C below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write);
    SetUp();
    sim::Options options;
    options.scripted = [this](long) {
      return hl::Delays().size() == 11 ? 1.0 : device_.OutputVolts();
    };
    Plug(options);
    Answer({'x', 'x', 'x'});
    long written = 0;
    hl::OnWrite([&c, &written](long) {
      if (hl::Delays().size() == 11 && ++written == c.write) hl::PressBreak();
    });
    EXPECT_EQ(Run(), 255);
    EXPECT_EQ(hl::RowTrimmed(4 + 10), c.shown);
    const auto lines = devtest::internal::SummaryLines(devtest::internal::Found, "/dev/parport0");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], c.last);
  }
}

// Ctrl-C at a prompt acts at the end of the next stage's title: the
// stage shows as begun, and the summary has its line.
TEST_F(DevTest, EveryStageWhoseTitleShowsHasItsLine) {
  struct Case {
    const char* name;
    long wait;  // Ctrl-C at this prompt, counted from 1
    const char* shown;
    std::vector<std::string> last;  // the summary's last lines
  };
  const Case cases[] = {
      {"at the search prompt",
       1,
       "Testing data bus on QJX...^C",
       {"QJX at 0x378 (888) on /dev/parport0", "data port: ended before its first value"}},
      {"at the data bus prompt",
       2,
       "Testing LoopBack on QJX.^C",
       {"data port PASSED: all 256 values read back",
        "sweep +/-2.5 V: ended before its first row"}},
      {"at the first sweep's hold for the cable",
       3,
       "  ^Cs any key when ready...",
       {"data port PASSED: all 256 values read back",
        "sweep +/-2.5 V: ended before its first row"}},
      {"at the first sweep's closing prompt",
       4,
       "Testing LoopBack on QJX.^C",
       {"sweep +/-2.5 V PASSED: all 256 rows within 0.02 V (largest error 0.0195 V at -2.5000 V, "
        "read -2.4805 V)",
        "sweep +/-1.25 V: ended before its first row"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Plug();
    hl::OnWait([&c](long wait) {
      if (wait == c.wait)
        hl::PressBreak();
      else
        hl::TypeKeys({'x'});
    });
    EXPECT_EQ(Run(), 255);
    bool shown = false;
    for (int row = 1; row <= 25; ++row) shown = shown || hl::RowTrimmed(row) == c.shown;
    EXPECT_TRUE(shown) << c.shown;
    const auto lines = devtest::internal::SummaryLines(devtest::internal::Found, "/dev/parport0");
    ASSERT_GE(lines.size(), c.last.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.last.size()), lines.end()),
              c.last);
  }
}

}  // namespace
