// Every fault the simulated device can have, through both programs' whole
// flows: each ends or goes on as it should, within a bounded number of
// port accesses. The tests' port fails any access outside the standard
// ports, and the flows are checked to make none once no device was found.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>

#include "console/headless.h"
#include "devlink/devlink.h"
#include "devtest/internal.h"
#include "simulator/qjx_sim.h"
#include "tests/support/test_port.h"
#include "voltmeter/internal.h"

namespace {

namespace hl = console::headless;

constexpr long Search = testport::FailedSearch;
constexpr long WriteByteMost = 101 * 54 + 6;
constexpr long ReadAbsMost = 4 + 100001 + 6 + 2;
// The most a whole devtest run can make: search, data bus, two sweeps.
constexpr long DevTestMost =
    Search + 256 * (WriteByteMost + 6) + 2 * (2 + 256 * (WriteByteMost + ReadAbsMost));

struct Fault {
  const char* name;
  std::function<void(sim::Faults&)> set;
  bool found;           // the search still finds the device
  const char* dataBus;  // devtest's result line, where found
};

const Fault Faults[] = {
    {"none", [](sim::Faults&) {}, true, "Data Port PASSED"},
    {"never echoes", [](sim::Faults& f) { f.neverEchoes = true; }, false, nullptr},
    {"one wrong byte", [](sim::Faults& f) { f.wrongByte = 0x55; }, true, "Data Port FAILED"},
    {"done line stuck high", [](sim::Faults& f) { f.stuckStatusBit = 3, f.stuckHigh = true; }, true,
     "Data Port PASSED"},
    {"done line stuck low", [](sim::Faults& f) { f.stuckStatusBit = 3, f.stuckHigh = false; }, true,
     "Data Port PASSED"},
    {"ACK stuck high", [](sim::Faults& f) { f.stuckStatusBit = 6, f.stuckHigh = true; }, false,
     nullptr},
    {"BUSY stuck low", [](sim::Faults& f) { f.stuckStatusBit = 7, f.stuckHigh = false; }, false,
     nullptr},
    {"SELECT stuck low", [](sim::Faults& f) { f.stuckStatusBit = 4, f.stuckHigh = false; }, false,
     nullptr},
    {"endless conversion", [](sim::Faults& f) { f.endlessConversion = true; }, true,
     "Data Port PASSED"},
    {"vanishes in the first attempt", [](sim::Faults& f) { f.vanishAfter = 20; }, false, nullptr},
    // Once found, the search does not forget it.
    {"vanishes after the first pass", [](sim::Faults& f) { f.vanishAfter = 100; }, true,
     "Data Port FAILED"},
    {"vanishes during the data bus test", [](sim::Faults& f) { f.vanishAfter = 9000; }, true,
     "Data Port FAILED"},
    {"vanishes during a sweep", [](sim::Faults& f) { f.vanishAfter = 60000; }, true,
     "Data Port PASSED"},
};

class DeviceFaults : public ::testing::TestWithParam<Fault> {
 protected:
  void SetUp() override {
    hl::Reset();
    testport::Reset();
    testport::KeepTrace(false);
    sim::Options options;
    GetParam().set(options.faults);
    device_ = sim::Qjx(options);
    testport::Plug(device_, 0x378);
  }
  sim::Qjx device_;
};

TEST_P(DeviceFaults, DevTestEndsAsItShould) {
  const Fault& f = GetParam();
  std::string dataBus;
  hl::OnWait([&](long wait) {
    if (wait == 2) dataBus = hl::RowTrimmed(2);  // at the data bus screen's prompt
    hl::TypeKeys({'x'});
  });
  const int code = hl::Run([] { devtest::RunDevTest(); });
  if (!f.found) {
    EXPECT_EQ(code, 1);
    EXPECT_EQ(hl::RowTrimmed(3), "QJX not found. Exiting...");
    EXPECT_EQ(testport::Accesses(), Search);  // nothing after the search
    return;
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dataBus, f.dataBus);
  EXPECT_EQ(hl::Delays().size(), 512u);  // both sweeps ran to their end
  EXPECT_LE(testport::Accesses(), DevTestMost);
}

TEST_P(DeviceFaults, VoltmeterMeasuresOnOrEnds) {
  const Fault& f = GetParam();
  voltmeter::internal::ResetState();
  long passes = 0;
  hl::OnKeyPoll([&](long) {
    if (++passes == 300) hl::TypeKeys({27});
  });
  const int code = hl::Run([] { voltmeter::RunVoltmeter(); });
  if (!f.found) {
    EXPECT_EQ(code, 1);
    EXPECT_EQ(testport::Accesses(), Search);
    EXPECT_EQ(passes, 0);
    return;
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(passes, 300);
  // Each pass: one reading at most its bound, the power off at the end.
  EXPECT_LE(testport::Accesses(), Search + 2 + 301 * ReadAbsMost + 4 + 2);
  EXPECT_FALSE(device_.Powered());
}

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

INSTANTIATE_TEST_SUITE_P(Faults, DeviceFaults, ::testing::ValuesIn(Faults), [](const auto& param) {
  std::string name = param.param.name;
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
      '_');
  return name;
});

}  // namespace
