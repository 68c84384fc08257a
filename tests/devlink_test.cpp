// The device link's register accesses, traced on the tests' port.
#include "devlink/devlink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "simulator/qjx_sim.h"
#include "tests/support/test_port.h"

namespace {

using namespace devlink;
using testport::Access;

constexpr std::uint16_t Bases[3] = {0x378, 0x278, 0x3BC};

using testport::FailedSearchPass;
using testport::FoundSearchPass;

long AccessesAt(std::uint16_t base) {
  long n = 0;
  // A port takes three addresses from its base: data, status and control. The comparison adds 1
  // for each access among them.
  for (const Access& a : testport::Trace()) n += a.address >= base && a.address <= base + 2;
  return n;
}

// The order in which the bases were first touched.
std::vector<std::uint16_t> BasesInOrder() {
  std::vector<std::uint16_t> order;
  for (const Access& a : testport::Trace()) {
    // Clearing the low two bits maps a port's three addresses to its base, as 0x37A to 0x378 and
    // 0x3BE to 0x3BC.
    const auto base = static_cast<std::uint16_t>(a.address & ~3);
    // Compares with the last entry only, so going back to an earlier base would add it a second
    // time and fail the comparison.
    if (order.empty() || order.back() != base) order.push_back(base);
  }
  return order;
}

class DevLink : public ::testing::Test {
 protected:
  // Resets the port only. PortBase belongs to devlink and keeps its value from the test before, so
  // each test runs FindDevice itself or through BarePortFound.
  void SetUp() override { testport::Reset(); }
  // A found device at 0x378, then a bare port under it with the given
  // status, and an empty trace.
  void BarePortFound(std::function<std::uint8_t(std::uint16_t)> status) {
    sim::Qjx device;
    testport::Plug(device, 0x378);
    FindDevice();
    ASSERT_EQ(PortBase, 0x378);
    // Takes the simulated device off the port before it goes out of scope, while PortBase keeps
    // 0x378. The link then goes on talking to a port whose status the test decides.
    testport::Reset();
    // The bare port's latches as the device left them.
    devlink::SetPower(true);
    testport::SetStatus(std::move(status));
    testport::ClearTrace();
  }
};

TEST_F(DevLink, FindDeviceSearchesTheThreeBases) {
  struct Case {
    int deviceBase;  // 0: no device
    std::uint16_t found;
    long at378, at278, at3bc;
    std::vector<std::uint16_t> order;
  };
  // The search makes three passes in all. A failed pass moves on to the next base, and after a
  // success the remaining passes repeat at the found one: a device at 0x278 costs one failed pass
  // at 0x378 and two good ones at 0x278.
  const Case cases[] = {
      {0, 0, FailedSearchPass, FailedSearchPass, FailedSearchPass, {0x378, 0x278, 0x3BC}},
      {0x378, 0x378, 3 * FoundSearchPass, 0, 0, {0x378}},
      {0x278, 0x278, FailedSearchPass, 2 * FoundSearchPass, 0, {0x378, 0x278}},
      {0x3BC, 0x3BC, FailedSearchPass, FailedSearchPass, FoundSearchPass, {0x378, 0x278, 0x3BC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "device at 0x" << std::hex << c.deviceBase);
    testport::Reset();
    sim::Qjx device;
    if (c.deviceBase != 0) testport::Plug(device, static_cast<std::uint16_t>(c.deviceBase));
    FindDevice();
    EXPECT_EQ(PortBase, c.found);
    EXPECT_EQ(AccessesAt(0x378), c.at378);
    EXPECT_EQ(AccessesAt(0x278), c.at278);
    EXPECT_EQ(AccessesAt(0x3BC), c.at3bc);
    EXPECT_EQ(BasesInOrder(), c.order);
    if (c.deviceBase != 0) {
      EXPECT_TRUE(device.Powered());
      EXPECT_EQ(device.OutputCode(), 0xAA);  // the last byte latched
    }
  }
}

TEST_F(DevLink, FindDeviceLeavesTriedPortsAtDataFFAndControl04) {
  FindDevice();
  for (std::uint16_t base : Bases) {
    EXPECT_EQ(testport::LastWritten(base), 0xFF);
    EXPECT_EQ(testport::LastWritten(base + 2), 0x04);
  }
}

TEST_F(DevLink, NoAccessAtAllWithoutABase) {
  // With nothing plugged in, this sets PortBase to 0 and so clears any base left by an earlier
  // test.
  FindDevice();
  ASSERT_EQ(PortBase, 0);
  testport::ClearTrace();
  SetPower(true);
  SetPower(false);
  EXPECT_EQ(ReadDeviceByte(), 0);
  WriteDeviceByte(0xAA);
  SetRange(false);
  EXPECT_EQ(ReadAdc(), 0);
  EXPECT_EQ(ReadAbs(true), 0.0);
  SetByte(1.0, true);
  EXPECT_TRUE(testport::Trace().empty());
}

TEST_F(DevLink, ReadDeviceByteTakesEachBitFromOneLineInOneGroup) {
  struct Case {
    std::uint8_t first, second, result;
  };
  // From the first group, status bits 7, 6, 5 and 4 give result bits 7, 6, 0 and 3; from the
  // second, bits 5, 4, 1 and 2. Status bit 7 is inverted in both, so 0x00/0x00 gives 0xA0 and
  // 0xFF/0xFF gives 0x5F. The low four status bits have no effect, as 0x8F/0x8F shows.
  const Case cases[] = {
      {0xFF, 0xFF, 0x5F}, {0x00, 0x00, 0xA0}, {0x80, 0x80, 0x00}, {0x00, 0x80, 0x80},
      {0xC0, 0x80, 0x40}, {0xA0, 0x80, 0x01}, {0x90, 0x80, 0x08}, {0x80, 0x00, 0x20},
      {0x80, 0xC0, 0x10}, {0x80, 0xA0, 0x02}, {0x80, 0x90, 0x04}, {0x8F, 0x8F, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.first) << "/" << int(c.second));
    BarePortFound(
        [&](std::uint16_t) { return (testport::DataLatch(0x378) & 0x04) ? c.second : c.first; });
    EXPECT_EQ(ReadDeviceByte(), c.result);
    // Data bit 2 selects the group: low for the first sample, high for the second. Each change
    // reads the latch and writes it back with that bit altered, which leaves the other lines alone
    // and ends at 0xFF.
    const std::vector<Access> want = {{false, 0x378, 0xFF},    {true, 0x378, 0xFB},
                                      {false, 0x379, c.first}, {false, 0x378, 0xFB},
                                      {true, 0x378, 0xFF},     {false, 0x379, c.second}};
    EXPECT_EQ(testport::Trace(), want);
  }
}

// The levels of data bit 2 at each rising edge of the bit clock.
std::vector<int> ClockedLevels() {
  std::vector<int> levels;
  int data = 0xFF;
  for (const Access& a : testport::Trace()) {
    if (a.write && a.address == 0x378) data = a.value;
    // Counts each control write with bit 2 set and does not look for a low before it. A SetRange
    // made while the clock is high would count too, so use this on traces of WriteDeviceByte only.
    if (a.write && a.address == 0x37A && (a.value & 0x04)) levels.push_back((data >> 2) & 1);
  }
  return levels;
}

TEST_F(DevLink, WriteDeviceByteClocksTheBitsInTheDevicesOrder) {
  sim::Qjx device;
  testport::Plug(device, 0x378);
  FindDevice();
  testport::ClearTrace();
  WriteDeviceByte(0xAA);
  // 0xAA has bits 1, 3, 5 and 7 set. Sent in the order 0, 4, 6, 7, 1, 2, 3, 5 they give 0, 0, 0,
  // 1, 1, 0, 1, 1.
  EXPECT_EQ(ClockedLevels(), (std::vector<int>{0, 0, 0, 1, 1, 0, 1, 1}));
  EXPECT_EQ(testport::Trace().size(), 54u + 6u);  // one attempt, the latch pulse
  // The pulse: three read-modify-writes of bit 0, set, cleared, set.
  const auto& t = testport::Trace();
  const std::vector<Access> pulse(t.end() - 6, t.end());
  const std::vector<Access> want = {{false, 0x378, 0xFF}, {true, 0x378, 0xFF},
                                    {false, 0x378, 0xFF}, {true, 0x378, 0xFE},
                                    {false, 0x378, 0xFE}, {true, 0x378, 0xFF}};
  EXPECT_EQ(pulse, want);
  EXPECT_EQ(device.OutputCode(), 0xAA);
}

// Each bit of the byte on its own, against the device's shift order
// written out here: bits 0, 4, 6, 7, 1, 2, 3, 5.
TEST_F(DevLink, WriteDeviceByteClocksEachBitAtItsPlace) {
  struct Case {
    std::uint8_t value;
    std::vector<int> levels;
  };
  const Case cases[] = {
      {0x01, {1, 0, 0, 0, 0, 0, 0, 0}}, {0x10, {0, 1, 0, 0, 0, 0, 0, 0}},
      {0x40, {0, 0, 1, 0, 0, 0, 0, 0}}, {0x80, {0, 0, 0, 1, 0, 0, 0, 0}},
      {0x02, {0, 0, 0, 0, 1, 0, 0, 0}}, {0x04, {0, 0, 0, 0, 0, 1, 0, 0}},
      {0x08, {0, 0, 0, 0, 0, 0, 1, 0}}, {0x20, {0, 0, 0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "0x" << std::hex << int(c.value));
    // A bare port: the byte never reads back, the first attempt's eight
    // pulses are the ones looked at.
    BarePortFound([](std::uint16_t) { return 0xFF; });
    WriteDeviceByte(c.value);
    const std::vector<int> levels = ClockedLevels();
    // Must stop the test when there are fewer levels, since begin() + 8 below would then run past
    // the end.
    ASSERT_GE(levels.size(), 8u);
    EXPECT_EQ(std::vector<int>(levels.begin(), levels.begin() + 8), c.levels);
  }
}

TEST_F(DevLink, WriteDeviceByteGivesUpAfter101AttemptsAndLatchesAllTheSame) {
  BarePortFound([](std::uint16_t) { return 0xFF; });  // reads back 0x5F
  WriteDeviceByte(0xAA);
  EXPECT_EQ(ClockedLevels().size(), 101u * 8u);
  // Two status reads for each attempt: the byte is read back after every try and compared.
  EXPECT_EQ(testport::Reads(0x379), 101 * 2);
  EXPECT_EQ(testport::Trace().size(), 101u * 54u + 6u);
  EXPECT_EQ(testport::LastWritten(0x378), 0xFF);
  const auto& t = testport::Trace();
  // Third from the end is the write that takes bit 0 low, the middle of the latch pulse. The pulse
  // is sent although no attempt echoed, and the caller is not told.
  EXPECT_EQ(t[t.size() - 3], (Access{true, 0x378, 0xFE}));
}

TEST_F(DevLink, ReadAdcPollsTheDoneLineAtMost100001Times) {
  struct Case {
    std::uint8_t status;
    long polls;
  };
  // Bit 3 of the status is the done line and is low when the conversion has ended. 0xFF holds it
  // high until the poll limit; 0xF7 has it low at the first look.
  const Case cases[] = {{0xFF, 100001}, {0xF7, 1}};
  for (const Case& c : cases) {
    BarePortFound([&](std::uint16_t) { return c.status; });
    const std::uint8_t code = ReadAdc();
    // The two reads beyond the polls fetch the byte's two groups. They happen after a timeout as
    // well, so ReadAdc returns a code either way.
    EXPECT_EQ(testport::Reads(0x379), c.polls + 2);
    EXPECT_EQ(code, 0x5F);  // the done line is no bit of the byte
    const auto& t = testport::Trace();
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(t[1], (Access{true, 0x378, 0xFF}));      // latch line set
    EXPECT_EQ(t[3], (Access{true, 0x378, 0xFD}));      // conversion start low
    EXPECT_EQ(t.back(), (Access{true, 0x378, 0xFF}));  // and high again
    // Four accesses set the latch line and start the conversion, then come the polls, six accesses
    // read the byte, and two raise the start line again.
    EXPECT_EQ(t.size(), 4u + static_cast<std::size_t>(c.polls) + 6u + 2u);
  }
}

TEST_F(DevLink, SetRangeTouchesOnlyControlBit0) {
  BarePortFound([](std::uint16_t) { return 0xFF; });
  // SetPower left the control port at 0x00. This write leaves 0x04 there, so the trace below can
  // show that SetRange keeps bit 2 while it changes bit 0.
  WriteDeviceByte(0x5F);  // echoes at once; leaves the clock high
  testport::ClearTrace();
  SetRange(false);
  SetRange(true);
  const std::vector<Access> want = {
      {false, 0x37A, 0x04}, {true, 0x37A, 0x05}, {false, 0x37A, 0x05}, {true, 0x37A, 0x04}};
  EXPECT_EQ(testport::Trace(), want);
}

TEST_F(DevLink, ReadAbsMapsCodesToVolts) {
  struct Case {
    std::uint8_t code;
    double wide, narrow;
  };
  // The code is read as a signed number and lowered by one, then multiplied by 2.5/128 or
  // 1.25/128: 0x40 is 64, so 63 steps or 1.23046875 V. Three codes are not lowered: 0x00 stays 0,
  // 0x7F stays 127 and 0x80 stays -128.
  const Case cases[] = {
      {0x00, 0, 0},
      {0x01, 0, 0},
      {0x02, 0.01953125, 0.009765625},
      {0x40, 1.23046875, 0.615234375},
      {0x7E, 2.44140625, 1.220703125},
      {0x7F, 2.48046875, 1.240234375},
      {0x80, -2.5, -1.25},
      {0x81, -2.5, -1.25},
      {0x82, -2.48046875, -1.240234375},
      {0xC0, -1.26953125, -0.634765625},
      {0xFE, -0.05859375, -0.029296875},
      {0xFF, -0.0390625, -0.01953125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int(c.code));
    BarePortFound([&](std::uint16_t) {
      return testport::StatusPresenting(c.code, testport::DataLatch(0x378));
    });
    EXPECT_EQ(ReadAbs(true), c.wide);
    EXPECT_EQ(ReadAbs(false), c.narrow);
  }
}

// Lowering by one would give -1 from code 0x00 and 126 from 0x7F, the two codes that are kept as
// they are. No other code leads to those counts.
TEST_F(DevLink, ReadAbsNeverGivesTheCountsMinus1And126) {
  for (int code = 0; code < 256; ++code) {
    BarePortFound([&](std::uint16_t) {
      return testport::StatusPresenting(static_cast<std::uint8_t>(code),
                                        testport::DataLatch(0x378));
    });
    // Turns volts back into steps. A step of 2.5/128 is exact in binary, so whole counts come back
    // whole and can be compared with EXPECT_EQ.
    const double count = ReadAbs(true) / 2.5 * 128.0;
    EXPECT_EQ(count, std::floor(count)) << code;
    EXPECT_NE(count, -1.0) << code;
    EXPECT_NE(count, 126.0) << code;
    EXPECT_GE(count, -128.0);
    EXPECT_LE(count, 127.0);
  }
}

TEST_F(DevLink, SetByteMapsVoltsToCodes) {
  struct Case {
    double value;
    bool wide;
    std::uint8_t code;
  };
  // Volts are divided by the full scale, multiplied by 128, cut towards zero and held within -127
  // to 127. 1.0 V gives 51.2, so 51 or 0x33; -1.0 V gives -51, or 0xCD; -2.5 V gives -128, held at
  // -127 or 0x81. Not-a-number gives 0.
  const Case cases[] = {
      {3.0, true, 0x7F},
      {2.5, true, 0x7F},
      {2.48046875, true, 0x7F},
      {1.0, true, 0x33},
      {0.01953125, true, 0x01},
      {0.019, true, 0x00},
      {0.0, true, 0x00},
      {-0.019, true, 0x00},
      {-0.01953125, true, 0xFF},
      {-1.0, true, 0xCD},
      {-2.5, true, 0x81},
      {-3.0, true, 0x81},
      {0.625, false, 0x40},
      {-0.625, false, 0xC0},
      {1.25, false, 0x7F},
      {-1.25, false, 0x81},
      {std::numeric_limits<double>::quiet_NaN(), true, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << (c.wide ? " wide" : " narrow"));
    testport::Reset();
    sim::Qjx device;
    testport::Plug(device, 0x378);
    FindDevice();
    testport::ClearTrace();
    SetByte(c.value, c.wide);
    EXPECT_EQ(device.OutputCode(), c.code);
    // One attempt of 54 accesses and the pulse of 6. The wide flag only scales the value; the
    // device's range is left alone, and SetRange has to be called for it.
    EXPECT_EQ(testport::Trace().size(), 60u);  // WriteDeviceByte's accesses, nothing else
  }
}

TEST_F(DevLink, DataRestsAtFFAfterEveryOperation) {
  sim::Qjx device;
  testport::Plug(device, 0x378);
  FindDevice();
  // SetPower(false) is not among these: it leaves the data port at 0x00, not 0xFF.
  const std::pair<const char*, std::function<void()>> operations[] = {
      {"SetPower", [] { SetPower(true); }},
      {"ReadDeviceByte", [] { ReadDeviceByte(); }},
      {"WriteDeviceByte", [] { WriteDeviceByte(0x12); }},
      {"SetRange narrow", [] { SetRange(false); }},
      {"SetRange wide", [] { SetRange(true); }},
      {"ReadAdc", [] { ReadAdc(); }},
      {"ReadAbs", [] { ReadAbs(true); }},
      {"SetByte", [] { SetByte(-1.0, true); }},
      {"FindDevice", [] { FindDevice(); }},
  };
  for (const auto& [name, op] : operations) {
    op();
    // Reads the device's data register directly, without going through the link, so looking does
    // not change what is checked.
    EXPECT_EQ(device.Read(0), 0xFF) << name;
  }
}

TEST_F(DevLink, SetPowerWritesDataThenControl) {
  BarePortFound([](std::uint16_t) { return 0xFF; });
  SetPower(false);
  SetPower(true);
  // Both registers are written outright, with no read first. Control becomes 0x00 even when
  // switching on, which also clears the range bit: a narrow range has to be set after SetPower.
  const std::vector<Access> want = {
      {true, 0x378, 0x00}, {true, 0x37A, 0x00}, {true, 0x378, 0xFF}, {true, 0x37A, 0x00}};
  EXPECT_EQ(testport::Trace(), want);
}

}  // namespace
