// Run by e2e/hardware_terminal.sh after the real voltmeter ran on the
// emulated kernel port: every register access that reached that port
// (FAKE_PPDEV_TRACE) must be the one that the device link makes for the
// same flow on the tests' recording port, in order, with the same bits.
// The backend answers data and control reads from its copies, so those
// reads never reach the port; the writes that follow them show the copies.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/headless.h"
#include "simulator/qjx_sim.h"
#include "tests/support/fake_kernel.h"
#include "tests/support/test_port.h"
#include "voltmeter/internal.h"

namespace {

namespace hl = console::headless;

struct Access {
  bool write;
  int reg;
  int value;
  bool operator==(const Access&) const = default;
};

std::vector<Access> ReadTrace(const char* path) {
  std::vector<Access> trace;
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return trace;
  char kind = 0;
  int reg = 0;
  unsigned value = 0;
  while (std::fscanf(f, " %c%d %x", &kind, &reg, &value) == 3)
    trace.push_back({kind == 'W', reg, static_cast<int>(value)});
  std::fclose(f);
  return trace;
}

// Conversions start where a data write takes bit 1 low and nothing else
// (powering off takes every bit low).
long Conversions(const std::vector<Access>& trace) {
  long n = 0;
  int data = 0;
  for (const Access& a : trace)
    if (a.write && a.reg == 0) {
      n += a.value == (data & ~0x02) && a.value != data;
      data = a.value;
    }
  return n;
}

TEST(HardwareStream, TheEmulatedPortSawExactlyTheDeviceLinksAccesses) {
  const char* path = std::getenv("FAKE_PPDEV_TRACE");
  if (path == nullptr) GTEST_SKIP() << "no trace of a run on the emulated port";
  const std::vector<Access> reached = ReadTrace(path);
  // The reading before the loop, then one per pass.
  const long passes = Conversions(reached) - 1;
  ASSERT_GE(passes, 10) << reached.size() << " accesses in " << path;

  const auto options = fakekernel::DeviceNamed(std::getenv("FAKE_QJX"));
  if (!options) GTEST_FAIL() << "FAKE_QJX names no device the emulated port knows";
  sim::Qjx device(*options);
  testport::Reset();
  testport::Plug(device, 0x378);
  hl::Reset();
  hl::OnKeyPoll([&](long) {
    if (device.Conversions() - 1 == passes) hl::TypeKeys({27});
  });
  ASSERT_EQ(hl::Run([] { voltmeter::RunVoltmeter(); }), 0);

  std::vector<Access> expected;
  for (const testport::Access& a : testport::Trace()) {
    const int reg = a.address - 0x378;
    ASSERT_TRUE(reg >= 0 && reg <= 2) << std::hex << a.address;
    if (a.write || reg == 1) expected.push_back({a.write, reg, a.value});
  }
  for (std::size_t i = 0; i < expected.size() && i < reached.size(); ++i)
    ASSERT_EQ(reached[i], expected[i]) << "access " << i << " of " << expected.size();
  EXPECT_EQ(reached.size(), expected.size());
}

}  // namespace
