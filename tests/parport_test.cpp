// The hardware backend without a port: its bit conversions, its address
// guard, and what it finds on a machine without a parallel port.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "devlink/devlink.h"
#include "devlink/portio.h"
#include "portio/parport.h"

namespace {

using portio::PortState;

TEST(ParportBits, StatusTakesBackTheBusyInversion) {
  const std::pair<int, int> cases[] = {{0x80, 0x00}, {0x00, 0x80}, {0x78, 0xF8}, {0xFF, 0x7F}, {0x08, 0x88}};
  for (auto [lines, reg] : cases) EXPECT_EQ(portio::StatusFromLines(lines), reg) << lines;
}

TEST(ParportBits, ControlInvertsStrobeAutoFeedAndSelectIn) {
  const std::pair<int, int> cases[] = {{0x00, 0x0B}, {0x01, 0x0A}, {0x04, 0x0F}, {0x05, 0x0E},
                                       {0x0F, 0x04}, {0x20, 0x0B}, {0xFF, 0x04}, {0x30, 0x0B}};
  for (auto [reg, lines] : cases)
    EXPECT_EQ(portio::LinesFromControl(static_cast<std::uint8_t>(reg)), lines) << reg;
  for (int reg = 0; reg < 16; ++reg)
    EXPECT_EQ(portio::ControlFromLines(portio::LinesFromControl(static_cast<std::uint8_t>(reg))), reg);
}

TEST(ParportGuard, OnlyTheThreeStandardPortsAreAddresses) {
  const std::pair<int, int> cases[] = {
      {0x378, 0}, {0x379, 0}, {0x37A, 0}, {0x37B, -1}, {0x377, -1}, {0x278, 1}, {0x27A, 1},
      {0x27B, -1}, {0x3BC, 2}, {0x3BE, 2}, {0x3BF, -1}, {0x3BB, -1}, {0, -1}, {2, -1}, {0xFFFF, -1}};
  for (auto [address, index] : cases)
    EXPECT_EQ(portio::BaseIndex(static_cast<std::uint16_t>(address)), index) << std::hex << address;
}

int OpenFiles() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

TEST(ParportOnThisMachine, WithoutADriverEveryBaseIsUnusableAndNothingIsTouched) {
  if (access("/proc/sys/dev/parport", F_OK) == 0) GTEST_SKIP() << "this machine has a parport driver";
  const int files = OpenFiles();
  EXPECT_EQ(devlink::PortIn(0x100), 0xFF);  // no port at all: never looked up
  EXPECT_EQ(portio::StateOf(0x378), PortState::Untried);
  devlink::FindDevice();
  EXPECT_EQ(devlink::PortBase, 0);
  for (std::uint16_t base : {0x378, 0x278, 0x3BC}) {
    EXPECT_EQ(portio::StateOf(base), PortState::NoDriver);
    EXPECT_EQ(devlink::PortIn(base + 1), 0xFF);
    EXPECT_EQ(devlink::PortIn(base), 0xFF);
    devlink::PortOut(base, 0x00);  // dropped
    EXPECT_EQ(devlink::PortIn(base), 0xFF);
  }
  EXPECT_EQ(OpenFiles(), files);
  EXPECT_EQ(portio::Hint(), "no parallel port driver is loaded (sudo modprobe parport_pc ppdev)");
}

}  // namespace
