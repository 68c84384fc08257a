// The -sim programs' backend: the device answers at its base only.
#include "simulator/portio_sim.h"

#include <gtest/gtest.h>

#include "devlink/devlink.h"
#include "devlink/portio.h"

namespace {

TEST(PortioSim, RoutesTheDevicesBaseAndNothingElse) {
  sim::Qjx device;
  sim::Plug(device, 0x3BC);
  devlink::FindDevice();
  EXPECT_EQ(devlink::PortBase, 0x3BC);
  const long accesses = device.Accesses();
  EXPECT_EQ(devlink::PortIn(0x379), 0xFF);
  EXPECT_EQ(devlink::PortIn(0x3BF), 0xFF);
  devlink::PortOut(0x3BB, 0x00);
  EXPECT_EQ(device.Accesses(), accesses);
  EXPECT_EQ(devlink::PortIn(0x3BC), 0xFF);  // the data latch
  EXPECT_EQ(device.Accesses(), accesses + 1);
  sim::Unplug();
  devlink::FindDevice();
  EXPECT_EQ(devlink::PortBase, 0);
}

}  // namespace
