// The hardware backend without a port: its address guard, and what it
// finds on a machine without a parallel port.
#include "portio/parport.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "devlink/devlink.h"
#include "devlink/portio.h"

namespace {

using portio::PortState;

TEST(ParportGuard, OnlyTheThreeStandardPortsAreAddresses) {
  const std::pair<int, int> cases[] = {{0x378, 0},  {0x379, 0}, {0x37A, 0},  {0x37B, -1},
                                       {0x377, -1}, {0x278, 1}, {0x27A, 1},  {0x27B, -1},
                                       {0x3BC, 2},  {0x3BE, 2}, {0x3BF, -1}, {0x3BB, -1},
                                       {0, -1},     {2, -1},    {0xFFFF, -1}};
  for (auto [address, index] : cases)
    EXPECT_EQ(devlink::BaseIndex(static_cast<std::uint16_t>(address)), index)
        << std::hex << address;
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
  if (access("/proc/sys/dev/parport", F_OK) == 0)
    GTEST_SKIP() << "this machine has a parport driver";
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

namespace {

// Run by parport_fake_kernel.sh in a mount namespace of its own, where
// /proc/sys/dev holds a made-up parport0 and /dev a made-up /dev/parport0;
// the file "case" there names what the backend must find.
std::string FakeCase() {
  FILE* f = std::fopen("/proc/sys/dev/case", "r");
  if (f == nullptr) return std::string();
  char text[64] = {};
  const bool ok = std::fgets(text, sizeof text, f) != nullptr;
  std::fclose(f);
  std::string s = ok ? text : "";
  s.erase(s.find_last_not_of("\n") + 1);
  return s;
}

TEST(ParportFakeKernel, EachBaseKeepsItsReason) {
  const std::string fake = FakeCase();
  if (fake.empty()) GTEST_SKIP() << "not in a made-up kernel";
  struct Case {
    const char* name;
    PortState at378;
    const char* hint;
  };
  const Case cases[] = {
      {"no-ppdev-driver", PortState::NoPpdev,
       "/dev/parport0 at 0x378 is not served by ppdev: load it (sudo modprobe ppdev)"},
      {"no-device-file", PortState::NoPpdev,
       "/dev/parport0 at 0x378 is not served by ppdev: load it (sudo modprobe ppdev)"},
      {"no-permission", PortState::NoPermission,
       "/dev/parport0 at 0x378 is not readable and writable: join group lp "
       "(sudo usermod -aG lp $USER) and log in again"},
  };
  // Nothing but the ppdev node of this very port is ever opened.
  for (const char* wrongNode :
       {"other-minor", "block-device", "other-device", "regular-file", "fifo"})
    if (fake == wrongNode) {
      devlink::FindDevice();
      EXPECT_EQ(portio::StateOf(0x378), PortState::NoPpdev);
      EXPECT_EQ(portio::Hint(),
                "/dev/parport0 at 0x378 is not served by ppdev: load it (sudo modprobe ppdev)");
      return;
    }
  // The kernel writes its numbers plainly; anything else names no port.
  for (const char* wrongBase : {"base-with-junk", "base-leading-zero", "base-signed", "base-empty"})
    if (fake == wrongBase) {
      devlink::FindDevice();
      EXPECT_EQ(portio::StateOf(0x378), PortState::NoSuchPort);
      EXPECT_EQ(portio::Hint(), "the kernel has no parallel port at 0x378, 0x278 or 0x3BC");
      return;
    }
  // A card (a port at any other base) serves the first standard base that
  // no port holds, cards in the order of the kernel's numbers.
  struct Cards {
    const char* name;
    const char* files[3];  // serving 0x378, 0x278, 0x3BC
    const char* hint;
  };
  const Cards cards[] = {
      {"cards-in-kernel-order",
       {"/dev/parport2", "/dev/parport0", "/dev/parport10"},
       "/dev/parport2 (a card at 0xE010, as 0x378) is not served by ppdev: load it (sudo modprobe "
       "ppdev)"},
      {"card-left-over",
       {"/dev/parport0", "/dev/parport1", "/dev/parport2"},
       "/dev/parport0 at 0x378 is not served by ppdev: load it (sudo modprobe ppdev)"},
  };
  for (const Cards& k : cards)
    if (fake == k.name) {
      devlink::FindDevice();
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(portio::FileOf(devlink::StandardBases[i]), k.files[i]) << i;
        EXPECT_EQ(portio::StateOf(devlink::StandardBases[i]), PortState::NoPpdev) << i;
      }
      EXPECT_EQ(portio::Hint(), k.hint);
      return;
    }
  const Case* c = nullptr;
  for (const Case& k : cases)
    if (fake == k.name) c = &k;
  ASSERT_NE(c, nullptr) << fake;
  devlink::FindDevice();
  EXPECT_EQ(devlink::PortBase, 0);
  EXPECT_EQ(portio::StateOf(0x378), c->at378);
  EXPECT_EQ(portio::FileOf(0x378), "/dev/parport0");
  EXPECT_EQ(portio::StateOf(0x278), PortState::NoSuchPort);
  EXPECT_EQ(portio::StateOf(0x3BC), PortState::NoSuchPort);
  EXPECT_EQ(devlink::PortIn(0x379), 0xFF);
  EXPECT_EQ(portio::Hint(), c->hint);
}

}  // namespace
