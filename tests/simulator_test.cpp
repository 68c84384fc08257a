// The simulated device through the device link: what a real QJX does, and
// each fault it can be given.
#include <gtest/gtest.h>

#include <cmath>

#include "devlink/devlink.h"
#include "simulator/qjx_sim.h"
#include "tests/support/test_port.h"

namespace {

using namespace devlink;

double Step(bool wide) { return (wide ? 2.5 : 1.25) / 128.0; }

struct Extremes {
  double low = 10, high = -10;
};
// The lowest and highest of 2000 readings in the wide range.
Extremes WideExtremes() {
  Extremes e;
  for (int i = 0; i < 2000; ++i) {
    const double v = ReadAbs(true);
    e.low = std::min(e.low, v);
    e.high = std::max(e.high, v);
  }
  return e;
}

class Simulator : public ::testing::Test {
 protected:
  void SetUp() override { testport::Reset(); }
  sim::Qjx& Device(const sim::Options& options = {}, std::uint16_t base = 0x378) {
    device_ = sim::Qjx(options);
    testport::Plug(device_, base);
    return device_;
  }
  sim::Qjx device_;
};

// The device at its registers, in the protocol's own numbers: a 1 clocked
// in at each place of the eight, which byte that makes, and where each of
// its bits shows on the status register in each group (data bit 2 low:
// the first, high: the second; BUSY reads inverted, ERROR high while the
// conversion line is, bits 0-2 high).
TEST_F(Simulator, EachBitHasItsPlaceInTheShiftOrderAndOnTheStatusLines) {
  struct Case {
    int place;  // clocked in as the place-th bit, counted from 0
    std::uint8_t byte, first, second;
  };
  const Case cases[] = {
      {0, 0x01, 0xAF, 0x8F}, {1, 0x10, 0x8F, 0xCF}, {2, 0x40, 0xCF, 0x8F}, {3, 0x80, 0x0F, 0x8F},
      {4, 0x02, 0x8F, 0xAF}, {5, 0x04, 0x8F, 0x9F}, {6, 0x08, 0x9F, 0x8F}, {7, 0x20, 0x8F, 0x0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "place " << c.place);
    sim::Qjx device;
    device.Write(0, 0xFF);  // powered, latch and conversion lines high
    device.Write(2, 0x00);
    for (int place = 0; place < 8; ++place) {
      device.Write(0, place == c.place ? 0xFF : 0xFB);
      device.Write(2, 0x00);
      device.Write(2, 0x04);  // the rising edge takes the bit
    }
    EXPECT_EQ(device.ClockedByte(), c.byte);
    device.Write(0, 0xFB);
    EXPECT_EQ(device.Read(1), c.first);
    device.Write(0, 0xFF);
    EXPECT_EQ(device.Read(1), c.second);
    device.Write(0, 0xFE);
    device.Write(0, 0xFF);  // the latch's rising edge
    EXPECT_EQ(device.OutputCode(), c.byte);
  }
}

// The output code changes at the latch line's rising edge only: not as it
// falls, nor at a data write that leaves it low.
TEST_F(Simulator, TheLatchTakesTheCodeAsItsLineRises) {
  sim::Qjx device;
  device.Write(0, 0xFF);
  device.Write(2, 0x00);
  // Clocks BYTE in, most significant place first as the shift order
  // takes it, the latch line held where LATCH says.
  auto clockIn = [&](std::uint8_t byte, std::uint8_t latch) {
    for (int place = 7; place >= 0; --place) {
      device.Write(0,
                   static_cast<std::uint8_t>(((byte >> place) & 1 ? 0xFF : 0xFB) & (0xFE | latch)));
      device.Write(2, 0x00);
      device.Write(2, 0x04);
    }
  };
  clockIn(0x5A, 1);
  const std::uint8_t first = device.ClockedByte();
  device.Write(0, 0xFE);
  device.Write(0, 0xFF);  // rises: taken
  EXPECT_EQ(device.OutputCode(), first);
  clockIn(0xA5, 1);
  const std::uint8_t second = device.ClockedByte();
  ASSERT_NE(second, first);
  device.Write(0, 0xFE);  // falls
  EXPECT_EQ(device.OutputCode(), first) << "taken as the latch line fell";
  device.Write(0, 0xFA);  // a write with the line low
  EXPECT_EQ(device.OutputCode(), first) << "taken with the latch line low";
  device.Write(0, 0xFF);  // rises
  EXPECT_EQ(device.OutputCode(), second);
}

TEST_F(Simulator, LoopbackRoundTripOverAllCodes) {
  for (bool wide : {true, false}) {
    auto& device = Device();
    FindDevice();
    ASSERT_EQ(PortBase, 0x378);
    SetRange(wide);
    for (int code = 0; code < 256; ++code) {
      WriteDeviceByte(static_cast<std::uint8_t>(code));
      ASSERT_EQ(device.OutputCode(), code);
      const double out = sim::Qjx::OutputCount(static_cast<std::uint8_t>(code)) * Step(wide);
      EXPECT_EQ(device.OutputVolts(), out);
      const double read = ReadAbs(wide);
      // Exact but for the two counts that no code reads back.
      const int count = sim::Qjx::OutputCount(static_cast<std::uint8_t>(code));
      if (count == -1 || count == 126) {
        EXPECT_EQ(std::fabs(read - out), Step(wide)) << code;
      } else {
        EXPECT_EQ(read, out) << code;
      }
    }
  }
}

TEST_F(Simulator, ReadAbsGivesTheNearestReadingAndClips) {
  for (bool wide : {true, false}) {
    const double fullScale = wide ? 2.5 : 1.25;
    for (double v = -3.0; v <= 3.0; v += 0.0071) {
      sim::Options options;
      options.input = {sim::Source::Dc, 0.0, v, 0.0};
      Device(options);
      FindDevice();
      SetRange(wide);
      const double read = ReadAbs(wide);
      // No reading that any code gives is nearer.
      for (int count = -128; count <= 127; ++count) {
        if (count == -1 || count == 126) continue;
        ASSERT_LE(std::fabs(read - v), std::fabs(count * Step(wide) - v) + 1e-12)
            << v << (wide ? " wide" : " narrow");
      }
      if (v > fullScale) {
        EXPECT_EQ(read, 127 * Step(wide));
      }
      if (v < -fullScale) {
        EXPECT_EQ(read, -fullScale);
      }
    }
  }
}

TEST_F(Simulator, TheRangeFollowsControlBit0) {
  auto& device = Device();
  FindDevice();
  SetByte(1.0, true);
  EXPECT_TRUE(device.WideRange());
  EXPECT_EQ(device.OutputVolts(), 51 * Step(true));
  SetRange(false);
  EXPECT_FALSE(device.WideRange());
  EXPECT_EQ(device.OutputVolts(), 51 * Step(false));
  EXPECT_EQ(ReadAbs(false), 51 * Step(false));
}

TEST_F(Simulator, ConversionTimeInStatusReads) {
  sim::Options options;
  options.conversionReads = 5;
  auto& device = Device(options);
  FindDevice();
  testport::ClearTrace();
  ReadAdc();
  EXPECT_EQ(testport::Reads(0x379), 6 + 2);
  EXPECT_EQ(device.Conversions(), 1);
}

TEST_F(Simulator, DeviceAtOtherBases) {
  for (std::uint16_t base : {0x278, 0x3BC}) {
    testport::Reset();
    Device({}, base);
    FindDevice();
    EXPECT_EQ(PortBase, base);
  }
}

TEST_F(Simulator, NoDeviceAnywhere) {
  FindDevice();
  EXPECT_EQ(PortBase, 0);
}

TEST_F(Simulator, DeviceThatNeverEchoes) {
  sim::Options options;
  options.faults.neverEchoes = true;
  auto& device = Device(options);
  FindDevice();
  EXPECT_EQ(PortBase, 0);
  EXPECT_EQ(device.OutputCode(), 0xAA);  // latched all the same
  EXPECT_EQ(device.Latches(), 1);        // the other passes went to the other bases
}

TEST_F(Simulator, OneByteValueComesBackWrong) {
  sim::Options options;
  options.faults.wrongByte = 0x37;
  Device(options);
  FindDevice();
  ASSERT_EQ(PortBase, 0x378);
  for (int v : {0x36, 0x37, 0x38}) {
    testport::ClearTrace();
    WriteDeviceByte(static_cast<std::uint8_t>(v));
    const long attempts = testport::Reads(0x379) / 2;
    EXPECT_EQ(attempts, v == 0x37 ? 101 : 1) << v;
    EXPECT_EQ(ReadDeviceByte(), v == 0x37 ? 0x36 : v);
  }
}

TEST_F(Simulator, StuckStatusLines) {
  struct Case {
    int bit;
    bool high;
    long polls;         // of one conversion
    std::uint8_t echo;  // what ReadDeviceByte gives after 0x00 was written
  };
  const Case cases[] = {
      {3, true, 100001, 0x00},
      {3, false, 1, 0x00},
      {6, true, 1, 0x50},
      {7, true, 1, 0xA0},  // BUSY high reads as 1s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bit " << c.bit << (c.high ? " high" : " low"));
    testport::Reset();
    Device();
    FindDevice();  // the fault comes after the search
    device_.Settings().faults.stuckStatusBit = c.bit;
    device_.Settings().faults.stuckHigh = c.high;
    WriteDeviceByte(0x00);
    EXPECT_EQ(ReadDeviceByte(), c.echo);
    testport::ClearTrace();
    ReadAdc();
    EXPECT_EQ(testport::Reads(0x379), c.polls + 2);
  }
}

TEST_F(Simulator, ConversionThatNeverEnds) {
  sim::Options options;
  options.faults.endlessConversion = true;
  options.input = {sim::Source::Dc, 0.0, 1.0, 0.0};
  auto& device = Device(options);
  FindDevice();
  testport::ClearTrace();
  ReadAbs(true);
  EXPECT_EQ(testport::Reads(0x379), 100001 + 2);
  EXPECT_EQ(device.Read(0), 0xFF);  // conversion start line high again
}

TEST_F(Simulator, DeviceThatVanishes) {
  auto& device = Device();
  FindDevice();
  ASSERT_EQ(PortBase, 0x378);
  device.Settings().faults.vanishAfter = device.Accesses();
  EXPECT_EQ(ReadDeviceByte(), 0xFF);  // every line floats high
  testport::ClearTrace();
  EXPECT_EQ(ReadAbs(true), -2 * Step(true));
  EXPECT_EQ(testport::Reads(0x379), 100001 + 2);
  testport::ClearTrace();
  WriteDeviceByte(0x12);
  EXPECT_EQ(testport::Reads(0x379), 101 * 2);
}

TEST_F(Simulator, SignalSourcesOnTheSimulatedClock) {
  struct Case {
    sim::Source kind;
    double amplitude, offset;
    double low, high;  // the extremes that sampling must reach, within a step
  };
  const Case cases[] = {
      {sim::Source::Sine, 2.0, 0.0, -1.95, 1.95},
      {sim::Source::Triangle, 1.0, 0.5, -0.45, 1.45},
      {sim::Source::Dc, 0.0, -0.5, -0.5, -0.5},
  };
  for (const Case& c : cases) {
    sim::Options options;
    options.input = {c.kind, c.amplitude, c.offset, 50.0};
    Device(options);
    FindDevice();
    const auto [low, high] = WideExtremes();
    EXPECT_LE(low, c.low + Step(true));
    EXPECT_GE(high, c.high - Step(true));
    EXPECT_GE(low, c.offset - c.amplitude - Step(true));
    EXPECT_LE(high, c.offset + c.amplitude + Step(true));
  }
}

TEST_F(Simulator, NoiseOnTheInput) {
  sim::Options options;
  options.input = {sim::Source::Dc, 0.0, 1.0, 0.0};
  options.noise = 0.01;
  Device(options);
  FindDevice();
  int differing = 0;
  for (int i = 0; i < 200; ++i) {
    const double v = ReadAbs(true);
    EXPECT_NEAR(v, 1.0, 0.08);
    differing += v != ReadAbs(true);
  }
  EXPECT_GT(differing, 0);
}

// Limited noise never puts a reading further off than the limit allows:
// a limit under half a step keeps every reading on the input's own code.
TEST_F(Simulator, LimitedNoiseStaysWithinItsLimit) {
  const double limits[] = {0.009, 0.03};
  for (double limit : limits) {
    SCOPED_TRACE(limit);
    sim::Options options;
    const double code = 51 * Step(true);  // 0.996 V, on a code
    options.input = {sim::Source::Dc, 0.0, code, 0.0};
    options.noise = 0.02;
    options.noiseLimit = limit;
    Device(options);
    FindDevice();
    const auto [low, high] = WideExtremes();
    EXPECT_GE(low, code - std::round(limit / Step(true)) * Step(true));
    EXPECT_LE(high, code + std::round(limit / Step(true)) * Step(true));
    if (limit > Step(true)) {
      EXPECT_LT(low, high);
    }
  }
}

}  // namespace
