// The hardware backend without a port: its address guard, and what it
// finds on a machine without a parallel port.
#include "portio/parport.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "devlink/devlink.h"
#include "devlink/portio.h"
#include "devlink/wire.h"
#include "portio/internal.h"

namespace {

using portio::internal::PortState;

// A base covers its data, status and control registers, so 0x37A still belongs to index 0 while
// 0x37B belongs to none. The bare register numbers 0 and 2 must not pass as addresses either.
TEST(ParportGuard, OnlyTheThreeStandardPortsAreAddresses) {
  const std::pair<int, int> cases[] = {{0x378, 0},  {0x379, 0}, {0x37A, 0},  {0x37B, -1},
                                       {0x377, -1}, {0x278, 1}, {0x27A, 1},  {0x27B, -1},
                                       {0x3BC, 2},  {0x3BE, 2}, {0x3BF, -1}, {0x3BB, -1},
                                       {0, -1},     {2, -1},    {0xFFFF, -1}};
  for (auto [address, index] : cases)
    EXPECT_EQ(devlink::BaseIndex(static_cast<std::uint16_t>(address)), index)
        << std::hex << address;
}

// The count includes the "." and ".." entries and the descriptor that opendir itself holds, so
// only the difference between two calls means anything. If the directory can't be opened, it gives
// 0.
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
  // Taken before the first port access, so that a descriptor left behind by a failed attempt shows
  // in the comparison at the end.
  const int files = OpenFiles();
  EXPECT_EQ(devlink::PortIn(0x100), 0xFF);  // no port at all: never looked up
  // Has to come before FindDevice, which moves the bases on from Untried. It also needs a process
  // in which nothing has tried 0x378 yet.
  EXPECT_EQ(portio::internal::StateOf(0x378), PortState::Untried);
  devlink::FindDevice();
  EXPECT_EQ(devlink::PortBase, 0);
  for (std::uint16_t base : {0x378, 0x278, 0x3BC}) {
    EXPECT_EQ(portio::internal::StateOf(base), PortState::NoDriver);
    EXPECT_EQ(devlink::PortIn(base + 1), 0xFF);
    EXPECT_EQ(devlink::PortIn(base), 0xFF);
    devlink::PortOut(base, 0x00);  // dropped
    // Still 0xFF and not the 0x00 just written: a dropped write must not show up in a later read
    // of the data register.
    EXPECT_EQ(devlink::PortIn(base), 0xFF);
  }
  EXPECT_EQ(OpenFiles(), files);
  EXPECT_EQ(portio::internal::Hint(),
            "no parallel port driver is loaded (sudo modprobe parport_pc ppdev, and "
            "parport_serial for a card with serial ports too; lspci -k shows a card's driver)");
}

}  // namespace

namespace {

// Run by parport_fake_kernel.sh on a made-up kernel, which says in
// FAKE_STATES, FAKE_FILES and FAKE_HINT what the backend must find there.
// A write of every control bit goes to each base: dropped where the base
// is unusable, the line bits only where it is open (the script sees what
// reached the emulated ppdev).
PortState StateNamed(const std::string& name) {
  static const std::pair<const char*, PortState> names[] = {
      {"Untried", PortState::Untried},   {"Open", PortState::Open},
      {"NoDriver", PortState::NoDriver}, {"NoSuchPort", PortState::NoSuchPort},
      {"NoPpdev", PortState::NoPpdev},   {"NoPermission", PortState::NoPermission},
      {"Busy", PortState::Busy},         {"Failed", PortState::Failed},
      {"Stopped", PortState::Stopped}};
  for (const auto& [text, state] : names)
    if (name == text) return state;
  // ADD_FAILURE doesn't leave the function, so a value is still returned, but the test has already
  // failed.
  ADD_FAILURE() << "no state " << name;
  return PortState::Untried;
}

std::vector<std::string> Words(const char* text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  // Reading with >> can't produce an empty word, so "-" holds the place of one: "a - b" gives "a",
  // "" and "b".
  for (std::string word; in >> word;) words.push_back(word == "-" ? "" : word);
  return words;
}

TEST(ParportFakeKernel, EachBaseKeepsItsReason) {
  const char* states = std::getenv("FAKE_STATES");
  const char* files = std::getenv("FAKE_FILES");
  const char* hint = std::getenv("FAKE_HINT");
  if (states == nullptr || files == nullptr || hint == nullptr)
    GTEST_SKIP() << "not in a made-up kernel";
  const std::vector<std::string> wantStates = Words(states), wantFiles = Words(files);
  ASSERT_EQ(wantStates.size(), 3u);
  ASSERT_EQ(wantFiles.size(), 3u);
  namespace wire = devlink::wire;
  devlink::FindDevice();
  EXPECT_EQ(devlink::PortBase, 0);
  for (int i = 0; i < 3; ++i) {
    const std::uint16_t base = devlink::StandardBases[i];
    const PortState want = StateNamed(wantStates[i]);
    devlink::PortOut(base + wire::Control, 0xFF);
    EXPECT_EQ(portio::internal::StateOf(base), want) << std::hex << base;
    EXPECT_EQ(portio::internal::FileOf(base), wantFiles[i]) << std::hex << base;
    if (want == PortState::Open) {
      EXPECT_EQ(devlink::PortIn(base + wire::Control), wire::ControlLines) << std::hex << base;
    } else {
      EXPECT_EQ(devlink::PortIn(base + wire::Status), wire::AbsentPort) << std::hex << base;
      EXPECT_EQ(devlink::PortIn(base + wire::Control), wire::AbsentPort) << std::hex << base;
    }
  }
  EXPECT_EQ(portio::internal::Hint(), hint);
  // Said once, also where the reason is a port that stopped.
  EXPECT_EQ(portio::EndOfProgram(false),
            std::string(program_invocation_short_name) + ": " + hint + "\n");
}

}  // namespace
